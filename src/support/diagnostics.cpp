// The diagnostics archive: its entries, their masking and the ZIP file.

#include "support/diagnostics.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "accounts/accounts.hpp"
#include "base/file_descriptor.hpp"
#include "base/system_error.hpp"
#include "config/roots.hpp"
#include "core/core.hpp"
#include "core/desktop.hpp"
#include "core/host.hpp"
#include "fs/files.hpp"
#include "game/repair/repair.hpp"
#include "os/environment.hpp"
#include "os/user_folders.hpp"
#include "text/ascii.hpp"
#include "text/redact.hpp"
#include "text/utf8.hpp"
#include "text/words.hpp"

namespace zorv::support {
namespace {

constexpr std::size_t launcher_log_count = 8;
constexpr std::size_t crash_report_count = 3;
constexpr std::size_t jvm_log_count = 3;

std::string name_text(const std::filesystem::path& path) { return text::decode_utf8_lossy(path.filename().string()); }

bool is_launcher_log(std::string_view name) {
    return name.size() > 3 && (name.ends_with(".log") || name.ends_with(".txt"));
}
bool is_crash_report(std::string_view name) {
    return name.size() >= 6 && name.starts_with("crash-") && name.ends_with(".txt");
}
bool is_jvm_crash_log(std::string_view name) {
    return name.size() >= 10 && name.starts_with("hs_err_pid") && name.ends_with(".log");
}

std::vector<DatedFile> scan(const std::filesystem::path& folder, DIR* listing, bool (*matches)(std::string_view)) {
    std::vector<DatedFile> files;
    if (listing == nullptr) return files;
    const int descriptor = dirfd(listing);
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (!matches(text::decode_utf8_lossy(name))) continue;
        struct stat status {};
        if (fstatat(descriptor, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(status.st_mode)) continue;
        files.push_back({status.st_mtim.tv_sec, status.st_mtim.tv_nsec, folder / name});
    }
    return files;
}

std::vector<DatedFile> scan_folder(const std::filesystem::path& folder,
                                   std::vector<DatedFile> (*scanner)(const std::filesystem::path&, DIR*)) {
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) return {};
    auto files = scanner(folder, listing);
    closedir(listing);
    return files;
}

// Every occurrence of `needle` replaced; with `fold` ASCII letters match either case. The text is
// rebuilt only when something matched.
// Horspool's search; with `fold`, ASCII letters match either case.
std::size_t find_text(std::string_view text, std::string_view needle, std::size_t from, bool fold) {
    if (!fold) return text.find(needle, from);
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c; };
    const std::size_t n = needle.size();
    std::array<std::size_t, 256> skip;
    skip.fill(n);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const unsigned char c = lower(static_cast<unsigned char>(needle[i]));
        skip[c] = n - 1 - i;
        if (c >= 'a' && c <= 'z') skip[c - 'a' + 'A'] = n - 1 - i;
    }
    for (std::size_t at = from; at + n <= text.size();) {
        std::size_t i = n;
        while (i > 0 && lower(static_cast<unsigned char>(text[at + i - 1])) == lower(static_cast<unsigned char>(needle[i - 1]))) --i;
        if (i == 0) return at;
        at += skip[static_cast<unsigned char>(text[at + n - 1])];
    }
    return std::string_view::npos;
}

bool is_ascii(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Every occurrence of `needle` that `accept` (given its offset) takes is replaced; the text is
// rebuilt only when something matched.
template <typename Accept>
void replace_matches_in_place(std::string& text, std::string_view needle, std::string_view with, bool fold,
                              const Accept& accept) {
    if (needle.empty()) return;
    std::string out;
    std::size_t copied = 0;
    bool matched = false;
    for (std::size_t at = find_text(text, needle, 0, fold); at != std::string::npos; at = find_text(text, needle, at, fold)) {
        if (!accept(at)) {
            ++at;
            continue;
        }
        out.append(text, copied, at - copied);
        out.append(with);
        at += needle.size();
        copied = at;
        matched = true;
    }
    if (!matched) return;
    out.append(text, copied);
    text = std::move(out);
}

void replace_all_in_place(std::string& text, std::string_view needle, std::string_view with, bool fold) {
    replace_matches_in_place(text, needle, with, fold, [](std::size_t) { return true; });
}

// Letters, marks and digits of every script, "_", and "%" so that a placeholder put in before
// ("%USERPROFILE%") is never taken for a word of its own. Quotes, dashes, ellipses and spaces of
// any script part words, as ASCII ones do.
bool is_word_scalar(char32_t c) { return c == U'%' || text::is_word_character(c); }

bool is_word_before(std::string_view text, std::size_t at) {
    return at > 0 && is_word_scalar(text::previous_scalar(text, at));
}

bool is_word_after(std::string_view text, std::size_t at) {
    if (at >= text.size()) return false;
    return is_word_scalar(text::next_scalar(text, at));
}

// Inside a JSON string the character beside a name may be written as an escape ("\n", "\u00e9"):
// what the escape stands for decides, not its last letter.
bool is_escape_start(std::string_view text, std::size_t at) {
    std::size_t backslashes = 0;
    while (backslashes < at && text[at - 1 - backslashes] == '\\') ++backslashes;
    return backslashes % 2 == 0;
}

std::optional<char32_t> hex_escape(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u' || !is_escape_start(text, at)) return std::nullopt;
    char32_t value = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const int digit = text::hex_digit_value(static_cast<unsigned char>(text[i]));
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<char32_t>(digit);
    }
    return value;
}

// Both halves of a pair stand for a character outside the basic plane; it is a letter or not
// as that character is.
char32_t json_scalar(std::string_view text, std::size_t at, char32_t unit, bool before) {
    if (unit >= 0xD800 && unit <= 0xDBFF && !before) {
        const auto low = hex_escape(text, at + 6);
        if (low && *low >= 0xDC00 && *low <= 0xDFFF) return 0x10000 + ((unit - 0xD800) << 10) + (*low - 0xDC00);
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF && before && at >= 6) {
        const auto high = hex_escape(text, at - 6);
        if (high && *high >= 0xD800 && *high <= 0xDBFF) return 0x10000 + ((*high - 0xD800) << 10) + (unit - 0xDC00);
    }
    return unit;
}

bool is_json_word_before(std::string_view text, std::size_t at) {
    if (at >= 6) {
        if (const auto unit = hex_escape(text, at - 6)) return is_word_scalar(json_scalar(text, at - 6, *unit, true));
    }
    // "\n", "\t", "\"" and the like: a control or punctuation, never part of a word.
    if (at >= 2 && text[at - 2] == '\\' && is_escape_start(text, at - 2)) return false;
    return is_word_before(text, at);
}

bool is_json_word_after(std::string_view text, std::size_t at) {
    if (const auto unit = hex_escape(text, at)) return is_word_scalar(json_scalar(text, at, *unit, false));
    return is_word_after(text, at);
}

// The insides of a JSON text's string values (not its keys), as [begin, end) offsets in order.
std::vector<std::pair<std::size_t, std::size_t>> json_string_values(std::string_view text) {
    std::vector<std::pair<std::size_t, std::size_t>> values;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '"') continue;
        const std::size_t begin = at + 1;
        std::size_t end = begin;
        while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
        if (end >= text.size()) break;
        std::size_t next = end + 1;
        while (next < text.size() && (text[next] == ' ' || text[next] == '\t' || text[next] == '\n' || text[next] == '\r'))
            ++next;
        if (next >= text.size() || text[next] != ':') values.emplace_back(begin, end);
        at = end;
    }
    return values;
}

// Whole-word occurrences of the name, its case as it is; in JSON only inside string values, so no
// key or literal changes and the text stays JSON.
void redact_user_name_in_place(std::string& text, std::string_view name, EntryFormat format) {
    const auto values = format == EntryFormat::json ? json_string_values(text)
                                                    : std::vector<std::pair<std::size_t, std::size_t>>{};
    replace_matches_in_place(text, name, "%USERNAME%", false, [&](std::size_t at) {
        const std::size_t end = at + name.size();
        if (format == EntryFormat::text) return !is_word_before(text, at) && !is_word_after(text, end);
        if (is_json_word_before(text, at) || is_json_word_after(text, end)) return false;
        const auto after = std::ranges::upper_bound(values, at, {}, [](const auto& range) { return range.first; });
        return after != values.begin() && end <= std::prev(after)->second;
    });
}

void redact_user_names_in_place(std::string& text, const std::vector<std::string>& names, EntryFormat format) {
    for (const std::string& name : names) {
        redact_user_name_in_place(text, name, format);
        // Inside a JSON string a name with a quote, a backslash or a control character is written
        // escaped.
        if (format != EntryFormat::json) continue;
        const std::string quoted = nlohmann::json(name).dump();
        const std::string_view escaped = std::string_view(quoted).substr(1, quoted.size() - 2);
        if (escaped != name) redact_user_name_in_place(text, escaped, format);
    }
}

// A name not yet in `taken`: the name itself, else " (2)", " (3)" … before its extension.
std::string distinct_name(std::map<std::string, int>& taken, const std::string& name) {
    if (taken.emplace(name, 1).second) return name;
    const auto slash = name.rfind('/');
    const auto dot = name.rfind('.');
    const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    const std::string stem = has_extension ? name.substr(0, dot) : name;
    const std::string extension = has_extension ? name.substr(dot) : std::string();
    for (int n = 2;; ++n) {
        std::string candidate = stem + " (" + std::to_string(n) + ")" + extension;
        if (taken.emplace(candidate, 1).second) return candidate;
    }
}

std::string error_text(const std::error_code& error) { return error.message(); }

}  // namespace

// ---- Reading --------------------------------------------------------------------------------

namespace {

std::optional<OpenLog> open_log(const std::filesystem::path& path, std::uint64_t limit, bool tail) {
    auto file = fs::open_regular_file(path);
    if (!file) return std::nullopt;
    return OpenLog{std::move(*file), limit, tail};
}

}  // namespace

std::optional<std::string> read_log_limited(const std::filesystem::path& path, std::uint64_t limit, bool tail) {
    const auto log = open_log(path, limit, tail);
    if (!log) return std::nullopt;
    return read_open_log(*log);
}

namespace {

// A log's text and the marker line of its cut apart: the marker is the archive's own words, never
// masked.
struct LogText {
    std::string text;
    std::string marker;         // empty when the whole file was read
    bool marker_first = false;  // the last bytes were read: the marker goes in front
};

std::optional<LogText> read_log_text(const OpenLog& log) {
    const FileDescriptor* file = &log.file;
    const std::uint64_t limit = log.limit;
    const bool tail = log.tail;
    struct stat status {};
    if (fstat(file->get(), &status) != 0) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(status.st_size);
    if (tail && size > limit && lseek(file->get(), static_cast<off_t>(size - limit), SEEK_SET) < 0) return std::nullopt;
    LogText read;
    if (size > limit)
        read.marker = (tail ? "[only the last " : "[only the first ") + std::to_string(limit) + " of " + std::to_string(size) +
                      " bytes]";
    read.marker_first = tail;
    bool failed = false;
    // Room for the marker and its line break, which join the text in place: entries are megabytes.
    read.text.reserve(static_cast<std::size_t>(std::min(size, limit)) + read.marker.size() + 1);
    read.text.resize_and_overwrite(static_cast<std::size_t>(std::min(size, limit)), [&](char* buffer, std::size_t room) {
        std::size_t have = 0;
        while (have < room) {
            const ssize_t got = ::read(file->get(), buffer + have, room - have);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) failed = true;
            if (got <= 0) break;
            have += static_cast<std::size_t>(got);
        }
        return have;
    });
    if (failed) return std::nullopt;
    if (!text::is_valid_utf8(read.text)) read.text = text::decode_utf8_lossy(read.text);
    return read;
}

// The text with its marker line: before it when the last bytes were read, after it otherwise.
std::string joined(LogText read) {
    if (read.marker.empty()) return std::move(read.text);
    if (read.marker_first)
        read.text.insert(0, read.marker + "\n");
    else
        read.text.append("\n").append(read.marker);
    return std::move(read.text);
}

}  // namespace

std::optional<std::string> read_open_log(const OpenLog& log) {
    auto read = read_log_text(log);
    if (!read) return std::nullopt;
    return joined(std::move(*read));
}

std::vector<DatedFile> scan_launcher_logs(const std::filesystem::path& folder, DIR* listing) {
    return scan(folder, listing, is_launcher_log);
}
std::vector<DatedFile> scan_crash_reports(const std::filesystem::path& folder, DIR* listing) {
    return scan(folder, listing, is_crash_report);
}
std::vector<DatedFile> scan_jvm_crash_logs(const std::filesystem::path& folder, DIR* listing) {
    return scan(folder, listing, is_jvm_crash_log);
}

std::vector<std::filesystem::path> newest(std::vector<DatedFile> files, std::size_t count) {
    std::ranges::stable_sort(files, [](const DatedFile& a, const DatedFile& b) {
        return a.seconds != b.seconds ? a.seconds > b.seconds : a.nanoseconds > b.nanoseconds;
    });
    std::vector<std::filesystem::path> paths;
    for (std::size_t i = 0; i < files.size() && i < count; ++i) paths.push_back(std::move(files[i].path));
    return paths;
}

std::vector<std::filesystem::path> newest_files(const std::filesystem::path& folder) {
    return newest(scan_folder(folder, scan_jvm_crash_logs), jvm_log_count);
}

// ---- Masking --------------------------------------------------------------------------------

std::vector<std::string> masking_values(const accounts::AccountStore& store) {
    std::vector<std::string> values;
    for (const accounts::Account& account : store.accounts)
        for (const std::string* token : {&account.access_token, &account.refresh_token})
            if (token->size() > 7) values.push_back(*token);
    std::ranges::stable_sort(values, [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return values;
}

std::optional<std::string> home_text(const std::filesystem::path& home) {
    std::string text = text::decode_utf8_lossy(home.string());
    while (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.pop_back();
    if (text.size() <= 3) return std::nullopt;
    return text;
}

std::string redact_home(std::string_view text, std::string_view home) {
    std::string out(text);
    replace_all_in_place(out, home, "%USERPROFILE%", is_ascii(home));
    return out;
}

namespace {

void mask_java_secrets_in_place(std::string& whole) {
    const std::string_view text = whole;
    const auto secret_name = [](std::string_view name) {
        std::string lower(name);
        std::ranges::transform(lower, lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
        return lower.find("password") != std::string::npos || lower.find("passwd") != std::string::npos ||
               lower.find("token") != std::string::npos || lower.find("secret") != std::string::npos;
    };
    const auto ends_value = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"'; };
    std::string out;
    std::size_t copied = 0;
    for (std::size_t at = text.find("-D"); at != std::string_view::npos; at = text.find("-D", at + 2)) {
        if (at > 0 && !ends_value(text[at - 1]) && text[at - 1] != '\'') continue;
        std::size_t equals = at + 2;
        while (equals < text.size() && text[equals] != '=' && !ends_value(text[equals])) ++equals;
        if (equals >= text.size() || text[equals] != '=') continue;
        if (!secret_name(text.substr(at + 2, equals - at - 2))) continue;
        std::size_t end = equals + 1;
        while (end < text.size() && !ends_value(text[end])) ++end;
        if (end == equals + 1) continue;
        out.append(text.substr(copied, equals + 1 - copied));
        out += "***";
        copied = end;
    }
    if (copied == 0) return;
    out.append(text.substr(copied));
    whole = std::move(out);
}

// Lines end in "\n" alone and the last one has none; the token patterns then run over the whole
// text at once (one search instead of one per line: a pattern may only reach further, masking more).
void mask_entry_in_place(std::string& text, const std::vector<std::string>& values, const std::optional<std::string>& home,
                         const std::vector<std::string>& names, EntryFormat format) {
    if (text.find("\r\n") != std::string::npos) {
        std::size_t kept = 0;
        for (std::size_t at = 0; at < text.size(); ++at)
            if (!(text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n')) text[kept++] = text[at];
        text.resize(kept);
    }
    if (text.ends_with('\n')) text.pop_back();
    text::redact_secrets_in_place(text);
    mask_java_secrets_in_place(text);
    for (const std::string& value : values) replace_all_in_place(text, value, "***", false);
    if (home) {
        std::string forward = *home;
        std::ranges::replace(forward, '\\', '/');
        std::string doubled;
        for (char c : *home) doubled += c == '\\' ? std::string("\\\\") : std::string(1, c);
        for (const std::string& variant : {*home, forward, doubled})
            replace_all_in_place(text, variant, "%USERPROFILE%", is_ascii(variant));
    }
    // After the home folder, which holds the name more often than not.
    redact_user_names_in_place(text, names, format);
}

}  // namespace

std::string mask_java_secrets(std::string_view text) {
    std::string out(text);
    mask_java_secrets_in_place(out);
    return out;
}



std::string mask_entry(std::string_view text, const std::vector<std::string>& values, const std::optional<std::string>& home,
                       const std::vector<std::string>& names, EntryFormat format) {
    std::string out(text);
    mask_entry_in_place(out, values, home, names, format);
    return out;
}

std::vector<std::string> user_names(const std::filesystem::path& home) {
    std::vector<std::string> names = os::user_names(home);
    // A name without a single word character would match punctuation.
    const auto has_word_character = [](std::string_view name) {
        for (std::size_t at = 0; at < name.size();)
            if (text::is_word_character(text::next_scalar(name, at))) return true;
        return false;
    };
    std::erase_if(names, [&](const std::string& name) {
        return !has_word_character(name) || name.find('%') != std::string::npos;
    });
    return names;
}

EntryFormat entry_format(std::string_view entry_name) {
    return entry_name.ends_with(".json") ? EntryFormat::json : EntryFormat::text;
}

// ---- The archive ----------------------------------------------------------------------------

std::vector<ArchiveEntry> diagnostics_entries(Core& core, const nlohmann::json& page, const Masking& masking,
                                              const SummarySources& sources) {
    std::vector<ArchiveEntry> entries;
    std::vector<bool> fixed;  // per entry: a name of its own, not a file's
    const auto add = [&](std::string name, std::string text, bool of_fixed_name, bool names_masked = false) {
        entries.push_back({std::move(name), std::move(text), std::nullopt, names_masked});
        fixed.push_back(of_fixed_name);
    };
    const auto add_log = [&](std::string name, OpenLog log, bool of_fixed_name) {
        entries.push_back({std::move(name), {}, std::move(log), false});
        fixed.push_back(of_fixed_name);
    };
    const auto shown = [&masking](std::string_view value) {
        return mask_entry(value, masking.values, masking.home, masking.names);
    };
    add("summary.txt", diagnostics_summary(core, page, sources, shown), true, true);
    std::string settings;
    try {
        settings = config::to_pretty_json(core.config.copy());
    } catch (const std::exception&) {
        settings.clear();  // an entry all the same, empty
    }
    add("launcher/Config.json", std::move(settings), true);
    // Files of the folders: read outside every lock.
    for (const auto& path : newest(scan_folder(config::data_root() / "logs", scan_launcher_logs), launcher_log_count))
        if (auto log = open_log(path, log_limit, true)) add_log("launcher/" + name_text(path), std::move(*log), false);
    if (auto last = core.launch.lock()->last_session) {
        try {
            add("launcher/last-game.json", last->dump(2), true);
        } catch (const std::exception&) {
            // a summary that cannot be written is left out
        }
    }
    std::string report;
    for (const std::string& line : game::repair_diagnostics(core)) report += (report.empty() ? "" : "\n") + line;
    // The report masks the names itself, under the same rule.
    add("launcher/game-files.txt", std::move(report), true, true);
    const std::filesystem::path root = game_root(core);
    for (const char* name : {"latest.log", "debug.log"}) {
        for (const auto& candidate : {root / "logs" / name, root / "game" / "logs" / name}) {
            std::error_code error;
            if (!std::filesystem::is_regular_file(candidate, error)) continue;
            if (auto log = open_log(candidate, log_limit, true)) add_log(std::string("game/") + name, std::move(*log), true);
            break;
        }
    }
    for (const auto& path : newest(scan_folder(root / "game" / "crash-reports", scan_crash_reports), crash_report_count))
        if (auto log = open_log(path, crash_limit, false)) add_log("game/crash-reports/" + name_text(path), std::move(*log), false);
    for (const auto& folder : {root, root / "game"})
        for (const auto& path : newest_files(folder))
            if (auto log = open_log(path, crash_limit, false)) add_log("game/" + name_text(path), std::move(*log), false);

    // Two files of one name (a JVM crash log in both game folders, a launcher log named like a
    // fixed entry) both go in: the fixed entries keep their names, the others are numbered.
    std::map<std::string, int> taken;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (fixed[i]) taken.emplace(entries[i].name, 1);
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (!fixed[i]) entries[i].name = distinct_name(taken, entries[i].name);
    return entries;
}

namespace {

// An entry masked and deflated ahead of the archive, so entries compress side by side; libzip
// copies data whose source says it is deflated as it is.
struct DeflatedEntry {
    std::string data;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::size_t read = 0;
    bool present = false;
    zip_error_t error{};  // all zero: an initialised error
    DeflatedEntry() = default;
    DeflatedEntry(const DeflatedEntry&) = delete;
    DeflatedEntry& operator=(const DeflatedEntry&) = delete;
    ~DeflatedEntry() { zip_error_fini(&error); }
};

bool deflate_entry(const std::string& text, DeflatedEntry& out) {
    z_stream stream{};
    // Raw deflate at level 6 with zip's own window and memory settings.
    if (deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    int result = Z_STREAM_ERROR;
    out.data.resize_and_overwrite(deflateBound(&stream, static_cast<uLong>(text.size())), [&](char* buffer, std::size_t room) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        stream.avail_in = static_cast<uInt>(text.size());
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = static_cast<uInt>(room);
        result = deflate(&stream, Z_FINISH);
        return static_cast<std::size_t>(stream.total_out);
    });
    deflateEnd(&stream);
    if (result != Z_STREAM_END) return false;
    out.crc = static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(text.data()), text.size()));
    out.size = text.size();
    return true;
}

zip_int64_t deflated_source(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto& entry = *static_cast<DeflatedEntry*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN: entry.read = 0; return 0;
    case ZIP_SOURCE_READ: {
        const std::size_t count = std::min<std::size_t>(length, entry.data.size() - entry.read);
        std::memcpy(data, entry.data.data() + entry.read, count);
        entry.read += count;
        return static_cast<zip_int64_t>(count);
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        stat->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_ENCRYPTION_METHOD;
        stat->size = entry.size;
        stat->comp_size = entry.data.size();
        stat->comp_method = ZIP_CM_DEFLATE;
        stat->crc = entry.crc;
        stat->encryption_method = ZIP_EM_NONE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&entry.error, data, length);
    case ZIP_SOURCE_FREE: return 0;  // the entries outlive the archive
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: zip_error_set(&entry.error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

}  // namespace

std::optional<std::string> write_diagnostics_zip(Core& core, const nlohmann::json& page, const std::filesystem::path& target,
                                                 const SummarySources& sources) {
    const Masking masking{masking_values(*core.accounts.lock()), home_text(config::home_dir()),
                          user_names(config::home_dir())};
    const std::vector<std::string> no_names;
    std::vector<ArchiveEntry> entries = diagnostics_entries(core, page, masking, sources);
    // Entries are masked and deflated side by side: each is megabytes of text and none depends on
    // another.
    std::vector<DeflatedEntry> deflated(entries.size());
    std::atomic<bool> deflate_failed{false};
    {
        std::atomic<std::size_t> next{0};
        const auto work = [&] {
            for (std::size_t i = next++; i < entries.size(); i = next++) {
                const auto mask = [&](std::string& text) {
                    mask_entry_in_place(text, masking.values, masking.home,
                                        entries[i].names_masked ? no_names : masking.names, entry_format(entries[i].name));
                };
                if (entries[i].log) {
                    auto read = read_log_text(*entries[i].log);
                    entries[i].log.reset();
                    if (!read) continue;  // unreadable after all: left out, like a file that cannot be opened
                    // Masked without its marker: a user named "only" or "bytes" leaves the marker as it is.
                    // A marker after the text starts with the line break that ends the text's last line.
                    if (!read->marker.empty() && !read->marker_first) read->text += '\n';
                    mask(read->text);
                    entries[i].text = joined(std::move(*read));
                } else {
                    mask(entries[i].text);
                }
                deflated[i].present = true;
                if (!deflate_entry(entries[i].text, deflated[i])) deflate_failed = true;
                std::string().swap(entries[i].text);
            }
        };
        const std::size_t helpers = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), entries.size());
        std::vector<std::jthread> threads;
        try {
            for (std::size_t i = 1; i < helpers; ++i) threads.emplace_back(work);
        } catch (const std::system_error&) {
            // fewer threads: this one masks the rest
        }
        work();
    }
    if (deflate_failed) return "the entries could not be compressed";

    // The archive is made in memory (its entries are there already), and only then written out:
    // through a scratch file of its own beside the target, so a failed export leaves what was there.
    zip_error_t open_error;
    zip_error_init(&open_error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &open_error);
    zip_t* archive = buffer == nullptr ? nullptr : zip_open_from_source(buffer, ZIP_CREATE | ZIP_TRUNCATE, &open_error);
    if (archive == nullptr) {
        if (buffer != nullptr) zip_source_free(buffer);
        std::string why = zip_error_strerror(&open_error);
        zip_error_fini(&open_error);
        return why;
    }
    zip_error_fini(&open_error);
    // Kept past zip_close, which commits the archive to it.
    zip_source_keep(buffer);
    const std::unique_ptr<zip_source_t, decltype(&zip_source_free)> kept(buffer, zip_source_free);
    const auto failed = [&](zip_error_t* error) -> std::optional<std::string> {
        std::string why = zip_error_strerror(error);
        zip_discard(archive);
        return why;
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!deflated[i].present) continue;
        zip_source_t* source = zip_source_function(archive, deflated_source, &deflated[i]);
        if (source == nullptr) return failed(zip_get_error(archive));
        const zip_int64_t index = zip_file_add(archive, entries[i].name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            return failed(zip_get_error(archive));
        }
        const auto at = static_cast<zip_uint64_t>(index);
        if (zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, zip_uint32_t{0100644} << 16) != 0 ||
            zip_file_set_dostime(archive, at, 0, (0 << 9) | (1 << 5) | 1, 0) != 0)  // 1980-01-01 00:00:00
            return failed(zip_get_error(archive));
    }
    if (zip_close(archive) != 0) return failed(zip_get_error(archive));
    std::string bytes;
    {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_source_stat(buffer, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0 || zip_source_open(buffer) != 0)
            return std::string(zip_error_strerror(zip_source_error(buffer)));
        bytes.resize(static_cast<std::size_t>(stat.size));
        const zip_int64_t got = zip_source_read(buffer, bytes.data(), stat.size);
        zip_source_close(buffer);
        if (got < 0 || static_cast<zip_uint64_t>(got) != stat.size)
            return std::string(zip_error_strerror(zip_source_error(buffer)));
    }

    // "<name>.zip.part" beside the target, or a name of its own when that is taken (a file of the
    // player's, a link): never written over nor through.
    std::filesystem::path wanted = target;
    wanted.replace_extension(".zip.part");
    auto part = fs::create_new_file(wanted, 0644);
    if (!part) return error_text(part.error());
    fs::IoStatus written = write_all(part->file.get(), bytes);
    if (written && ::fsync(part->file.get()) != 0) written = std::unexpected(last_error());
    if (const std::error_code closed = part->file.close(); closed && written) written = std::unexpected(closed);
    if (written) written = fs::replace_with(part->path, target);
    if (!written) {
        static_cast<void>(fs::remove_own_file(part->path));
        return error_text(written.error());
    }
    return std::nullopt;
}

Locked<std::optional<std::filesystem::path>>& last_diagnostics_export() {
    static Locked<std::optional<std::filesystem::path>> last;
    return last;
}

Result<std::optional<std::string>> export_diagnostics_zip(Host& host, Core& core, const nlohmann::json& page,
                                                        const std::string& title) {
    const std::string name = "ZorvLauncher-diagnostics-" + diagnostics_timestamp(std::chrono::system_clock::now()) + ".zip";
    // Left to the toolkit, the dialog would open in the launcher's working folder.
    const auto chosen = host.save_file(title, "ZIP", {"zip"}, name, os::save_dialog_folder());
    if (!chosen) return std::nullopt;
    const std::filesystem::path target(*chosen);
    if (chosen->empty() || !target.is_absolute() || !target.has_filename()) return fail(app_error("diagnostics.failed"));
    if (auto why = write_diagnostics_zip(core, page, target)) return fail(app_error_with_string("diagnostics.failed", std::move(*why)));
    *last_diagnostics_export().lock() = target;
    return text::decode_utf8_lossy(target.string());
}

Status reveal_diagnostics(Host& host) {
    const auto path = last_diagnostics_export().copy();
    std::error_code error;
    if (!path || !std::filesystem::is_regular_file(*path, error)) return fail(app_error("diagnostics.gone"));
    if (auto shown = reveal_in_file_manager(host, *path); !shown)
        return fail(app_error_with_string("diagnostics.gone", std::move(shown.error())));
    return {};
}

}  // namespace zorv::support
