/*
 * Follows one started game from its pipes to its summary. A job polls the child process and both
 * pipes in turn, turns bytes into log lines and notes server joins in the launch state; a second
 * job scans the logged lines for a sign of the game's window and then hides the launcher. Once the
 * child has ended and its pipes are drained, the session flag is cleared, which also stops the
 * second job, and the noted joins and log lines become the summary, crash verdict, history line
 * and closing events. The jobs meet in the locked launch state, the busy flags and the registered
 * window.
 */
#include "launch/session/session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <thread>

#include "core/core.hpp"
#include "core/desktop.hpp"
#include "fs/store.hpp"
#include "launch_log/launch_event.hpp"
#include "launch_log/launch_log.hpp"
#include "launch/session/crash.hpp"
#include "launch/session/history.hpp"
#include "launch/session/session_window.hpp"
#include "launch/session/summary.hpp"
#include "text/redact.hpp"
#include "text/utf8.hpp"

namespace zorv::launch {
namespace {

using Clock = std::chrono::steady_clock;

// How long the watcher waits for output before it looks at the child and its cancel again: short,
// so neither the game's end nor the launcher's exit waits on it.
constexpr std::chrono::milliseconds poll_interval{20};
// Compared with whole seconds, so 29.9 s counts as 29 and leaves no history line. A shorter game
// still gets its summary and events.
constexpr std::uint64_t min_history_seconds = 30;
// A longer list keeps its first twelve entries, in the order list_shots gives them.
constexpr std::size_t max_summary_shots = 12;

// One of the game's two pipes, read without blocking.
struct Stream {
    // An empty descriptor marks the stream as finished; any_open and read_for go by that.
    FileDescriptor fd;
    bool error_stream;
    // One splitter per pipe, so half a line from one stream never joins with text from the other.
    OutputLines lines;
};

// Joins are looked for on standard output alone. The lock taken to store one ends with the inner
// block, so the line is logged without it.
void handle_line(Host& host, Core& core, const std::string& line, bool error_stream) {
    if (!error_stream)
        if (auto address = note_server_join(line)) {
            // The steady clock is used because merge_stays subtracts neighbouring times, and a
            // change of the wall clock must not stretch a stay.
            auto state = core.launch.lock();
            state->servers.push_back(ConnectedServer{std::move(*address), Clock::now()});
        }
    launch_log::launch_log(host, core, classify_output_line(line, error_stream),
                           (error_stream ? "ERR " : "OUT ") + line);
}

// Reads what the pipe holds now; closes it at its end or on an error.
void read_available(Host& host, Core& core, Stream& stream) {
    std::array<char, 65536> buffer{};
    while (stream.fd.is_open()) {
        const ssize_t got = ::read(stream.fd.get(), buffer.data(), buffer.size());
        // A signal interrupted the read before any byte came; taking this for an error would close
        // a live pipe.
        if (got < 0 && errno == EINTR) continue;
        // Empty for now but still open. This exit needs the O_NONBLOCK set in watch; a blocking
        // read would hold up the look at the child.
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        // Zero means that every write end is closed, and other errors are handled the same way. An
        // unfinished last line is logged before the descriptor goes.
        if (got <= 0) {
            if (auto last = stream.lines.finish()) handle_line(host, core, *last, stream.error_stream);
            stream.fd = FileDescriptor();
            return;
        }
        for (const std::string& line : stream.lines.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got))))
            handle_line(host, core, line, stream.error_stream);
    }
}

// Waits for output on the open pipes (or just waits, when both are closed), then reads it.
void read_for(Host& host, Core& core, std::array<Stream, 2>& streams, std::chrono::milliseconds wait) {
    // Open pipes are packed to the front, so with only standard error open it sits at index 0 and
    // count is 1.
    std::array<pollfd, 2> waiting{};
    nfds_t count = 0;
    for (Stream& stream : streams)
        if (stream.fd.is_open()) waiting[count++] = pollfd{stream.fd.get(), POLLIN, 0};
    // The result of poll is not needed: a pipe without data just answers EAGAIN in read_available.
    // With both pipes closed, the sleep keeps the caller's loop from spinning.
    if (count > 0)
        ::poll(waiting.data(), count, static_cast<int>(wait.count()));
    else
        std::this_thread::sleep_for(wait);
    for (Stream& stream : streams) read_available(host, core, stream);
}

bool any_open(const std::array<Stream, 2>& streams) {
    return streams[0].fd.is_open() || streams[1].fd.is_open();
}

// Sleeps in short steps; false when the job was cancelled meanwhile.
bool pause(const Job& job, std::chrono::milliseconds duration) {
    // A fixed end keeps late wake-ups from adding up. A 50 ms pause sleeps about 20, 20 and 10 ms,
    // with a look at the cancel before each step.
    const auto until = Clock::now() + duration;
    while (!job.cancelled()) {
        const auto left = until - Clock::now();
        if (left <= Clock::duration::zero()) return true;
        std::this_thread::sleep_for(std::min<Clock::duration>(left, poll_interval));
    }
    return false;
}

// The exit code, or none for a game killed by a signal.
std::optional<std::int32_t> exit_code(int status) {
    // Only the low eight bits of the exit value arrive, so a game that exits with -1 gives 255.
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return std::nullopt;
}

// A time before 1970 becomes 0 instead of wrapping to a huge unsigned number.
std::uint64_t ms_since_epoch(std::chrono::system_clock::time_point time) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// watch clears this flag once the game is over, so the window watcher uses it as its signal to
// stop.
bool session_running(Core& core) { return core.busy.is_set(BusyFlag::session); }

// Hides the launcher once the game's window is up, or after the give-up time; never shows it.
void watch_game_window(const Job& job, Host& host, Core& core, const SessionTimings& timings) {
    const Clock::time_point start = Clock::now();
    while (Clock::now() - start < timings.window_give_up) {
        // Asked anew on each round, because the game can end while this job sleeps.
        if (!session_running(core)) return;
        // The lock is a temporary that goes at the end of this statement, so it is not held during
        // the pause.
        const bool shown = ring_shows_game_window(core.launch.lock()->lines);
        if (shown) {
            // This job starts about running_after later than the watch, so that wait is added
            // back: a window seen 3.2 s into the scan, with 1.5 s before it, is logged as 4.7.
            const auto seconds =
                std::chrono::duration<double>(Clock::now() - start + timings.running_after).count();
            std::array<char, 32> shown_after{};
            std::snprintf(shown_after.data(), shown_after.size(), "%.1f", seconds);
            launch_log::log_info(host, core, std::string("Game window appeared ") + shown_after.data() +
                                                 " s after the game started");
            if (!pause(job, timings.window_settle)) return;
            break;
        }
        if (!pause(job, timings.window_scan)) return;
    }
    const std::shared_ptr<SessionWindow> window = session_window();
    // The game may have ended during the settling pause or as the time ran out; the launcher must
    // then not announce that it is leaving.
    if (!window || !window->has_main_window() || !session_running(core)) return;
    window->emit_leaving(true);
    if (!pause(job, timings.leaving_pause)) return;
    // A callback is passed instead of a value so the flag is read at the moment of hiding. It is
    // cleared before end_session brings the window back, so a late hide finds the game over.
    window->hide_for_game([&core] { return session_running(core); });
}

// Everything after the game's end: the evidence, the summary, the events and the window.
void end_session(Host& host, Core& core, const GameChild& child, std::optional<std::int32_t> code,
                 const std::vector<std::string>& log_lines) {
    SessionSummary summary;
    summary.code = code;
    summary.shots = shots::list_shots(child.game_root, child.started);
    if (summary.shots.size() > max_summary_shots) summary.shots.resize(max_summary_shots);
    {
        // The joins are taken out, not copied, so they do not count again for the next game. The
        // last stay runs until now and so includes the time spent draining the pipes.
        auto state = core.launch.lock();
        const std::vector<ConnectedServer> joins = std::move(state->servers);
        state->servers.clear();
        summary.servers = merge_stays(joins, Clock::now());
    }
    const auto now = std::chrono::system_clock::now();
    summary.ended_at = ms_since_epoch(now);
    // Both times come from the wall clock, which may have been set back during the game. A
    // negative span becomes 0, which also keeps the game out of the history.
    const auto ran = std::chrono::duration_cast<std::chrono::seconds>(now - child.started).count();
    summary.seconds = ran < 0 ? 0 : static_cast<std::uint64_t>(ran);
    // The server the launch was asked to join wins even if the player went elsewhere; otherwise it
    // is the first one joined.
    if (child.server)
        summary.server = child.server;
    else if (!summary.servers.empty())
        summary.server = summary.servers.front().address;

    const auto report = newest_crash_report(child.game_root / "game" / "crash-reports", child.started);
    // The game root is searched first, and its \"game\" folder only when nothing was found there.
    auto jvm_log = newest_jvm_crash_log(child.game_root, child.started);
    if (!jvm_log) jvm_log = newest_jvm_crash_log(child.game_root / "game", child.started);
    // A missing code (ended by a signal, or state unknown) counts as a crash, and so does a report
    // or JVM log next to exit code 0. The test for a missing code must come first, since the next
    // one reads it.
    if (!code || *code != 0 || report || jvm_log) {
        CrashVerdict verdict = classify_crash(build_crash_text(report, jvm_log, log_lines));
        CrashInfo crash{std::string(verdict.cause), std::nullopt, std::nullopt};
        if (verdict.detail) {
            // Masked whole before the cut, so no part of a secret survives at the edge; the error
            // log's lines hold the command line with the access token.
            const std::string masked = text::redact_secrets(launch_log::mask_secrets(*verdict.detail, child.secrets));
            crash.detail = std::string(text::take_scalars(masked, crash_detail_chars));
        }
        // The crash report is preferred to the JVM's log. The path becomes JSON text, which has to
        // be valid UTF-8, and open_crash_report later reads it back from there.
        if (const auto& path = report ? report : jvm_log) crash.report = text::decode_utf8_lossy(path->native());
        summary.crash = std::move(crash);
    }

    if (summary.seconds >= min_history_seconds) {
        // Runs after the crash check, because the history line records whether there was a crash.
        const auto added =
            history::append_played(summary.ended_at, summary.seconds, summary.servers, summary.crash.has_value());
        // What the player can set right in the history's place is named, with the way out.
        const auto refusal =
            added ? std::nullopt : fs::refusal_of(history::play_history_path(), added.error().error);
        // A refusal is also a failed append, so it has to be tested before the general failure or
        // its message would never be used. In the last branch the append is known to have
        // succeeded.
        if (refusal)
            launch_log::log_warn(host, core, "Could not add this game to the play history: " + fs::refusal_text(*refusal));
        else if (!added)
            launch_log::log_warn(host, core,
                                 std::string("Could not add this game to the play history") +
                                     (added.error().part_left ? ", and part of its line stays in the file: "
                                                              : "; the file is left as it was: ") +
                                     io_error_text(added.error().error));
        else if (added->cut_error)
            launch_log::log_warn(host, core,
                                 "Added this game to the play history, but could not cut it back to its last " +
                                     std::to_string(history::kept_lines) + " games: " + io_error_text(added->cut_error));
    }

    // Stored before the events go out, so whoever reacts to them by asking for the crash report
    // finds this game's summary and not the previous one.
    const nlohmann::ordered_json payload = summary_json(summary);
    core.launch.lock()->last_session = payload;
    launch_log::publish_launch_event(host, core, launch_log::ExitedEvent{code});
    host.emit_event(Event::session_ended, payload);

    // The shared pointer keeps the window object alive through the call, even if another one is
    // registered meanwhile.
    const std::shared_ptr<SessionWindow> window = session_window();
    if (!window) return;
    if (core.busy.is_set(BusyFlag::closedDuringSession))
        window->exit_application();
    else
        window->bring_back();
}

void watch(const Job& job, const std::shared_ptr<Host>& host_ref, const std::shared_ptr<Core>& core_ref,
           GameChild& child) {
    Host& host = *host_ref;
    Core& core = *core_ref;
    // The pipes move out of child here and belong to this function from now on; end_session uses
    // the other fields of child.
    std::array<Stream, 2> streams{Stream{std::move(child.out), false, {}}, Stream{std::move(child.err), true, {}}};
    // The present flags are read first and kept, with O_NONBLOCK added to them.
    for (Stream& stream : streams)
        if (stream.fd.is_open()) ::fcntl(stream.fd.get(), F_SETFL, ::fcntl(stream.fd.get(), F_GETFL) | O_NONBLOCK);

    const Clock::time_point begin = Clock::now();
    bool running_told = false;
    std::optional<int> status;
    while (!job.cancelled()) {
        // Only this child: any other child of the launcher belongs to someone else.
        int raw = 0;
        const pid_t reaped = ::waitpid(child.pid, &raw, WNOHANG);
        // WNOHANG gives 0 while the game runs. An error such as ECHILD means there is nothing to
        // wait for: the loop ends without a status and the exit code stays unknown.
        if (reaped == child.pid || (reaped < 0 && errno != EINTR)) {
            if (reaped == child.pid) status = raw;
            break;
        }
        // A game that ends sooner never gets a \"running\" event or a window watcher; it goes
        // straight to \"exited\".
        if (!running_told && Clock::now() - begin >= child.timings.running_after) {
            running_told = true;
            launch_log::publish_launch_event(host, core, launch_log::RunningEvent{});
            const SessionTimings timings = child.timings;
            // The job can outlive this function, so it captures its own shared pointers and a copy
            // of the timings, no references.
            auto window_watch = core.jobs.start_unflagged(
                [host_ref, core_ref, timings](Job& window_job) {
                    watch_game_window(window_job, *host_ref, *core_ref, timings);
                });
            // Without this job the launcher just stays visible; the game is still watched to its
            // end.
            if (!window_watch)
                std::fprintf(stderr, "could not watch the game's window: %s\n", window_watch.error().code.c_str());
        }
        read_for(host, core, streams, poll_interval);
    }
    if (job.cancelled()) return;  // the launcher is closing; the game goes on without it

    // What the game wrote just before it ended is still in the pipes; a process the game left
    // behind may hold them open, so this waits only so long.
    const Clock::time_point drained_by = Clock::now() + child.timings.drain_wait;
    while (any_open(streams) && Clock::now() < drained_by && !job.cancelled()) read_for(host, core, streams, poll_interval);
    // Cleared after the drain, so the last output belongs to this session, and before end_session,
    // so the window watcher can no longer hide what is about to be brought back.
    core.busy.clear(BusyFlag::session);
    const std::optional<std::int32_t> code = status ? exit_code(*status) : std::nullopt;
    launch_log::log_info(host, core,
                         "Game process exited with code " + (code ? std::to_string(*code) : std::string("unknown")));
    std::vector<std::string> log_lines;
    {
        // The texts are copied under the lock so that the slow crash search can work without it.
        auto state = core.launch.lock();
        log_lines.reserve(state->lines.size());
        for (const LogLine& line : state->lines) log_lines.push_back(line.text);
    }
    end_session(host, core, child, code, log_lines);

    // The pipes' last words still reach the log.
    while (any_open(streams) && !job.cancelled()) read_for(host, core, streams, poll_interval);
}

std::mutex& window_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Call only with window_mutex held. The slot is never deleted, so a job that still asks for the
// window while the program exits finds it intact.
std::shared_ptr<SessionWindow>& window_slot() {
    static auto* slot = new std::shared_ptr<SessionWindow>();
    return *slot;
}

// Colons and brackets admit IPv6 addresses. Spaces and non-ASCII bytes are refused, which weeds
// out ordinary sentences.
bool host_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == ':' || c == '[' || c == ']' || c == '_';
}

}  // namespace

// The replaced window may be destroyed right here under the lock, so its destructor must not call
// session_window. A null pointer unregisters the window.
void set_session_window(std::shared_ptr<SessionWindow> window) {
    std::lock_guard lock(window_mutex());
    window_slot() = std::move(window);
}

std::shared_ptr<SessionWindow> session_window() {
    std::lock_guard lock(window_mutex());
    return window_slot();
}

Status watch_game_session(const std::shared_ptr<Host>& host, const std::shared_ptr<Core>& core, GameChild child) {
    // Shared ownership keeps the child's data alive in the job after this call has returned.
    auto handed = std::make_shared<GameChild>(std::move(child));
    auto started = core->jobs.start_unflagged([host, core, handed](Job& job) { watch(job, host, core, *handed); });
    if (!started) return fail(std::move(started.error()));
    return {};
}

Status open_crash_report(Host& host, Core& core) {
    std::optional<std::string> report;
    {
        // The path is copied out so the lock is gone before the desktop's opener runs. A session
        // without a crash stores null there, hence the type checks at each level.
        const auto state = core.launch.lock();
        if (state->last_session) {
            const auto crash = state->last_session->find("crash");
            if (crash != state->last_session->end() && crash->is_object()) {
                const auto path = crash->find("report");
                if (path != crash->end() && path->is_string()) report = path->get<std::string>();
            }
        }
    }
    if (!report) return fail(app_error("shot.gone"));
    if (auto opened = open_with_desktop(host, *report); !opened)
        return fail(app_error_with_string("shot.gone", std::move(opened.error())));
    return {};
}

std::string_view classify_output_line(std::string_view line, bool error_stream) {
    const auto has = [&](std::string_view part) { return line.find(part) != std::string_view::npos; };
    // Errors are tested first, so a \"/WARN]\" line that names an Exception is an error. A
    // \"/INFO]\" line on standard error still becomes a warning.
    if (has("/ERROR]") || has("/FATAL]") || has("Exception")) return launch_log::error_class;
    if (has("/WARN]") || error_stream) return launch_log::warn_class;
    return launch_log::info_class;
}

// \"Connecting to Play.Example.org., 25566\" gives \"play.example.org:25566\", while \"Connecting
// to a friend, 5\" gives nothing because of the space in the host.
std::optional<std::string> note_server_join(std::string_view line) {
    static constexpr std::string_view marker = "Connecting to ";
    const std::size_t at = line.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view rest = text::trim_whitespace(line.substr(at + marker.size()));
    const std::size_t comma = rest.find(',');
    if (comma == std::string_view::npos) return std::nullopt;

    std::string_view host = text::trim_whitespace(rest.substr(0, comma));
    while (host.ends_with('.')) host.remove_suffix(1);
    if (host.empty() || !std::ranges::all_of(host, host_character)) return std::nullopt;
    std::string address(host);
    for (char& c : address)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');

    std::string_view port_text = text::trim_whitespace(rest.substr(comma + 1));
    if (port_text.starts_with('+')) port_text.remove_prefix(1);
    // Also catches a lone \"+\", which is empty by now. Text after the number makes the whole line
    // no join.
    if (port_text.empty() || !std::ranges::all_of(port_text, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    unsigned long port = 0;
    for (char c : port_text) {
        port = port * 10 + static_cast<unsigned long>(c - '0');
        // Checked after each digit, so the value never passes 655359 and a long run of digits
        // cannot overflow.
        if (port > 65535) return std::nullopt;
    }
    // Leaving out the default port gives one server one spelling, which merge_stays relies on when
    // it compares addresses.
    if (port != 25565) address += ":" + std::to_string(port);
    return address;
}

bool ring_shows_game_window(const std::deque<LogLine>& lines) {
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
        if (line->text.find("Reloading ResourceManager") != std::string::npos) return true;
    return false;
}

// start is where the current line begins, and scanned_ counts from there. After \"ab\", feeding
// \"c\\nd\" searches from offset 2, returns \"abc\" and keeps \"d\" with scanned_ at 1.
std::vector<std::string> OutputLines::feed(std::string_view bytes) {
    std::vector<std::string> out;
    pending_.append(bytes);
    std::size_t start = 0;
    while (true) {
        const std::size_t feed_at = pending_.find('\n', start + scanned_);
        // A line feed beyond the limit does not count yet: the line is cut first. A line of
        // exactly max_line_bytes stays whole.
        if (feed_at != std::string::npos && feed_at - start <= max_line_bytes) {
            out.push_back(finished_line(std::string_view(pending_).substr(start, feed_at - start)));
            start = feed_at + 1;
            scanned_ = 0;
            continue;
        }
        if (pending_.size() - start <= max_line_bytes) {
            scanned_ = pending_.size() - start;
            break;
        }
        // Too long without a line feed: cut before a character that would otherwise be split.
        std::size_t cut = max_line_bytes;
        // Bytes of the form 10xxxxxx continue a UTF-8 character, which has at most three of them,
        // so three steps back are enough. The byte at the cut exists, since more than
        // max_line_bytes are pending.
        for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(pending_[start + cut]) & 0xC0) == 0x80;
             ++back)
            --cut;
        // Decoded directly, without finished_line, because a carriage return at the cut is in the
        // middle of the line and must stay.
        out.push_back(text::decode_utf8_lossy(std::string_view(pending_).substr(start, cut)));
        start += cut;
        // The rest may already hold a line feed, so it is searched from its beginning.
        scanned_ = 0;
    }
    // Done once after the loop, so the remaining bytes move a single time however many lines were
    // found.
    pending_.erase(0, start);
    return out;
}

// feed leaves no line feed behind, so what is pending is a single line. A lone carriage return
// comes out as an empty line.
std::optional<std::string> OutputLines::finish() {
    if (pending_.empty()) return std::nullopt;
    std::string last = finished_line(pending_);
    pending_.clear();
    scanned_ = 0;
    return last;
}

std::string OutputLines::finished_line(std::string_view bytes) {
    while (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
    // Decoding waits for the whole line, so a character split between two reads is joined before
    // invalid bytes are replaced.
    return text::decode_utf8_lossy(bytes);
}

}  // namespace zorv::launch
