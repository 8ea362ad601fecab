#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "os/environment.hpp"

namespace zorv::os {

// The program's path: a name with a "/" as it is, any other name looked up in the ":"-list
// `search_path` (the system's default list when there is none) as an executable regular file.
[[nodiscard]] std::optional<std::filesystem::path> find_program(std::string_view name,
                                                                const std::optional<std::string>& search_path);

// Starts the program with the arguments and exactly this environment (its PATH is the one the
// program is looked up in), standard streams on /dev/null, and returns at once; a thread of its
// own reaps the child when it ends. The error when it cannot be found or started.
[[nodiscard]] std::expected<void, std::error_code> start_detached(std::string_view program,
                                                                 const std::vector<std::string>& args,
                                                                 const Environment& environment);

}  // namespace zorv::os
