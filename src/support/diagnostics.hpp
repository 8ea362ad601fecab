#pragma once

// The diagnostics archive for support requests: a summary of the machine and the launcher, the
// settings, recent logs, the last game and the game's own crash files, every entry masked.

#include <chrono>
#include <cstdint>
#include <dirent.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/file_descriptor.hpp"
#include "base/locked.hpp"

namespace zorv {
struct Core;
class Host;
}  // namespace zorv

namespace zorv::accounts {
struct AccountStore;
}

namespace zorv::support {

// Where the summary reads the machine's facts; tests point them at their own files and values.
struct SummarySources {
    std::filesystem::path os_release = "/etc/os-release";
    std::filesystem::path kernel_release = "/proc/sys/kernel/osrelease";
    std::filesystem::path meminfo = "/proc/meminfo";
    std::function<std::optional<std::string>(const char*)> env;  // default: os::env_string
    std::function<std::string()> web_engine;                     // default: web_engine_version
    std::function<std::chrono::system_clock::time_point()> now;  // default: the system clock
};

// YYYYMMDD-HHMM of the time in UTC (times before 1970 count as 1970).
[[nodiscard]] std::string diagnostics_timestamp(std::chrono::system_clock::time_point now);

// One "  key: value" line of a page fact; none for a value that is not a bool, number or text.
[[nodiscard]] std::optional<std::string> page_entry_line(std::string_view key, const nlohmann::json& value);

// "summary.txt": the lines joined with "\n", no line break after the last. Each value it shows (a
// path, a version, the Java options, a page fact) passes through `shown`, when given, so that what
// masks the user's names never reaches the summary's own words.
[[nodiscard]] std::string diagnostics_summary(Core& core, const nlohmann::json& page, const SummarySources& sources = {},
                                              const std::function<std::string(std::string_view)>& shown = {});

// Java options whose property name speaks of a password, token or secret ("-Ddb.password=…")
// get "***" for their value; the rest of the text stays as it is.
[[nodiscard]] std::string mask_java_secrets(std::string_view text);

// ---- The archive's parts ----------------------------------------------------------------------

inline constexpr std::size_t log_limit = 2 * 1024 * 1024;
inline constexpr std::size_t crash_limit = 512 * 1024;

// The file's last (tail) or first N bytes as text, with a marker line when it was longer; none
// when it cannot be read.
[[nodiscard]] std::optional<std::string> read_log_limited(const std::filesystem::path& path, std::uint64_t limit, bool tail);

struct DatedFile {
    std::int64_t seconds = 0;  // modification time
    long nanoseconds = 0;
    std::filesystem::path path;
};
// The matching regular files of an open folder listing (links are not followed), in listing order.
[[nodiscard]] std::vector<DatedFile> scan_launcher_logs(const std::filesystem::path& folder, DIR* listing);
[[nodiscard]] std::vector<DatedFile> scan_crash_reports(const std::filesystem::path& folder, DIR* listing);
[[nodiscard]] std::vector<DatedFile> scan_jvm_crash_logs(const std::filesystem::path& folder, DIR* listing);
// Newest first (equal times keep the listing order), at most `count`.
[[nodiscard]] std::vector<std::filesystem::path> newest(std::vector<DatedFile> files, std::size_t count);
// Up to 3 JVM crash logs of the folder, newest first.
[[nodiscard]] std::vector<std::filesystem::path> newest_files(const std::filesystem::path& folder);

// Every stored token longer than 7 bytes, longest first.
[[nodiscard]] std::vector<std::string> masking_values(const accounts::AccountStore& store);
// The home folder as masked text; none when it is 3 bytes or shorter.
[[nodiscard]] std::optional<std::string> home_text(const std::filesystem::path& home);
// Occurrences of the home text (ASCII case ignored when it is ASCII) become "%USERPROFILE%".
[[nodiscard]] std::string redact_home(std::string_view text, std::string_view home);
// The texts that name the user (os::user_names) that can stand as a word.
[[nodiscard]] std::vector<std::string> user_names(const std::filesystem::path& home);

// How an entry's text is built: plain text, or JSON whose keys and literals must stay as they are.
enum class EntryFormat { text, json };
[[nodiscard]] EntryFormat entry_format(std::string_view entry_name);

// What the entries are masked with.
struct Masking {
    std::vector<std::string> values;  // masking_values
    std::optional<std::string> home;  // home_text
    std::vector<std::string> names;   // user_names
};

// An entry's text with secrets, tokens, the home folder and the user's names masked; a name only
// where it stands as a whole word ("%USERNAME%"), in JSON only inside string values, as it is
// written there (escaped).
[[nodiscard]] std::string mask_entry(std::string_view text, const std::vector<std::string>& values,
                                     const std::optional<std::string>& home,
                                     const std::vector<std::string>& names = {},
                                     EntryFormat format = EntryFormat::text);

// A log opened while the entries are listed and read when its entry is written, so large files
// are read side by side and never all at once.
struct OpenLog {
    FileDescriptor file;
    std::uint64_t limit = 0;
    bool tail = false;
};
// The open file's last (tail) or first `limit` bytes as text, with the marker line; none when it
// cannot be read.
[[nodiscard]] std::optional<std::string> read_open_log(const OpenLog& log);

struct ArchiveEntry {
    std::string name;
    std::string text;
    std::optional<OpenLog> log;  // when set, the text is still to be read from it
    bool names_masked = false;   // built with the names masked in its values: its own words stay
};
// The entries of the archive, in their order, before masking; the logs among them opened, not yet read. An entry name that is already taken
// gets " (2)", " (3)" … before its extension, so two files of one name both go in.
[[nodiscard]] std::vector<ArchiveEntry> diagnostics_entries(Core& core, const nlohmann::json& page, const Masking& masking,
                                                            const SummarySources& sources = {});
// Writes the masked archive to the target through a temporary file beside it; the error's text.
[[nodiscard]] std::optional<std::string> write_diagnostics_zip(Core& core, const nlohmann::json& page,
                                                               const std::filesystem::path& target,
                                                               const SummarySources& sources = {});

// The last archive saved in this run.
[[nodiscard]] Locked<std::optional<std::filesystem::path>>& last_diagnostics_export();

// "export_diagnostics": asks where to save (in a dialog whose window title is `title`), writes the
// archive, remembers it. The saved path, or none when the dialog was cancelled; "diagnostics.failed"
// otherwise.
[[nodiscard]] Result<std::optional<std::string>> export_diagnostics_zip(Host& host, Core& core, const nlohmann::json& page,
                                                                        const std::string& title);
// "reveal_diagnostics": shows the last saved archive in the file manager; "diagnostics.gone".
[[nodiscard]] Status reveal_diagnostics(Host& host);

}  // namespace zorv::support
