#include "launch/session/session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "core/core.hpp"
#include "launch/log/launch_event.hpp"
#include "launch/log/launch_log.hpp"
#include "text/utf8.hpp"

namespace zorv::launch {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds running_after{1500};
// How long the watcher waits for output before it looks at the child and its cancel again: short,
// so neither the game's end nor the launcher's exit waits on it.
constexpr std::chrono::milliseconds poll_interval{20};

// One of the game's two pipes, read without blocking.
struct Stream {
    FileDescriptor fd;
    bool error_stream;
    OutputLines lines;
};

void log_line(Host& host, Core& core, const std::string& line, bool error_stream) {
    launch_log(host, core, classify_output_line(line, error_stream), (error_stream ? "ERR " : "OUT ") + line);
}

// Reads what the pipe holds now; closes it at its end or on an error.
void read_available(Host& host, Core& core, Stream& stream) {
    std::array<char, 65536> buffer{};
    while (stream.fd.is_open()) {
        const ssize_t got = ::read(stream.fd.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (got <= 0) {
            if (auto last = stream.lines.finish()) log_line(host, core, *last, stream.error_stream);
            stream.fd = FileDescriptor();
            return;
        }
        for (const std::string& line : stream.lines.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got))))
            log_line(host, core, line, stream.error_stream);
    }
}

// The exit code, or none for a game killed by a signal.
std::optional<std::int32_t> exit_code(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return std::nullopt;
}

void watch(const Job& job, Host& host, Core& core, GameChild& child) {
    std::array<Stream, 2> streams{Stream{std::move(child.out), false, {}}, Stream{std::move(child.err), true, {}}};
    for (Stream& stream : streams)
        if (stream.fd.is_open()) ::fcntl(stream.fd.get(), F_SETFL, ::fcntl(stream.fd.get(), F_GETFL) | O_NONBLOCK);

    const Clock::time_point begin = Clock::now();
    bool running_told = false;
    std::optional<int> status;
    while (!job.cancelled()) {
        std::array<pollfd, 2> waiting{};
        nfds_t count = 0;
        for (Stream& stream : streams)
            if (stream.fd.is_open()) waiting[count++] = pollfd{stream.fd.get(), POLLIN, 0};
        if (count > 0)
            ::poll(waiting.data(), count, static_cast<int>(poll_interval.count()));
        else
            ::usleep(static_cast<useconds_t>(std::chrono::microseconds(poll_interval).count()));
        for (Stream& stream : streams) read_available(host, core, stream);

        // Only this child: any other child of the launcher belongs to someone else.
        int raw = 0;
        const pid_t reaped = ::waitpid(child.pid, &raw, WNOHANG);
        if (reaped == child.pid || (reaped < 0 && errno != EINTR)) {
            if (reaped == child.pid) status = raw;
            break;
        }
        if (!running_told && Clock::now() - begin >= running_after) {
            running_told = true;
            publish_launch_event(host, core, RunningEvent{});
        }
    }
    if (job.cancelled()) return;  // the launcher is closing; the game goes on without it

    // What the game wrote just before it ended is still in the pipes.
    for (Stream& stream : streams) read_available(host, core, stream);
    core.busy.clear(BusyFlag::session);
    const std::optional<std::int32_t> code = status ? exit_code(*status) : std::nullopt;
    log_info(host, core, "Game process exited with code " + (code ? std::to_string(*code) : std::string("unknown")));
    publish_launch_event(host, core, ExitedEvent{code});
}

}  // namespace

Status watch_game_session(const std::shared_ptr<Host>& host, const std::shared_ptr<Core>& core, GameChild child) {
    auto handed = std::make_shared<GameChild>(std::move(child));
    auto started = core->jobs.start_unflagged([host, core, handed](Job& job) { watch(job, *host, *core, *handed); });
    if (!started) return fail(std::move(started.error()));
    return {};
}

std::string_view classify_output_line(std::string_view line, bool error_stream) {
    const auto has = [&](std::string_view part) { return line.find(part) != std::string_view::npos; };
    if (has("/ERROR]") || has("/FATAL]") || has("Exception")) return error_class;
    if (has("/WARN]") || error_stream) return warn_class;
    return info_class;
}

std::vector<std::string> OutputLines::feed(std::string_view bytes) {
    std::vector<std::string> out;
    pending_.append(bytes);
    std::size_t start = 0;
    while (true) {
        const std::size_t feed_at = pending_.find('\n', start + scanned_);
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
        for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(pending_[start + cut]) & 0xC0) == 0x80;
             ++back)
            --cut;
        out.push_back(text::decode_utf8_lossy(std::string_view(pending_).substr(start, cut)));
        start += cut;
        scanned_ = 0;
    }
    pending_.erase(0, start);
    return out;
}

std::optional<std::string> OutputLines::finish() {
    if (pending_.empty()) return std::nullopt;
    std::string last = finished_line(pending_);
    pending_.clear();
    scanned_ = 0;
    return last;
}

std::string OutputLines::finished_line(std::string_view bytes) {
    while (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
    return text::decode_utf8_lossy(bytes);
}

}  // namespace zorv::launch
