// The records of copies under way, and the start-up clean-up that reads them.

#include <unistd.h>

#include "config/roots.hpp"
#include "fs/files.hpp"
#include "game/common/folder_lock.hpp"
#include "game/directory/copy.hpp"

namespace zorv::game::directory {
namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view record_ending = ".copying";
constexpr std::uint64_t max_record_bytes = 64 * 1024;

// Beside the target's lock file, under the same name: one record per target.
std::optional<stdfs::path> record_path(const stdfs::path& target) {
    auto lock = game_folder_lock_path(target);
    if (!lock) return std::nullopt;
    return lock->replace_extension(record_ending);
}

}  // namespace

void record_unfinished_copy(const stdfs::path& target) {
    if (const auto record = record_path(target)) static_cast<void>(fs::write_file_atomic(*record, target.native()));
}

void drop_unfinished_copy_record(const stdfs::path& target) {
    if (const auto record = record_path(target)) ::unlink(record->c_str());
}

std::size_t clear_unfinished_copies() {
    const stdfs::path folder = config::data_root() / "game-locks";
    std::vector<stdfs::path> records;
    std::error_code error;
    for (stdfs::directory_iterator entries(folder, error); !error && entries != stdfs::directory_iterator();
         entries.increment(error))
        if (entries->path().extension() == record_ending) records.push_back(entries->path());

    std::size_t cleared = 0;
    for (const stdfs::path& record : records) {
        const auto target = fs::read_file_limited(record, max_record_bytes, fs::Links::refuse);
        if (!target || !target->starts_with('/') || target->find('\0') != std::string::npos) {
            ::unlink(record.c_str());  // not one of ours, or damaged: it can't lead anywhere
            continue;
        }
        // A change running now (here or in another launcher) holds its target.
        const auto held = lock_game_folder(*target);
        if (!held) continue;
        const stdfs::path staging = staging_path(*target);
        const bool existed = is_own_staging(staging);
        // A folder of that name without the marker is someone else's: the record goes, the folder stays.
        if (!existed || remove_own_staging(staging)) {
            ::unlink(record.c_str());
            if (existed) ++cleared;
        }
    }
    return cleared;
}

}  // namespace zorv::game::directory
