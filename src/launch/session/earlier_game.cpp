// A game an earlier launcher started and left running (that launcher was killed): found at start
// through /proc and treated as the running game until it ends.

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <set>
#include <thread>

#include "core/core.hpp"
#include "fs/files.hpp"
#include "launch/session/session.hpp"
#include "launch/session/session_window.hpp"
#include "launch_log/launch_log.hpp"

namespace zorv::launch {
namespace {

constexpr auto wait_step = std::chrono::milliseconds(50);

// A process's files under /proc: a few kilobytes (its command line at most the system's limit).
constexpr std::uint64_t max_process_file_bytes = 4 << 20;

std::optional<std::string> read_whole(const std::filesystem::path& path) {
    auto text = fs::read_file_limited(path, max_process_file_bytes);
    if (!text) return std::nullopt;
    return std::move(*text);
}

// The fields of /proc/<pid>/stat after the program's name, which may itself hold spaces and
// parentheses: field 3 (the state) comes first.
std::vector<std::string> stat_fields(pid_t pid) {
    const auto text = read_whole("/proc/" + std::to_string(pid) + "/stat");
    if (!text) return {};
    const std::size_t close = text->rfind(')');
    if (close == std::string::npos) return {};
    std::vector<std::string> fields;
    std::string field;
    for (const char c : text->substr(close + 1)) {
        if (c == ' ' || c == '\n') {
            if (!field.empty()) fields.push_back(std::move(field));
            field.clear();
        } else {
            field += c;
        }
    }
    if (!field.empty()) fields.push_back(std::move(field));
    return fields;
}

// Field 22, the start time, tells a process from a later one given the same id.
std::optional<std::string> start_time_of(pid_t pid) {
    const auto fields = stat_fields(pid);
    if (fields.size() < 20 || fields[0] == "Z" || fields[0] == "X") return std::nullopt;
    return fields[19];
}

// This process and every process it descends from: a shell that started the launcher in the
// game folder is no game.
std::set<pid_t> own_line() {
    std::set<pid_t> line;
    for (pid_t pid = ::getpid(); pid > 0 && line.insert(pid).second;) {
        const auto fields = stat_fields(pid);
        if (fields.size() < 2) break;
        pid = static_cast<pid_t>(std::atol(fields[1].c_str()));
    }
    return line;
}

std::optional<std::string> link_of(const std::filesystem::path& path) {
    std::error_code error;
    auto target = std::filesystem::read_symlink(path, error);
    if (error) return std::nullopt;
    return target.native();
}

bool names_game_folder(const std::string& command_line, const std::set<std::string>& game_folders) {
    std::vector<std::string_view> arguments;
    for (std::size_t at = 0; at < command_line.size();) {
        const std::size_t end = std::min(command_line.find('\0', at), command_line.size());
        arguments.emplace_back(command_line.data() + at, end - at);
        at = end + 1;
    }
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i] == "--gameDir" && game_folders.contains(std::string(arguments[i + 1]))) return true;
    return false;
}

// The spellings a path may have in a process's record: as given and with links resolved.
std::set<std::string> spellings(const std::filesystem::path& path) {
    std::set<std::string> out{path.lexically_normal().native()};
    std::error_code error;
    if (const auto real = std::filesystem::canonical(path, error); !error) out.insert(real.native());
    for (const std::string& text : std::set<std::string>(out))
        if (text.size() > 1 && text.ends_with('/')) out.insert(text.substr(0, text.size() - 1));
    return out;
}

}  // namespace

std::optional<EarlierGame> find_earlier_game(const std::filesystem::path& game_root) {
    const std::set<std::string> roots = spellings(game_root);
    const std::set<std::string> game_folders = spellings(game_root / "game");
    const std::set<pid_t> excluded = own_line();
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) return std::nullopt;
    std::optional<EarlierGame> found;
    while (const dirent* entry = ::readdir(processes)) {
        const std::string_view name = entry->d_name;
        if (name.empty() || !std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; })) continue;
        const auto pid = static_cast<pid_t>(std::atol(entry->d_name));
        if (excluded.contains(pid)) continue;
        const std::filesystem::path folder = std::filesystem::path("/proc") / name;
        // Only the user's own processes show their folder and command line.
        const auto cwd = link_of(folder / "cwd");
        if (!cwd) continue;
        const auto command_line = read_whole(folder / "cmdline");
        // A folder alone would take a shell or file manager left open there for a game, so a
        // process found by its folder must also be a Java runtime.
        const bool by_folder = roots.contains(*cwd) && read_whole(folder / "comm") == "java\n";
        if (!by_folder && !(command_line && names_game_folder(*command_line, game_folders))) continue;
        if (auto started = start_time_of(pid)) {
            found = EarlierGame{pid, std::move(*started)};
            break;
        }
    }
    ::closedir(processes);
    return found;
}

bool is_still_running(const EarlierGame& game) { return start_time_of(game.pid) == game.start_time; }

bool adopt_earlier_game(const std::shared_ptr<Host>& host, const std::shared_ptr<Core>& core,
                        std::chrono::milliseconds poll) {
    const auto game = find_earlier_game(game_root(*core));
    if (!game) return false;
    {
        auto busy = core->busy.hold();
        if (busy.is_set(BusyFlag::launching) || busy.is_set(BusyFlag::session)) return false;
        busy.set(BusyFlag::session);
    }
    launch_log::log_info(*host, *core,
             "A game started before this launcher is still running from this game folder (process " +
                 std::to_string(game->pid) + ")");
    auto watching = core->jobs.start_unflagged([host, core, earlier = *game, poll](Job& job) {
        auto next_look = std::chrono::steady_clock::now();
        while (!job.cancelled()) {
            if (std::chrono::steady_clock::now() >= next_look) {
                if (!is_still_running(earlier)) break;
                next_look = std::chrono::steady_clock::now() + poll;
            }
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(wait_step, poll));
        }
        if (job.cancelled()) return;  // the launcher is closing; the game goes on without it
        core->busy.clear(BusyFlag::session);
        launch_log::log_info(*host, *core, "The game started before this launcher has ended");
        // The window was closed while the game ran: the launcher only stayed for the game.
        if (const auto window = session_window(); window && core->busy.is_set(BusyFlag::closedDuringSession))
            window->exit_application();
    });
    if (!watching) {
        core->busy.clear(BusyFlag::session);
        return false;
    }
    return true;
}

}  // namespace zorv::launch
