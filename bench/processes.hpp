#pragma once

// The process trees the window benchmarks start: found through /proc, measured, and ended.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zorv::bench {

// The fields of /proc/PID/stat after the command name, or nothing when the process is gone.
inline std::vector<std::string> stat_fields(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream rest(text.substr(close + 2));
    std::vector<std::string> fields;
    for (std::string field; rest >> field;) fields.push_back(field);
    return fields;
}

inline int parent_of(pid_t pid) {
    const auto fields = stat_fields(pid);
    return fields.size() > 1 ? std::stoi(fields[1]) : -1;
}

// When the process started, in clock ticks since boot: with the id, it names one process.
inline std::string start_time(pid_t pid) {
    const auto fields = stat_fields(pid);
    return fields.size() > 19 ? fields[19] : std::string();
}

// Processor time (user + system) the process has used so far, in seconds; 0 when it is gone.
inline double cpu_seconds(pid_t pid) {
    const auto fields = stat_fields(pid);
    if (fields.size() < 13) return 0;
    return static_cast<double>(std::stoll(fields[11]) + std::stoll(fields[12])) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

inline std::vector<pid_t> process_tree(pid_t root) {
    std::map<pid_t, pid_t> parents;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        parents[pid] = parent_of(pid);
    }
    std::vector<pid_t> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i)
        for (const auto& [pid, parent] : parents)
            if (parent == tree[i]) tree.push_back(pid);
    return tree;
}

// A "Name:   value kB" field of a /proc file, in KiB.
inline long field_kib(const std::string& file, const std::string& name) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(name + ":")) return std::stol(line.substr(name.size() + 1));
    return 0;
}

inline std::string process_name(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// Ends the tree: SIGTERM to every process of it, up to 5 s for the root to leave, then SIGKILL to
// those still there; a process is signalled only while it is the same one (same start time), so
// an id taken again by another program is never hit.
inline void end_tree(pid_t root) {
    std::vector<std::pair<pid_t, std::string>> tree;
    for (const pid_t pid : process_tree(root)) tree.emplace_back(pid, start_time(pid));
    const auto signal_all = [&](int signal) {
        for (const auto& [pid, started] : tree)
            if (!started.empty() && start_time(pid) == started) ::kill(pid, signal);
    };
    signal_all(SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline && ::waitpid(root, &status, WNOHANG) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    signal_all(SIGKILL);
    ::waitpid(root, &status, 0);
}

}  // namespace zorv::bench
