/*
 * Downloads the audio behind a link with the system's yt-dlp and ffmpeg and reports the run as
 * music events. start_music_download checks the link and the tools, starts the child in a process
 * group of its own and hands it to a job, whose id in core.music_download marks the download's
 * place as taken. The job reads the marked lines that ytdlp_args asks for, turns them into events,
 * reaps the child, frees the place and sends one closing event. A cancel goes through the job,
 * which then signals the child.
 */
#include "music/download.hpp"

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <memory>
#include <functional>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/file_descriptor.hpp"
#include "base/try.hpp"
#include "config/roots.hpp"
#include "core/core.hpp"
#include "core/host.hpp"
#include "fs/files.hpp"
#include "music/favorites.hpp"
#include "music/library.hpp"
#include "os/environment.hpp"
#include "os/process.hpp"
#include "text/lossy.hpp"
#include "text/utf8.hpp"

namespace zorv::music {
namespace {

constexpr std::size_t max_link_bytes = 2048;

std::uint64_t now_millis() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// Reads a stream line by line; the line feed is not part of the line. With `between`, the stream
// is read only once it has something (waiting at most 100 ms at a time), and `between` runs before
// every wait: it may end the stream's writer.
class LineReader {
public:
    explicit LineReader(int fd, std::function<void()> between = {}) : fd_(fd), between_(std::move(between)) {}
    std::optional<std::string> next() {
        for (;;) {
            // The search resumes at scanned_, so a long line arriving in many chunks is not
            // searched from its start each time. After a line is cut off, scanned_ returns to 0,
            // because the rest may already hold further lines.
            if (const auto end = buffer_.find('\n', scanned_); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                scanned_ = 0;
                return line;
            }
            scanned_ = buffer_.size();
            // Text after the last line feed is handed out as a final line; the call after that
            // returns none.
            if (done_) {
                if (buffer_.empty()) return std::nullopt;
                std::string line = std::move(buffer_);
                buffer_.clear();
                scanned_ = 0;
                return line;
            }
            if (between_) {
                between_();
                pollfd ready{.fd = fd_, .events = POLLIN, .revents = 0};
                const int polled = ::poll(&ready, 1, 100);
                // A timeout goes round again, so between_ keeps running while the stream is
                // silent. Any other poll error falls through to read, which reports the stream's
                // state.
                if (polled == 0 || (polled < 0 && errno == EINTR)) continue;
            }
            char chunk[8192];
            const ssize_t got = ::read(fd_, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            // The end of the stream and a read error are treated alike: what is buffered is still
            // delivered.
            if (got <= 0) done_ = true;
            else buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }

private:
    int fd_;
    std::function<void()> between_;
    std::string buffer_;
    std::size_t scanned_ = 0;
    bool done_ = false;
};

// The last "ERROR:" line of yt-dlp's standard error, without the marker.
std::optional<std::string> read_ytdlp_errors(int fd) {
    std::optional<std::string> last;
    LineReader lines(fd);
    // Reads to the end even after an error was found: the last one counts, and a full pipe would
    // otherwise block the child. "ERROR: timed out" is kept as "timed out".
    while (auto line = lines.next()) {
        const std::string clean = text::trimmed(*line);
        if (clean.size() >= 6 && clean.starts_with("ERROR:")) last = text::trimmed(std::string_view(clean).substr(6));
    }
    return last;
}

nlohmann::ordered_json number_or_null(const std::optional<std::uint64_t>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

struct Run {
    std::shared_ptr<Host> host;
    std::filesystem::path game_root;
    std::filesystem::path music_folder;
    std::filesystem::path work_folder;
    // The names in the music folder before the child started, in lossy UTF-8; they tell new files
    // from old ones.
    std::set<std::string> snapshot;
    os::PipedChild child;
};

void emit(Host& host, nlohmann::ordered_json event) { host.emit_event(Event::music, event); }

// The job's body. It alone signals and reaps the child, so a signal never reaches a recycled
// group; `release` frees the download's place before the closing event goes out.
void run_music_download(Run& run, const Job& job, const std::function<void()>& release) {
    Host& host = *run.host;
    std::optional<std::string> last_error;
    // Standard error gets a thread of its own, so that the child cannot stall on one pipe while
    // the other is being read. last_error belongs to that thread until the join below.
    std::thread errors([&last_error, fd = run.child.err.get()] { last_error = read_ytdlp_errors(fd); });

    // Sent again every half second until yt-dlp has exited: a helper caught between its fork and
    // its exec when the first came has lost it.
    std::chrono::steady_clock::time_point next_signal{};
    const auto stop_when_cancelled = [&] {
        // next_signal starts at the clock's epoch, so the first check after a cancel signals at
        // once. The negative pid in the kill below addresses the whole group, which includes
        // helpers such as ffmpeg.
        if (!job.cancelled() || std::chrono::steady_clock::now() < next_signal) return;
        next_signal = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        ::kill(-run.child.pid, SIGTERM);
    };
    ProgressThrottle throttle(std::chrono::steady_clock::now());
    bool converting_sent = false;
    std::optional<std::string> final_path;
    LineReader lines(run.child.out.get(), stop_when_cancelled);
    while (auto raw = lines.next()) {
        std::string line = text::decode_utf8_lossy(*raw);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        // Each marker is six bytes with its space, so a shorter line cannot be one, and substr(6)
        // is what follows the marker.
        if (line.size() < 6) continue;
        const std::string_view rest = std::string_view(line).substr(6);
        if (line.starts_with("ZORVT ")) {
            emit(host, {{"type", "title"}, {"title", std::string(text::trim_whitespace(rest))}});
        } else if (line.starts_with("ZORVF ")) {
            // Only noted here; find_result_file checks the path after the child has exited.
            final_path = std::string(text::trim_whitespace(rest));
        } else if (line.starts_with("ZORVP ")) {
            const auto progress = parse_progress(rest);
            // Lines without a usable byte count and lines that come too soon are dropped. A
            // complete one passes the throttle, so the listener sees the end and the converting
            // step is not missed.
            if (!progress || !throttle.pass(std::chrono::steady_clock::now(), progress->complete)) continue;
            emit(host, {{"type", "progress"},
                        {"done", progress->done},
                        {"total", number_or_null(progress->total)},
                        {"speed", progress->speed ? nlohmann::ordered_json(*progress->speed) : nlohmann::ordered_json(nullptr)}});
            // More than one complete line may arrive; the flag keeps "converting" to a single
            // event.
            if (progress->complete && !converting_sent) {
                converting_sent = true;
                emit(host, {{"type", "converting"}});
            }
        }
    }
    (void)run.child.out.close();
    // yt-dlp may outlive its output; a cancel still reaches it until it has exited.
    int status = 0;
    bool reaped = false;
    for (;;) {
        // Polled instead of waited for, because a blocking waitpid would keep a cancel from being
        // acted on.
        const pid_t got = ::waitpid(run.child.pid, &status, WNOHANG);
        if (got == run.child.pid) {
            reaped = true;
            break;
        }
        // Any other error leaves reaped false. The exit status is then unknown and the run cannot
        // count as finished.
        if (got < 0 && errno != EINTR) break;
        stop_when_cancelled();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Returns once standard error is closed; only then may last_error be read.
    errors.join();
    // Done before the closing event, so a listener that starts the next download on receiving it
    // does not meet "music.busy".
    release();
    (void)fs::remove_own_tree(run.work_folder);

    // Checked before the result, so a cancel that came in late is reported as cancelled even if
    // yt-dlp succeeded.
    if (job.cancelled()) {
        emit(host, {{"type", "cancelled"}});
        return;
    }
    const auto favorites = favorite_set(run.game_root);
    const auto result = find_result_file(run.music_folder, final_path, run.snapshot);
    // An exit status of 0 is not enough: the file must also be found. Without it the run ends as
    // failed, with the last error line if there was one.
    if (reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0 && result) {
        // True when yt-dlp ended at a name that was already in the folder before the run.
        const bool existed = run.snapshot.contains(text::decode_utf8_lossy(result->filename().native()));
        const auto track = read_track(*result, favorites);
        emit(host, {{"type", "finished"},
                    {"track", track ? track_json(*track) : nlohmann::ordered_json(nullptr)},
                    {"existed", existed}});
        return;
    }
    emit(host, {{"type", "failed"},
                {"code", failure_code(last_error)},
                {"detail", last_error ? nlohmann::ordered_json(*last_error) : nlohmann::ordered_json(nullptr)}});
}

}  // namespace

Result<std::string> check_song_link(std::string_view raw) {
    const std::string link = text::trimmed(raw);
    // The schemes are matched in lower case only, and the length is measured in bytes after
    // trimming.
    if (!(link.starts_with("https://") || link.starts_with("http://")) || link.size() > max_link_bytes)
        return fail(app_error("music.badLink"));
    // next_scalar moves at forward, which is why the loop has no step of its own. Going by scalar
    // also finds whitespace outside ASCII.
    for (std::size_t at = 0; at < link.size();)
        if (text::is_whitespace(text::next_scalar(link, at))) return fail(app_error("music.badLink"));
    return link;
}

std::optional<std::filesystem::path> find_on_path(std::string_view name, const std::optional<std::string>& search_path) {
    if (!search_path) return std::nullopt;
    const std::string_view list = *search_path;
    std::size_t at = 0;
    // The <= lets a trailing colon yield a last, empty entry. "/usr/bin::/opt" gives "/usr/bin",
    // "" and "/opt".
    while (at <= list.size()) {
        const std::size_t end = std::min(list.find(':', at), list.size());
        const std::string_view folder = list.substr(at, end - at);
        at = end + 1;
        // An empty entry in PATH stands for the current directory, so the bare name is tried.
        const std::filesystem::path candidate = folder.empty() ? std::filesystem::path(name) : std::filesystem::path(folder) / name;
        struct stat info {};
        // stat follows symbolic links: a link to a regular file counts, a directory of that name
        // does not.
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return candidate;
    }
    return std::nullopt;
}

std::vector<std::string> ytdlp_args(const std::filesystem::path& music_folder, const std::filesystem::path& work_folder,
                                    const std::filesystem::path& ffmpeg, std::string_view link) {
    // --print alone would make yt-dlp quiet and only simulate, hence --progress and --no-simulate.
    // --newline puts each progress report on a line of its own, as LineReader needs. The markers
    // must match those in run_music_download and the four progress fields the order in
    // parse_progress. .150B cuts the title to 150 bytes, which keeps the file name within common
    // limits.
    std::vector<std::string> args = {
        "--newline", "--progress", "--no-simulate", "--encoding", "utf-8", "--no-playlist", "--no-mtime",
        "-f", "bestaudio/best", "-x", "--audio-format", "mp3", "--embed-thumbnail",
        "--print", "before_dl:ZORVT %(title)s", "--print", "after_move:ZORVF %(filepath)s",
        "--progress-template",
        "download:ZORVP %(progress.downloaded_bytes)s %(progress.total_bytes)s %(progress.total_bytes_estimate)s "
        "%(progress.speed)s",
        "-o", "%(title).150B.%(ext)s"};
    // The temp path keeps partial files out of the music folder. "--" ends the options, so what
    // follows can only be a link.
    args.insert(args.end(), {"-P", text::decode_utf8_lossy(music_folder.native()), "-P",
                             "temp:" + work_folder.string(), "--ffmpeg-location", ffmpeg.string(), "--", std::string(link)});
    return args;
}

// Fields are told apart by position: done, total, estimated total, speed. "1024 NA 4096.0 512.5"
// gives done 1024, total 4096 from the estimate, speed 512.5 and complete false. Without a
// readable first field there is no progress at all.
std::optional<Progress> parse_progress(std::string_view rest) {
    std::vector<std::optional<double>> fields;
    std::size_t at = 0;
    while (at < rest.size()) {
        while (at < rest.size() && std::isspace(static_cast<unsigned char>(rest[at]))) ++at;
        if (at >= rest.size()) break;
        std::size_t end = at;
        while (end < rest.size() && !std::isspace(static_cast<unsigned char>(rest[end]))) ++end;
        const std::string field(rest.substr(at, end - at));
        at = end;
        char* stop = nullptr;
        errno = 0;
        const double value = std::strtod(field.c_str(), &stop);
        // strtod must consume the whole field, so "NA" and "12abc" are refused; it also accepts
        // "nan" and "inf", which isfinite turns away. An unreadable field is stored as none to
        // keep the later ones in place.
        const bool reads = stop == field.c_str() + field.size() && !field.empty() && std::isfinite(value) && value >= 0;
        fields.push_back(reads ? std::optional<double>(value) : std::nullopt);
    }
    if (fields.empty() || !fields[0]) return std::nullopt;
    const auto count = [](double value) -> std::uint64_t {
        // Converting a double beyond the range of the integer type is undefined, so large values
        // are clamped first.
        return value >= 18446744073709551615.0 ? UINT64_MAX : static_cast<std::uint64_t>(value);
    };
    Progress progress;
    progress.done = count(*fields[0]);
    if (fields.size() >= 2 && fields[1]) progress.total = count(*fields[1]);
    else if (fields.size() >= 3 && fields[2]) progress.total = count(*fields[2]);
    if (fields.size() >= 4 && fields[3]) progress.speed = *fields[3];
    // A total that is missing or 0 never counts as complete.
    progress.complete = progress.total && *progress.total > 0 && progress.done >= *progress.total;
    return progress;
}

bool ProgressThrottle::pass(std::chrono::steady_clock::time_point now, bool complete) {
    // A refused call leaves last_ alone, so the gap is measured from the last report let through:
    // after one at 0 ms, 100 ms is refused and 150 ms passes.
    if (!complete && now - last_ < std::chrono::milliseconds(120)) return false;
    last_ = now;
    return true;
}

std::string failure_code(const std::optional<std::string>& error_text) {
    if (!error_text) return "music.downloadFailed";
    // Tested before the network phrases, so a text containing both counts as unsupported. The
    // matching is case-sensitive.
    if (error_text->find("Unsupported URL") != std::string::npos) return "music.unsupported";
    for (const char* phrase : {"Unable to download webpage", "getaddrinfo", "timed out", "Connection refused",
                               "Failed to resolve", "Network is unreachable", "No route to host"})
        if (error_text->find(phrase) != std::string::npos) return "music.network";
    return "music.downloadFailed";
}

// A folder that cannot be opened gives an empty set, and an error midway ends the listing with the
// names read so far.
std::set<std::string> folder_snapshot(const std::filesystem::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error))
        names.insert(text::decode_utf8_lossy(it->path().filename().native()));
    return names;
}

std::optional<std::filesystem::path> find_result_file(const std::filesystem::path& music_folder,
                                                      const std::optional<std::string>& named,
                                                      const std::set<std::string>& snapshot) {
    std::error_code error;
    const auto folder = std::filesystem::canonical(music_folder, error);
    if (error) return std::nullopt;
    if (named && !named->empty()) {
        const auto file = std::filesystem::canonical(std::filesystem::path(*named), error);
        // Both paths are canonical, so links and ".." are resolved before the comparison: only a
        // regular file directly in the music folder is accepted. Otherwise the search below
        // decides.
        if (!error && file.parent_path() == folder && std::filesystem::is_regular_file(file, error)) return file;
    }
    std::optional<std::filesystem::path> found;
    for (const std::string& name : folder_snapshot(folder)) {
        if (snapshot.contains(name)) continue;
        const std::filesystem::path path = folder / name;
        if (!audio_ext(path)) continue;
        // The fallback needs exactly one new audio file. With two, nothing tells which belongs to
        // this run, so none is returned.
        if (found) return std::nullopt;
        found = path;
    }
    return found;
}

Status start_music_download(Core& core, std::shared_ptr<Host> host, const std::filesystem::path& game_root,
                            std::string_view url) {
    const std::string link = ZORV_TRY(check_song_link(url));
    const auto search_path = os::env_string("PATH");
    const auto ytdlp = find_on_path("yt-dlp", search_path);
    const auto ffmpeg = find_on_path("ffmpeg", search_path);
    // Both tools are required, since yt-dlp relies on ffmpeg to extract the mp3.
    if (!ytdlp || !ffmpeg) return fail(app_error("music.noSystemTools"));

    const std::filesystem::path folder = music_dir(game_root);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return fail(app_error_from_io("io", error));
    const std::filesystem::path fetch_root = config::cache_dir() / "music-fetch";
    std::filesystem::create_directories(fetch_root, error);
    if (error) return fail(app_error_from_io("io", error));
    // Each run has a folder of its own: a refused call removes only the one it made.
    std::string work_name = (fetch_root / (std::to_string(now_millis()) + "-XXXXXX")).string();
    // mkdtemp replaces the X's in place, so work_name is the real path only after this call.
    if (::mkdtemp(work_name.data()) == nullptr)
        return fail(app_error_from_io("io", std::error_code(errno, std::generic_category())));
    const std::filesystem::path work_folder = work_name;

    // Held until the function returns, so two calls cannot both find the place free while the
    // child is being started.
    auto state = core.music_download.lock();
    if (state->job) {
        (void)fs::remove_own_tree(work_folder);
        return fail(app_error("music.busy"));
    }
    auto run = std::make_shared<Run>();
    run->host = std::move(host);
    run->game_root = game_root;
    run->music_folder = folder;
    run->work_folder = work_folder;
    // Must be taken before the child starts, or its file would be taken for an old one.
    run->snapshot = folder_snapshot(folder);

    os::Environment environment = os::current_environment();
    // Inherited values are removed first, so each name appears once. yt-dlp runs on Python, and
    // its output has to be UTF-8 for the titles and paths to be read correctly.
    std::erase_if(environment, [](const auto& pair) { return pair.first == "PYTHONIOENCODING" || pair.first == "PYTHONUTF8"; });
    environment.emplace_back("PYTHONIOENCODING", "utf-8");
    environment.emplace_back("PYTHONUTF8", "1");
    os::clean_appimage_env(environment);
    // The group of its own is what makes signalling -pid reach the child and its helpers without
    // touching the launcher.
    auto child = os::start_with_pipes(*ytdlp, ytdlp_args(folder, work_folder, *ffmpeg, link), work_folder, environment,
                                      /*own_group=*/true);
    if (!child) {
        (void)fs::remove_own_tree(work_folder);
        return fail(app_error_with_detail("music.downloadFailed", child.error().message()));
    }
    run->child = std::move(*child);
    // The body's release waits for this lock, so the job's id is in place before it can be cleared.
    const auto started = core.jobs.start_unflagged([&core, run](Job& job) {
        const auto release = [&] {
            auto held = core.music_download.lock();
            // The id is compared so that a second release, made by the catch below after the body
            // has already released, cannot clear the place of a newer download.
            if (held->job == job.id()) held->job.reset();
        };
        try {
            run_music_download(*run, job, release);
        } catch (...) {
            release();
            throw;
        }
    });
    // The body never ran, so nobody else will wait for the child; left unreaped, it would stay
    // behind as a zombie. Here waitpid may block, repeated when a signal interrupts it.
    if (!started) {
        // No thread for the job: the child is stopped and reaped here.
        ::kill(-run->child.pid, SIGTERM);
        int status = 0;
        while (::waitpid(run->child.pid, &status, 0) < 0 && errno == EINTR) {
        }
        (void)fs::remove_own_tree(work_folder);
        return fail(started.error());
    }
    state->job = *started;
    return {};
}

// Does nothing when no download is running, and does not wait for the end: the job notices the
// cancel in stop_when_cancelled and sends "cancelled" itself.
void cancel_music_download(Core& core) {
    const auto state = core.music_download.lock();
    if (state->job) core.jobs.cancel(*state->job);
}

}  // namespace zorv::music
