/*
 * Moves a file into the desktop's trash, a folder with the files in files/ and a text record of
 * each in info/. move_to_trash tries one candidate name after another: it claims the name by
 * creating the info file, then moves the file to the same name in files/, and withdraws the info
 * file if that fails. That order matters, since creating the info file is what keeps two moves
 * from choosing one name. The other functions build the trash's place, the names and the record's
 * text, and no state is kept between calls.
 */
#include "shots/trash.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <system_error>

#include "config/roots.hpp"
#include "fs/files.hpp"
#include "os/environment.hpp"
#include "text/utf8.hpp"

namespace zorv::shots {
namespace {

constexpr unsigned max_candidates = 1000;

// lstat looks at the entry itself, so a dangling link counts as existing. So does any error but
// ENOENT: in doubt a name is treated as taken.
bool exists_no_follow(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

}  // namespace

std::filesystem::path home_trash() {
    // An unset or relative XDG_DATA_HOME is passed over for the default under the home folder.
    if (auto data_home = os::env_string("XDG_DATA_HOME"); data_home && data_home->starts_with('/'))
        return std::filesystem::path(*data_home) / "Trash";
    return config::home_dir() / ".local" / "share" / "Trash";
}

// The number goes before the last extension: "shot.png" gives "shot.png" for n = 0 and
// "shot.2.png" for n = 2.
std::string trash_candidate(std::string_view name, unsigned n) {
    const auto dot = name.rfind('.');
    const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
    const std::string tail =
        (n == 0 ? std::string() : "." + std::to_string(n)) + std::string(name.substr(stem.size()));
    // Its info file's name is the candidate and ".trashinfo": both must fit the file system.
    constexpr std::size_t info_ending = std::string_view(".trashinfo").size();
    const std::size_t room = fs::max_file_name_bytes - info_ending;
    // Only the stem is shortened, so number and extension survive. With "shot.png" and n = 12 the
    // tail ".12.png" takes 7 bytes and ".trashinfo" 10, leaving the stem 17 fewer than the name
    // limit.
    return std::string(text::take_bytes(stem, tail.size() < room ? room - tail.size() : 0)) + tail;
}

std::string trash_path_escape(std::string_view path) {
    std::string escaped;
    for (const char c : path) {
        // As a signed char, a byte above 0x7F could be negative and index outside the hex digits
        // below.
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                           byte == '/' || byte == '-' || byte == '_' || byte == '.' || byte == '~';
        static constexpr char hex[] = "0123456789ABCDEF";
        if (plain) {
            escaped += c;
        } else {
            // A space becomes "%20" and "é" in UTF-8 "%C3%A9". A newline is escaped as well, so a
            // path cannot break its line in the info file.
            escaped += '%';
            escaped += hex[byte >> 4];
            escaped += hex[byte & 0xf];
        }
    }
    return escaped;
}

std::string trash_info(std::string_view canonical_path, std::chrono::system_clock::time_point when) {
    // File managers read the date as local time.
    const std::time_t seconds = std::max<std::time_t>(0, std::chrono::system_clock::to_time_t(when));
    std::tm local {};
    ::localtime_r(&seconds, &local);
    char date[64];
    // tm_year counts from 1900 and tm_mon from 0: 100 and 0 print as "2000-01".
    std::snprintf(date, sizeof date, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return "[Trash Info]\nPath=" + trash_path_escape(canonical_path) + "\nDeletionDate=" + date + "\n";
}

bool move_to_trash(const std::filesystem::path& path) {
    const std::filesystem::path trash = home_trash();
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::canonical(path, error);
    if (error) return false;
    // The player's own file alone: another user's stays where its owner put it.
    if (!fs::check_own_file(canonical)) return false;
    const std::filesystem::path files = trash / "files";
    const std::filesystem::path info = trash / "info";
    std::filesystem::create_directories(files, error);
    if (error) return false;
    std::filesystem::create_directories(info, error);
    if (error) return false;

    // Only the name in the trash is made valid text; the info file records the canonical path's
    // own bytes, escaped.
    const std::string name = text::decode_utf8_lossy(canonical.filename().native());
    for (unsigned n = 0; n < max_candidates; ++n) {
        const std::string candidate = trash_candidate(name, n);
        const std::filesystem::path info_path = info / (candidate + ".trashinfo");
        // The info file reserves the name: made only where none is.
        const auto reserved =
            fs::write_file_if_missing(info_path, trash_info(canonical.native(), std::chrono::system_clock::now()));
        // An error ends the search, while a name already taken moves on to the next number.
        if (!reserved) return false;
        if (!*reserved) continue;
        const std::filesystem::path target = files / candidate;
        // A file left in files/ without its info file is never replaced.
        fs::IoStatus moved = std::unexpected(std::make_error_code(std::errc::file_exists));
        // When the target exists the rename is skipped and the preset file_exists stands, so both
        // cases give the name back below and try the next.
        if (!exists_no_follow(target)) moved = fs::rename_no_replace(canonical, target);
        if (!moved && moved.error() == std::errc::file_exists) {
            (void)fs::remove_own_file(info_path);
            continue;
        }
        // Every rename error other than file_exists comes here.
        if (!moved) {
            // Another file system: a copy, then the file goes from its place.
            if (!fs::copy_to_new_file(canonical, target, std::nullopt, fs::Links::refuse)) {
                (void)fs::remove_own_file(info_path);
                return false;
            }
            // The original goes only after the copy has succeeded. If it cannot be removed, the
            // copy and its info file are withdrawn, so the file does not stay in both places.
            if (!fs::remove_own_file(canonical)) {
                (void)fs::remove_own_file(target);
                (void)fs::remove_own_file(info_path);
                return false;
            }
        }
        return !exists_no_follow(canonical);
    }
    return false;
}

}  // namespace zorv::shots
