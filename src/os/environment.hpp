#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorv::os {

// A child process's environment: name and value pairs in order, as the starter will pass them.
using Environment = std::vector<std::pair<std::string, std::string>>;

// The variable's value with white space trimmed; none when unset, not valid UTF-8, or blank.
// Read afresh on every call.
[[nodiscard]] std::optional<std::string> env_string(const char* name);

// The items of a list the variable holds ("launching, directory"), split at `separator`, each
// trimmed as a value is and blank ones left out; none when it is unset or not valid UTF-8.
[[nodiscard]] std::vector<std::string> env_list(const char* name, char separator);

// The names the user goes by, as masked in the reports a player hands on: the login variables
// (USERNAME, USER, LOGNAME) and the home folder's own name, each once, longest first. A name of
// 2 characters or fewer is left out: it would turn up inside ordinary words and numbers.
[[nodiscard]] std::vector<std::string> user_names(const std::filesystem::path& home);

// The value of an environment variable in a test build (ZORV_TEST_BUILD), for pointing the
// launcher at fake services, read as env_string reads it; a release build never reads it and
// always gives nothing.
[[nodiscard]] std::optional<std::string> test_build_override(const char* variable);

// A size limit, which a test build divides by ZORV_TEST_SIZE_DIVISOR (a whole number above 1) so
// that tests reach it with megabytes instead of gigabytes; otherwise the limit unchanged.
[[nodiscard]] std::uint64_t test_build_size_limit(std::uint64_t limit);

// The launcher's own environment.
[[nodiscard]] Environment current_environment();

// Inside an AppImage (APPDIR present and not empty), strips what belongs to the image from an
// environment meant for a child program, so the child doesn't load the image's libraries or
// outlive the mount: APPDIR, APPIMAGE, ARGV0 and OWD go, and every ":"-list that mentions APPDIR
// loses its empty entries and those inside APPDIR (dropped entirely when nothing is left).
// Variables whose name or value is not valid UTF-8 are left alone.
void clean_appimage_env(Environment& environment);

}  // namespace zorv::os
