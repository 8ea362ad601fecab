#pragma once

// The running game, from the moment the launch has started its process until it has ended. The
// launch hands the child over here once and is done with it; everything the game session does
// (its output, its window, its end) hangs off watch_game_session.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/file_descriptor.hpp"
#include "core/launch_state.hpp"

namespace zorv {
struct Core;
class Host;
}  // namespace zorv

namespace zorv::launch {

// The waits of a session; tests shorten them.
struct SessionTimings {
    std::chrono::milliseconds running_after{1500};     // "running" and the window watcher's start
    std::chrono::milliseconds window_scan{200};        // between two looks for the game's window
    std::chrono::milliseconds window_settle{800};      // after the window showed, before hiding
    std::chrono::milliseconds window_give_up{60000};   // hidden anyway when no window line came
    std::chrono::milliseconds leaving_pause{320};      // "window-leaving" true, then the window goes
    std::chrono::milliseconds drain_wait{2000};        // for the game's last output once it ended
};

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
    SessionTimings timings{};
};

// Watches the game on a job of its own (no busy flag: the session flag is the game's) and returns
// at once: every line of both pipes reaches the launch log (server joins noted), "running" follows
// once the game has been up for 1.5 s together with the window watcher, and when exactly this
// child has ended it is reaped, the session flag cleared, the exit line logged, a crash diagnosed,
// the play history and the summary written, "exited" and "session-ended" published, and the
// launcher's window brought back (or the program ended, when it was closed during the game). The
// exit of the launcher stops the watching and leaves the game running. Fails only when no job can
// start (the launcher is closing).
[[nodiscard]] Status watch_game_session(const std::shared_ptr<Host>& host, const std::shared_ptr<Core>& core,
                                        GameChild child);

// A game that an earlier launcher started and left running (it was killed while the game ran):
// a process whose working folder is the game root, or whose command line names the root's "game"
// folder after "--gameDir". Neither this process nor those it descends from count.
struct EarlierGame {
    pid_t pid = -1;
    std::string start_time;  // in clock ticks since boot, as /proc gives it
};
[[nodiscard]] std::optional<EarlierGame> find_earlier_game(const std::filesystem::path& game_root);
// The same process still runs (not a later one given its id, not a zombie).
[[nodiscard]] bool is_still_running(const EarlierGame& game);

// At start: treats such a game as the running one. The session flag is set (so a launch, a repair
// and a game folder change are refused as during any game) and a job looks at the process every
// `poll` until it has ended, then clears the flag (and ends the program when its window was closed
// meanwhile). Gives whether a game was found and is being watched.
bool adopt_earlier_game(const std::shared_ptr<Host>& host, const std::shared_ptr<Core>& core,
                        std::chrono::milliseconds poll = std::chrono::seconds(1));

// The class of a game line: "l-err" for a line naming an error or exception, "l-warn" for a
// warning and anything on standard error, "l-info" otherwise.
[[nodiscard]] std::string_view classify_output_line(std::string_view line, bool error_stream);

// The server address of the game's "Connecting to <host>, <port>" line: the host in lower case
// without trailing dots, then ":" and the port unless it is 25565.
[[nodiscard]] std::optional<std::string> note_server_join(std::string_view line);

// Whether the log ring shows the game's window ("Reloading ResourceManager"), newest line first.
[[nodiscard]] bool ring_shows_game_window(const std::deque<LogLine>& lines);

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

namespace zorv::launch {

// "open_crash_report": opens the report (or the error log) of the stored summary's crash with the
// desktop's opener; "shot.gone" when there is none, or with the opener's error text.
[[nodiscard]] Status open_crash_report(Host& host, Core& core);

}  // namespace zorv::launch
