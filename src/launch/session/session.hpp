#pragma once

// The running game, from the moment the launch has started its process until it has ended. The
// launch hands the child over here once and is done with it; everything the game session does
// (its output, its window, its end) hangs off watch_game_session.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/file_descriptor.hpp"

namespace zorv {
struct Core;
class Host;
}  // namespace zorv

namespace zorv::launch {

// What the launch hands over right after the game process started. The session flag of the busy
// flags is already set; the watcher clears it when the game has ended.
struct GameChild {
    pid_t pid = -1;
    FileDescriptor out;  // the read ends of the game's standard output and standard error
    FileDescriptor err;
    std::chrono::system_clock::time_point started;  // wall clock, taken just before the start
    std::filesystem::path game_root;
    std::optional<std::string> server;  // the server the launch was asked to join, as given
    std::vector<std::string> secrets;   // the session's secrets, masked wherever the game's words go
};

// Watches the game on a job of its own (no busy flag: the session flag is the game's) and returns
// at once: every line of both pipes reaches the launch log, "running" follows once the game has
// been up for 1.5 s, and when exactly this child has ended it is reaped, the session flag cleared,
// the exit line logged and "exited" published. The exit of the launcher stops the watching and
// leaves the game running. Fails only when no job can start (the launcher is closing).
[[nodiscard]] Status watch_game_session(const std::shared_ptr<Host>& host, const std::shared_ptr<Core>& core,
                                        GameChild child);

// The class of a game line: "l-err" for a line naming an error or exception, "l-warn" for a
// warning and anything on standard error, "l-info" otherwise.
[[nodiscard]] std::string_view classify_output_line(std::string_view line, bool error_stream);

// Game output as log lines: split at line feeds, carriage returns at the end dropped, invalid
// UTF-8 replaced, and a line that runs past max_line_bytes without a line feed cut there (at a
// character's start), so no game can make the launcher hold an endless line.
class OutputLines {
public:
    static constexpr std::size_t max_line_bytes = std::size_t{1} << 20;

    // Takes the next bytes; gives the lines they complete.
    [[nodiscard]] std::vector<std::string> feed(std::string_view bytes);
    // The stream has ended: the last line, when it had no line feed.
    [[nodiscard]] std::optional<std::string> finish();

private:
    [[nodiscard]] static std::string finished_line(std::string_view bytes);

    std::string pending_;
    std::size_t scanned_ = 0;  // bytes of pending_ known to hold no line feed
};

}  // namespace zorv::launch
