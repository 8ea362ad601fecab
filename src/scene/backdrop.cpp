/*
 * Keeps the player's home picture as one file with the stem "photo" in the backdrop folder of the
 * data root. The folder itself is the state: find_backdrop looks it up anew for the data URL and
 * for the version. A change reads the new picture whole, clears the old ones and then writes the
 * new file, an order set_backdrop depends on.
 */
#include "scene/backdrop.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "base/try.hpp"
#include "config/roots.hpp"
#include "core/host.hpp"
#include "fs/files.hpp"
#include "fs/store.hpp"
#include "shots/shots.hpp"

namespace zorv::scene {
namespace {

std::filesystem::path backdrop_folder() { return config::data_root() / "backdrop"; }

}  // namespace

std::optional<std::filesystem::path> find_backdrop() {
    std::error_code error;
    std::filesystem::directory_iterator entries(backdrop_folder(), error);
    if (error) return std::nullopt;
    std::vector<std::filesystem::path> photos;
    for (auto entry = entries; entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        if (error) break;
        // stem() drops the last extension alone: "photo.png" and a bare "photo" match,
        // "photo.old.png" does not.
        if (entry->path().stem() == "photo") photos.push_back(entry->path());
    }
    if (photos.empty()) return std::nullopt;
    // Directory order is unspecified, so the smallest path decides: photo.jpg wins over photo.png.
    return *std::ranges::min_element(photos);
}

std::optional<std::string> backdrop_data_url() {
    const auto backdrop = find_backdrop();
    if (!backdrop) return std::nullopt;
    auto url = shots::picture_data_url(*backdrop);
    if (!url) return std::nullopt;
    return std::move(*url);
}

std::optional<std::uint64_t> current_backdrop_version() {
    const auto backdrop = find_backdrop();
    struct stat info {};
    if (!backdrop || ::stat(backdrop->c_str(), &info) != 0) return std::nullopt;
    // A time before 1970 counts as 0, as a negative value would wrap in the unsigned cast.
    // Example: 1 s and 500,000,000 ns give 1500 ms, and a size of 5 bytes makes the version 5 ^
    // 1500 = 1497.
    const std::uint64_t ms = info.st_mtim.tv_sec < 0 ? 0
                                                      : static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000 +
                                                            static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 1'000'000;
    return static_cast<std::uint64_t>(info.st_size) ^ ms;
}

Status clear_backdrop() {
    std::error_code error;
    std::filesystem::directory_iterator entries(backdrop_folder(), error);
    // No folder means no picture was set, which is already the wanted result.
    if (error == std::errc::no_such_file_or_directory) return {};
    if (error) return fail(app_error_from_io("shot.unreadable", error));
    std::vector<std::filesystem::path> photos;
    for (auto entry = entries; entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        if (error) return fail(app_error_from_io("shot.unreadable", error));
        if (entry->path().stem() == "photo") photos.push_back(entry->path());
    }
    // Only the launcher's own pictures go: something else in their place (a FIFO, a folder, another
    // user's file, a link to one of these) stays, and so does every picture beside it.
    for (const std::filesystem::path& photo : photos)
        if (auto own = fs::check_own_file(photo); !own) return fail(fs::store_error("shot.unreadable", photo, own.error()));
    for (const std::filesystem::path& photo : photos)
        if (auto removed = fs::remove_own_file(photo); !removed)
            return fail(app_error_from_io("shot.unreadable", removed.error()));
    return {};
}

Result<bool> set_backdrop(Host& host, const std::filesystem::path& game_root, const std::optional<std::string>& path,
                          const std::string& title) {
    std::filesystem::path source;
    if (path) {
        source = ZORV_TRY(shots::resolve_shot(game_root, *path));
    } else {
        const auto chosen = host.pick_file(title, "Image", {"png", "jpg", "jpeg", "webp"});
        if (!chosen) return false;
        // A chosen file must come as an absolute path; something else is an error, unlike a
        // cancelled dialog, which gives false.
        if (chosen->empty() || !chosen->starts_with('/')) return fail(app_error("shot.unreadable"));
        source = *chosen;
    }
    // Checked for both sources, since the dialog's filter does not bind what comes back. The
    // extension also becomes part of the stored name.
    const std::string extension = shots::lower_extension(source);
    if (extension != "png" && extension != "jpg" && extension != "jpeg" && extension != "webp")
        return fail(app_error("shot.unreadable"));
    // Read before anything is removed: a picture that can't be read leaves the old backdrop in
    // place, and the player may even choose the current backdrop file itself.
    const shots::Picture picture = ZORV_TRY(shots::read_picture(source));
    // Needed because a new extension gives a new name: an old photo.jpg left beside photo.png
    // would still be the one find_backdrop returns.
    ZORV_TRY_VOID(clear_backdrop());
    const std::filesystem::path photo = backdrop_folder() / ("photo." + extension);
    if (auto written = fs::write_file_atomic(photo, picture.bytes); !written)
        return fail(fs::store_error("shot.unreadable", photo, written.error()));
    return true;
}

}  // namespace zorv::scene
