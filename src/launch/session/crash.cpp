/*
 * Collects what a crashed game left behind and names a cause for it. Two finders pick the newest
 * matching files, build_crash_text joins their text with the game's last output, and
 * classify_crash searches the result against an ordered table of known failure texts before
 * walking its lines for one to show. No step keeps state for the next, so the paths and the text
 * have to be passed along in that order.
 */
#include "launch/session/crash.hpp"

#include <unistd.h>
#include <cerrno>

#include <algorithm>
#include <array>
#include <cstdio>
#include <initializer_list>
#include <system_error>
#include <vector>

#include "fs/files.hpp"
#include "text/utf8.hpp"

namespace zorv::launch {
namespace {

// The search texts decide whether the group applies to the crash text as a whole; the detail texts
// then pick the line to show. The views point at string literals, which is why a verdict's cause
// may outlive the text it was found in.
struct CauseGroup {
    std::string_view cause;
    std::vector<std::string_view> search;
    std::vector<std::string_view> detail;
};

// The order of the groups is their priority, since classify_crash stops at the first that matches:
// a text with both "Invalid maximum heap size" and "OutOfMemoryError" is memoryTooHigh. Matching
// is by plain, case-sensitive substring.
const std::vector<CauseGroup>& cause_groups() {
    static const std::vector<CauseGroup> groups = [] {
        const std::vector<std::string_view> graphics = {
            "Pixel format not accelerated", "No OpenGL context", "OpenGLException", "LWJGLException",
            "Could not create context",     "[atio6axx",         "[atioglxx",       "[nvoglv",
            "[ig9icd",                      "[ig7icd",           "[ig8icd",         "[ig75icd",
            "[ig4icd",                      "[igxelpicd",        "[amdxc"};
        const std::vector<std::string_view> corrupt = {
            "ClassNotFoundException", "NoClassDefFoundError", "ZipException",         "invalid LOC header",
            "zip END header",         "ClassFormatError",     "NoSuchMethodError",    "NoSuchFieldError",
            "MixinApplyError",        "MixinTransformerError", "UnsatisfiedLinkError", "Could not find or load main class"};
        // The detail list of memoryTooHigh leaves out "Error occurred during initialization of
        // VM", so that general line doesn't get shown in place of the one that gives the reason.
        return std::vector<CauseGroup>{
            {"memoryTooHigh",
             {"Could not reserve enough space", "Invalid maximum heap size", "Invalid initial heap size",
              "Error occurred during initialization of VM", "The specified size exceeds the maximum representable size"},
             {"Could not reserve", "Invalid maximum heap", "Invalid initial heap", "exceeds the maximum"}},
            {"outOfMemory",
             {"OutOfMemoryError", "Java heap space", "GC overhead limit exceeded", "Out of Memory Error",
              "Native memory allocation (malloc) failed"},
             {"OutOfMemoryError", "Out of Memory", "Native memory allocation"}},
            {"graphics", graphics, graphics},
            {"corruptFiles", corrupt, corrupt},
            {"javaBroken",
             {"java.lang.UnsupportedClassVersionError", "Error: A JNI error has occurred", "Unable to locate a Java Runtime"},
             {"Exception", "Error"}},
        };
    }();
    return groups;
}

bool contains_any(std::string_view text, const std::vector<std::string_view>& parts) {
    return std::ranges::any_of(parts, [&](std::string_view part) { return text.find(part) != std::string_view::npos; });
}

// The first bytes of a file as text; nothing when it can't be opened, what was read when a read fails.
std::string read_head(const std::filesystem::path& path) {
    std::string bytes(crash_file_bytes, '\0');
    const auto file = fs::open_regular_file(path);
    if (!file) return {};
    std::size_t got = 0;
    // A read may return fewer bytes than asked for, so this goes on until the buffer is full, the
    // file ends or a read fails. An interrupted read is simply repeated.
    while (got < bytes.size()) {
        const ssize_t read = ::read(file->get(), bytes.data() + got, bytes.size() - got);
        if (read < 0 && errno == EINTR) continue;
        if (read <= 0) break;
        got += static_cast<std::size_t>(read);
    }
    bytes.resize(got);
    // The byte limit can fall inside a multi-byte character, hence the lossy decoding.
    return text::decode_utf8_lossy(bytes);
}

std::optional<std::filesystem::path> newest_matching(const std::filesystem::path& folder,
                                                     std::chrono::system_clock::time_point since,
                                                     std::string_view prefix, std::string_view suffix) {
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    if (error) return std::nullopt;
    std::optional<std::filesystem::path> newest;
    std::filesystem::file_time_type newest_time{};
    // File times have their own clock and epoch, so the limit is converted once before it is
    // compared with them.
    const auto since_file = std::chrono::file_clock::from_sys(since);
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) break;
        const std::string name = text::decode_utf8_lossy(it->path().filename().native());
        // The length test keeps prefix and suffix from sharing characters: "aba" starts with "ab"
        // and ends with "ba" but is too short to hold both.
        if (!name.starts_with(prefix) || !name.ends_with(suffix) || name.size() < prefix.size() + suffix.size())
            continue;
        std::error_code time_error;
        const auto time = it->last_write_time(time_error);
        // A file whose time can't be read, such as one deleted during the scan, is passed over
        // without ending the search.
        if (time_error || time < since_file) continue;
        // Among equal times the one listed later wins.
        if (!newest || time >= newest_time) {
            newest = folder / it->path().filename();
            newest_time = time;
        }
    }
    return newest;
}

// "Compilation events (20 events):", "Events (250 events):" and the like: the runtime's own
// record of what it did lately, down to the exceptions it threw and caught on its own.
bool starts_event_list(std::string_view line) {
    if (!line.ends_with(" events):")) return false;
    const std::size_t open = line.rfind('(');
    if (open == std::string_view::npos || open == 0) return false;
    // For "Events (250 events):" the bracket is at 7 and the line has 20 characters, so 20 - 7 - 1
    // - 9 = 3 characters remain: "250". The suffix holds no "(", so the bracket lies before it and
    // the subtraction can't wrap.
    const std::string_view count = line.substr(open + 1, line.size() - open - 1 - std::string_view(" events):").size());
    return !count.empty() && std::ranges::all_of(count, [](char c) { return c >= '0' && c <= '9'; });
}

// An option such as -XX:+HeapDumpOnOutOfMemoryError contains a search text of the outOfMemory
// group, so an echoed command line would name a cause by itself.
bool is_command_line_echo(std::string_view line) {
    for (std::string_view key : {"jvm_args:", "java_command:", "Command Line:"})
        if (line.starts_with(key)) return true;
    return false;
}

}  // namespace

std::optional<std::filesystem::path> newest_crash_report(const std::filesystem::path& folder,
                                                         std::chrono::system_clock::time_point since) {
    return newest_matching(folder, since, "crash-", ".txt");
}

std::optional<std::filesystem::path> newest_jvm_crash_log(const std::filesystem::path& folder,
                                                          std::chrono::system_clock::time_point since) {
    return newest_matching(folder, since, "hs_err_pid", ".log");
}

std::string jvm_log_evidence(std::string_view log) {
    std::string out;
    out.reserve(log.size());
    bool in_event_list = false;
    while (!log.empty()) {
        const std::size_t end = log.find('\n');
        const std::string_view line = log.substr(0, end);
        // The tests look at the line without its "\r", while the untouched line is what gets
        // copied, so kept lines retain their endings.
        std::string_view bare = line;
        if (!bare.empty() && bare.back() == '\r') bare.remove_suffix(1);
        if (in_event_list) {
            // An empty line closes the list and is dropped with it. If none follows, as when the
            // byte limit cut the log inside a list, everything to the end is left out.
            if (bare.empty()) in_event_list = false;
        } else if (starts_event_list(bare)) {
            in_event_list = true;
        } else if (!is_command_line_echo(bare)) {
            out.append(line);
            if (end != std::string_view::npos) out += '\n';
        }
        if (end == std::string_view::npos) break;
        log.remove_prefix(end + 1);
    }
    return out;
}

std::string build_crash_text(const std::optional<std::filesystem::path>& report,
                             const std::optional<std::filesystem::path>& jvm_log,
                             std::span<const std::string> log_lines) {
    std::string out;
    if (report) {
        out += read_head(*report);
        out += '\n';
    }
    if (jvm_log) {
        // The byte limit applies before the filter, so event lists that are dropped here still use
        // up part of it.
        out += jvm_log_evidence(read_head(*jvm_log));
        out += '\n';
    }
    std::vector<std::string_view> game_lines;
    for (const std::string& line : log_lines)
        if (line.starts_with("OUT ") || line.starts_with("ERR ")) game_lines.push_back(line);
    // With 450 game lines and a limit of 400 this starts at 50. The comparison comes first because
    // the unsigned subtraction would wrap for a shorter log.
    const std::size_t first = game_lines.size() > crash_log_lines ? game_lines.size() - crash_log_lines : 0;
    for (std::size_t i = first; i < game_lines.size(); ++i) {
        if (i > first) out += '\n';
        out.append(game_lines[i]);
    }
    return out;
}

std::string clean_crash_line(std::string_view line) {
    std::string_view rest = text::trim_whitespace(line);
    while (rest.starts_with("ERR ")) rest.remove_prefix(4);
    while (rest.starts_with("OUT ")) rest.remove_prefix(4);
    return std::string(text::trim_whitespace(rest));
}

// The cause comes from the whole text, the detail from a second pass over its lines. The two may
// therefore come from different places, and a cause can be returned without a detail.
CrashVerdict classify_crash(std::string_view crash_text) {
    static const std::vector<std::string_view> fallback_detail = {"Exception", "Error"};
    static const std::vector<std::string_view> any_failure = {"Exception", "Error:"};
    std::string_view cause = "unknown";
    const std::vector<std::string_view>* detail_texts = &fallback_detail;
    for (const CauseGroup& group : cause_groups())
        if (contains_any(crash_text, group.search)) {
            cause = group.cause;
            detail_texts = &group.detail;
            break;
        }

    std::optional<std::string> first_failure;
    std::string_view rest = crash_text;
    while (true) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string clean = clean_crash_line(line);
        // The first matching line from the top wins. As build_crash_text puts the crash report
        // first, its lines are preferred to those of the error log and the game's output.
        if (contains_any(clean, *detail_texts)) return {cause, std::move(clean)};
        // This fallback matters when a group's detail texts are narrower than its search texts. If
        // "GC overhead limit exceeded" alone gave outOfMemory, no line may match the detail list,
        // and the first line with "Exception" or "Error:" is shown instead.
        if (!first_failure && contains_any(clean, any_failure)) first_failure = std::move(clean);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return {cause, std::move(first_failure)};
}

}  // namespace zorv::launch
