#pragma once

// Passwords and authenticator texts.  Such a text lives only in memory of its own: whole pages
// mapped for it, left out of core files (MADV_DONTDUMP), locked in memory where the system
// allows (so never written to swap), and overwritten before they are given back.  Every other
// copy (the command line, the environment, the toolkit's resource string, a dialog's answer, a
// command line sent to the server) is overwritten as soon as its text has been taken over.
//
// The one text kept for the whole run is the authenticator: a reconnection must be able to log
// in again without asking.  A typed password is used for one login and then overwritten.

#include <cstddef>
#include <string>

// A text in secret memory.  Move-only; destruction overwrites and unmaps it.
struct SecretText {
  char* data = nullptr;  // NUL-terminated text, or null while nothing is mapped
  size_t length = 0;     // characters in data
  size_t mapped = 0;     // bytes mapped at data

  SecretText() = default;
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  SecretText(SecretText&& other) noexcept;
  SecretText& operator=(SecretText&& other) noexcept;
  ~SecretText();
};

// The text; "" when empty.  Valid until the secret is changed or freed.
const char* secretText(const SecretText& secret);

// Replaces the text by, or appends, `length` characters of `text`.  Growing maps new pages and
// overwrites the old ones.  False when no memory could be mapped: the secret is then empty.
[[nodiscard]] bool secretAssign(SecretText* secret, const char* text, size_t length);
[[nodiscard]] bool secretAppend(SecretText* secret, const char* text, size_t length);

// Overwrites the text and gives the pages back; the secret is empty afterwards.
void secretFree(SecretText* secret);

// Overwrites the scratch places that a secret passes through on its way without any code of
// ours asking: the vector registers (the C library's string functions load text into them, and
// the lazy binder and signal delivery save them on the stack) and the stack below the caller's
// frame (locals of the functions it called, saved register areas).  Call it after each piece of
// work on a secret, from a frame at least as shallow as the work's own; SecretScrub does that on
// leaving a scope.
void secretScrubScratch();
struct SecretScrub {
  SecretScrub() = default;
  SecretScrub(const SecretScrub&) = delete;
  SecretScrub& operator=(const SecretScrub&) = delete;
  ~SecretScrub() { secretScrubScratch(); }
};

// Overwrites `length` bytes at `text` (the compiler may not leave it out).
void secretWipe(void* text, size_t length);
// Overwrites the characters of `text` and empties it.
void secretWipe(std::string* text);

// Where the password of an authenticator text in the user/password form ("user/pass", blanks,
// the user name, "/", the password; "user/pass" in any case, blanks before it ignored) begins:
// just after the second "/".  std::string::npos when the text is not of that form or has no
// second "/".
size_t secretPasswordOffset(const char* authenticator);

// ---- The authenticator kept for the run ---------------------------------------------------

// Keeps `length` characters of `text` as the authenticator (replacing the one kept before) and
// returns the kept copy, valid until the next call; "" for an empty text, null for a null one or
// when no memory could be had.  The caller overwrites its own copy.
const char* secretKeepAuthenticator(const char* text, size_t length);

// Takes the environment variable `name` into the authenticator store: its text is copied, the
// environment's copy overwritten and the variable removed (children never inherit it).  Returns
// the kept copy, or null when the variable is not set.
const char* secretTakeAuthenticatorFromEnvironment(const char* name);

// Before the toolkit parses the command line: for each argument in the user/password form (the
// value of "-authenticator", or of a mistyped option that the usage text would echo) and each
// "-xrm" (or "-xr") line that sets the authenticator resource to that form, the password part is
// overwritten in place in the argument strings (so it shows neither in the process's command
// line nor in any copy the toolkit makes of it); the whole values are kept in secret memory.
void secretTakeCommandLine(int argc, char** argv);

// After the toolkit has read the resources: `value` is the authenticator resource it found (its
// own writable copy, or null).  When it is what a command-line value was cut to, the whole value
// comes back; the result is kept as the authenticator, the password part of `value` is
// overwritten, and the kept copy is returned (null for a null value).
const char* secretSettleAuthenticator(char* value);

// Frees the kept authenticator and the command-line values; for test fixtures.
void secretReset();
