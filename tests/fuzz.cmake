# Fuzz targets.  Each target is one source file defining LLVMFuzzerTestOneInput (and, if it
# needs one, LLVMFuzzerInitialize), plus a directory of seed inputs.
#
#   zaf_fuzz_target(NAME SOURCE CORPUS_DIR [DICT FILE])
#
# In the normal build (g++) this makes NAME_corpus, the target linked with tests/fuzz_driver.cpp,
# and registers it with ctest as fuzz_corpus_NAME, running every seed on every test run.
# In the ZAF_FUZZ build (clang, libFuzzer) it makes the libFuzzer executable fuzz/NAME in the
# build tree and writes fuzz/NAME.corpus (and fuzz/NAME.dict) for scripts/fuzz.
# Paths are relative to tests/.  The target links zaflogic and the screen fakes.

function(zaf_fuzz_target name source corpus_dir)
  cmake_parse_arguments(PARSE_ARGV 3 FUZZ "" "DICT" "")
  get_filename_component(corpus "${corpus_dir}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(ZAF_FUZZ)
    add_executable(${name} ${source} fakes/screen_fake.cpp)
    target_link_libraries(${name} PRIVATE zaflogic)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    file(WRITE ${CMAKE_BINARY_DIR}/fuzz/${name}.corpus "${corpus}\n")
    if(FUZZ_DICT)
      get_filename_component(dict "${FUZZ_DICT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
      file(WRITE ${CMAKE_BINARY_DIR}/fuzz/${name}.dict "${dict}\n")
    endif()
    add_dependencies(fuzz ${name})
  else()
    add_executable(${name}_corpus fuzz_driver.cpp ${source} fakes/screen_fake.cpp)
    target_link_libraries(${name}_corpus PRIVATE zaflogic)
    target_include_directories(${name}_corpus PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    add_test(NAME fuzz_corpus_${name} COMMAND ${name}_corpus ${corpus})
    set_tests_properties(fuzz_corpus_${name} PROPERTIES TIMEOUT 300)
  endif()
endfunction()

if(ZAF_FUZZ)
  # Builds every fuzz target: cmake --build build-fuzz --target fuzz
  add_custom_target(fuzz)
endif()
