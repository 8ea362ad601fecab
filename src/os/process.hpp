#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/file_descriptor.hpp"
#include "os/environment.hpp"

namespace zorv::os {

// The program's path: a name with a "/" as it is, any other name looked up in the ":"-list
// `search_path` (the system's default list when there is none) as an executable regular file.
[[nodiscard]] std::optional<std::filesystem::path> find_program(std::string_view name,
                                                                const std::optional<std::string>& search_path);

// Starts the program with the arguments and exactly this environment (its PATH is the one the
// program is looked up in), standard streams on /dev/null, and returns at once; a thread of its
// own reaps the child when it ends. The error when it cannot be found or started.
// Whether a detached child stays in the launcher's session or starts one of its own (it then
// outlives a terminal that closes).
enum class Session { inherited, own };

[[nodiscard]] std::expected<void, std::error_code> start_detached(std::string_view program,
                                                                 const std::vector<std::string>& args,
                                                                 const Environment& environment,
                                                                 Session session = Session::inherited);

struct PipedChild {
    pid_t pid = -1;
    FileDescriptor out;  // read ends of the child's standard output and standard error
    FileDescriptor err;
};

// Starts the program at exactly this path (no PATH search) with the arguments and exactly this
// environment in the working folder: standard input from /dev/null, standard output and error to
// two pipes, no other descriptor of the launcher. The caller reaps exactly this child. The error
// when it cannot be started (missing, not executable, the folder unusable). With `own_group` the
// child leads a new process group (its id is the child's pid), so one signal reaches its helpers.
[[nodiscard]] std::expected<PipedChild, std::error_code> start_with_pipes(const std::filesystem::path& program,
                                                                        const std::vector<std::string>& args,
                                                                        const std::filesystem::path& working_folder,
                                                                        const Environment& environment,
                                                                        bool own_group = false);

// The wall clock as the kernel stamps the files a process writes: its coarse clock, which can lag
// the precise one by a tick. A file written after this moment is never stamped before it, so a
// process's start taken from it finds what the process wrote at once.
[[nodiscard]] std::chrono::system_clock::time_point file_stamp_clock_now();

}  // namespace zorv::os
