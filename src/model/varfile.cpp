#include "model/varfile.h"

std::string cache_file;
VarEntry* cache_variables = nullptr;
