#include "os/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <thread>

namespace zorv::os {
namespace {

// What execvp searches when PATH is unset.
constexpr std::string_view default_search_path = "/bin:/usr/bin";

bool is_executable_file(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> variable(const Environment& environment, std::string_view name) {
    for (const auto& [key, value] : environment)
        if (key == name) return value;
    return std::nullopt;
}

// Frees the spawn attributes and file actions on every path out.
struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    short extra_flags = 0;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Starts the program at the path with the streams the setup arranged: every signal back at its
// default and unblocked, and nothing of ours (sockets of the web view, lock files, logs) handed on.
std::expected<pid_t, std::error_code> spawn(const std::filesystem::path& path, const std::vector<std::string>& args,
                                            const Environment& environment, SpawnSetup& setup, bool own_group = false) {
    std::vector<std::string> argv_texts{path.string()};
    argv_texts.insert(argv_texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& text : argv_texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_texts;
    for (const auto& [name, value] : environment) env_texts.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& text : env_texts) envp.push_back(text.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    sigset_t no_signals, all_signals;
    sigemptyset(&no_signals);
    sigfillset(&all_signals);
    posix_spawnattr_setsigmask(&setup.attributes, &no_signals);
    posix_spawnattr_setsigdefault(&setup.attributes, &all_signals);
    short flags = static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | setup.extra_flags);
    if (own_group) {
        posix_spawnattr_setpgroup(&setup.attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&setup.attributes, flags);

    pid_t child = 0;
    const int error = posix_spawn(&child, path.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
    if (error != 0) return std::unexpected(std::error_code(error, std::generic_category()));
    return child;
}

// Both ends close-on-exec: no other child of the launcher may hold a pipe open.
std::expected<std::array<FileDescriptor, 2>, std::error_code> make_pipe() {
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    return std::array<FileDescriptor, 2>{FileDescriptor(ends[0]), FileDescriptor(ends[1])};
}

}  // namespace

std::optional<std::filesystem::path> find_program(std::string_view name, const std::optional<std::string>& search_path) {
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string_view::npos) {
        if (is_executable_file(std::filesystem::path(name))) return std::filesystem::path(name);
        return std::nullopt;
    }
    const std::string_view list = search_path ? std::string_view(*search_path) : default_search_path;
    std::size_t at = 0;
    while (at <= list.size()) {
        const std::size_t end = std::min(list.find(':', at), list.size());
        const std::string_view folder = list.substr(at, end - at);
        at = end + 1;
        // An empty entry means the current folder to a shell; a launcher started from anywhere
        // must not run a program that happens to lie there.
        if (folder.empty()) continue;
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (is_executable_file(candidate)) return candidate;
    }
    return std::nullopt;
}

std::expected<void, std::error_code> start_detached(std::string_view program, const std::vector<std::string>& args,
                                                    const Environment& environment, Session session) {
    const auto path = find_program(program, variable(environment, "PATH"));
    if (!path) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    SpawnSetup setup;
    if (session == Session::own) setup.extra_flags = POSIX_SPAWN_SETSID;
    for (int stream = 0; stream <= 2; ++stream)
        posix_spawn_file_actions_addopen(&setup.actions, stream, "/dev/null", O_RDWR, 0);
    const auto child = spawn(*path, args, environment, setup);
    if (!child) return std::unexpected(child.error());
    // Detached: the reaper holds only the child's id, a copy, so it reaches nothing the launcher
    // frees, however long the child lives.
    std::thread([child = *child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

std::expected<PipedChild, std::error_code> start_with_pipes(const std::filesystem::path& program,
                                                            const std::vector<std::string>& args,
                                                            const std::filesystem::path& working_folder,
                                                            const Environment& environment, bool own_group) {
    auto out = make_pipe();
    if (!out) return std::unexpected(out.error());
    auto err = make_pipe();
    if (!err) return std::unexpected(err.error());
    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, (*out)[1].get(), 1);
    posix_spawn_file_actions_adddup2(&setup.actions, (*err)[1].get(), 2);
    posix_spawn_file_actions_addchdir_np(&setup.actions, working_folder.c_str());
    const auto child = spawn(program, args, environment, setup, own_group);
    if (!child) return std::unexpected(child.error());
    // The write ends close here, so the child's end ends the pipes.
    return PipedChild{*child, std::move((*out)[0]), std::move((*err)[0])};
}

std::chrono::system_clock::time_point file_stamp_clock_now() {
    struct timespec now {};
    if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return std::chrono::system_clock::now();
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec)));
}

}  // namespace zorv::os
