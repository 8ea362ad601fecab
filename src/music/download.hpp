#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace zorv {
struct Core;
class Host;
}  // namespace zorv

namespace zorv::music {

// The link as it will be fetched (white space trimmed), or "music.badLink": http:// or https://
// in lower case, at most 2048 bytes, no white space inside.
[[nodiscard]] Result<std::string> check_song_link(std::string_view raw);

// The first regular file called `name` in the ":"-list `search_path` (an empty entry is the
// current folder); the execute bit is not looked at. None without a list.
[[nodiscard]] std::optional<std::filesystem::path> find_on_path(std::string_view name,
                                                                const std::optional<std::string>& search_path);

// yt-dlp's whole command line after the program.
[[nodiscard]] std::vector<std::string> ytdlp_args(const std::filesystem::path& music_folder,
                                                  const std::filesystem::path& work_folder,
                                                  const std::filesystem::path& ffmpeg, std::string_view link);

// One "ZORVP" line's fields: none when the downloaded count does not read.
struct Progress {
    std::uint64_t done = 0;
    std::optional<std::uint64_t> total;
    std::optional<double> speed;
    bool complete = false;  // a total above 0 is known and reached
};
[[nodiscard]] std::optional<Progress> parse_progress(std::string_view fields);

// Passes one progress event per 120 ms, and a completing one always.
class ProgressThrottle {
public:
    explicit ProgressThrottle(std::chrono::steady_clock::time_point start)
        : last_(start - std::chrono::seconds(1)) {}
    [[nodiscard]] bool pass(std::chrono::steady_clock::time_point now, bool complete);

private:
    std::chrono::steady_clock::time_point last_;
};

// The "failed" event's code for yt-dlp's last error text.
[[nodiscard]] std::string failure_code(const std::optional<std::string>& error_text);

// The names of the folder's entries; none for an unreadable folder.
[[nodiscard]] std::set<std::string> folder_snapshot(const std::filesystem::path& folder);

// The song a finished run produced: the file yt-dlp named when it is a song directly in the music
// folder (a name pointing elsewhere is never taken), else the one new song name since the
// snapshot. None when neither gives exactly one.
[[nodiscard]] std::optional<std::filesystem::path> find_result_file(const std::filesystem::path& music_folder,
                                                                    const std::optional<std::string>& named,
                                                                    const std::set<std::string>& snapshot);

// Starts fetching the link's audio as an mp3 into the music folder, as a job of `core.jobs`, and
// answers at once; what follows reaches the page as "music-event". "music.badLink",
// "music.noSystemTools", "io", "music.busy", "music.downloadFailed". The caller checks that the
// game folder is idle. The job keeps the host for as long as it reports.
[[nodiscard]] Status start_music_download(Core& core, std::shared_ptr<Host> host, const std::filesystem::path& game_root,
                                          std::string_view url);

// Cancels the running song download's job, which stops yt-dlp's process group; nothing when none
// runs. The exit's cancelling of every job does the same.
void cancel_music_download(Core& core);

}  // namespace zorv::music
