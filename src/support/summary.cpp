// "summary.txt": what a support person reads first.

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "accounts/accounts.hpp"
#include "base/version.hpp"
#include "config/roots.hpp"
#include "core/core.hpp"
#include "fs/files.hpp"
#include "game/manifest/manifest.hpp"
#include "os/environment.hpp"
#include "support/diagnostics.hpp"
#include "support/machine.hpp"
#include "text/date.hpp"

namespace zorv::support {
namespace {

// Bound for the two small system files read here, os-release and the kernel release.
constexpr std::uint64_t small_file_limit = 64 * 1024;
constexpr double gibibyte = 1073741824.0;
constexpr std::size_t max_page_entries = 24;

// GiB with one decimal and " GB".
std::string gigabytes(std::uint64_t bytes) {
    // Even the largest 64-bit size, "17179869184.0 GB", takes 16 characters, so nothing is cut
    // off.
    char text[48];
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / gibibyte);
    return text;
}

std::string two_digits(std::int64_t value) { return (value < 10 ? "0" : "") + std::to_string(value); }

// A failed read and a file that can't be used look the same to the callers, which put their own
// substitute: "linux" for the system name, an empty text for the kernel.
std::optional<std::string> read_small(const std::filesystem::path& path) {
    auto text = fs::read_file_limited(path, small_file_limit);
    if (!text) return std::nullopt;
    return std::move(*text);
}

// The kernel release text may end in a newline, which would split the System line in two. A text
// of blanks alone gives an empty string.
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    // For " 6.1\n", first is 1 and last is 3, so three characters are kept: "6.1".
    return std::string(text.substr(first, last - first + 1));
}

std::string os_name(const std::filesystem::path& os_release) {
    const auto text = read_small(os_release);
    if (!text) return "linux";
    // A view into text, as is each line cut from it; the result is therefore copied into a string
    // before it is returned.
    std::string_view rest = *text;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // Without a further newline the rest must be emptied by hand: npos + 1 wraps to 0, and
        // substr(0) would start the same line again without end.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.starts_with("PRETTY_NAME=")) continue;
        // 12 is the length of "PRETTY_NAME=".
        line.remove_prefix(12);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The size test keeps a lone quote from counting as both the opening and the closing one.
        // Single quotes and backslashes stay as they are.
        if (line.size() >= 2 && line.front() == '"' && line.back() == '"') line = line.substr(1, line.size() - 2);
        return std::string(line);
    }
    return "linux";
}

using Masked = std::function<std::string(std::string_view)>;

// Builds for example "System: Debian (kernel 6.1, wayland, GNOME, AppImage)". Texts taken from the
// machine go through value, the mask; the fixed words around them don't.
std::string system_line(const SummarySources& sources, const Masked& value) {
    const auto env = [&](const char* name) { return sources.env ? sources.env(name) : os::env_string(name); };
    std::string session;
    // Without XDG_SESSION_TYPE the presence of WAYLAND_DISPLAY decides, so a session with neither
    // variable is reported as x11.
    if (auto type = env("XDG_SESSION_TYPE"))
        session = *type;
    else
        session = env("WAYLAND_DISPLAY") ? "wayland" : "x11";
    std::string line = "System: " + value(os_name(sources.os_release)) + " (kernel " +
                       value(trimmed(read_small(sources.kernel_release).value_or(""))) + ", " + value(session);
    if (auto desktop = env("XDG_CURRENT_DESKTOP"); desktop && !desktop->empty()) line += ", " + value(*desktop);
    // The summary tells that the program runs as an AppImage but leaves its path out.
    if (auto image = env("APPIMAGE"); image && !image->empty()) line += ", AppImage";
    return line + ")";
}

// The length of the UTF-8 sequence a lead byte starts (1 for a stray byte, so the walk goes on).
std::size_t sequence_length(unsigned char lead) {
    // Tested from the highest range down. Continuation bytes, 0x80 to 0xBF, fall through to 1 like
    // ASCII.
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Drops control characters and keeps at most 200 characters, counted as UTF-8 sequences rather
// than bytes. Dropped ones don't use up the limit. Since line breaks go too, "a\nb" becomes "ab"
// and a page value can't start a summary line of its own.
std::string cleaned_value(std::string_view value) {
    std::string out;
    std::size_t kept = 0;
    for (std::size_t at = 0; at < value.size() && kept < 200;) {
        const auto lead = static_cast<unsigned char>(value[at]);
        // A sequence cut off by the end of the text is shortened to the bytes that are there, so
        // substr and the step below stay in range.
        const std::size_t length = std::min(sequence_length(lead), value.size() - at);
        bool keep = lead >= 0x20 && lead != 0x7F;
        // The length test also guarantees that the second byte exists.
        if (length == 2 && lead == 0xC2) {
            const auto second = static_cast<unsigned char>(value[at + 1]);
            keep = second > 0x9F;  // U+0080 to U+009F are control characters
        }
        if (keep) {
            out.append(value.substr(at, length));
            ++kept;
        }
        at += length;
    }
    return out;
}

// An unknown total is shown as "?", but it is still handed to recommended_gb, which takes the
// optional itself.
std::string memory_line(std::optional<std::uint64_t> total, std::int64_t chosen) {
    const std::string in_all = total ? gigabytes(*total) : "?";
    return "Memory: " + in_all + " in all, recommended for the game " + std::to_string(recommended_gb(total)) +
           " GB, chosen " + std::to_string(chosen) + " GB";
}

// A field that is missing or of the wrong type falls back on its own without spoiling the others.
// With seconds 42, code 1 and no crash the line reads "Last game: 42 s, exit code Some(1), crash
// None".
std::string last_game_line(const nlohmann::ordered_json& summary, const Masked& value) {
    std::string seconds = "0";
    if (auto found = summary.find("seconds"); found != summary.end() && found->is_number()) seconds = found->dump();
    std::string code = "None";
    if (auto found = summary.find("code"); found != summary.end() && found->is_number_integer())
        code = "Some(" + found->dump() + ")";
    std::string crash = "None";
    if (auto found = summary.find("crash"); found != summary.end() && found->is_object()) {
        // Masked before it is quoted: quoting escapes a name with a quote or a backslash past the mask.
        const auto cause = found->find("cause");
        // A crash object without a text as its cause still counts as a crash and gives Some("").
        const std::string shown =
            cause != found->end() && cause->is_string() ? value(cause->get_ref<const std::string&>()) : "";
        // The replace handler puts U+FFFD for invalid UTF-8; the default handler would throw and
        // lose the whole summary.
        crash = "Some(" + nlohmann::json(shown).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
    }
    return "Last game: " + seconds + " s, exit code " + code + ", crash " + crash;
}

}  // namespace

// Gives UTC as YYYYMMDD-HHMM. For 90061 seconds after the epoch, days is 1 and of_day is 3661,
// which gives "19700102-0101". A clock before 1970 is raised to 0, so the division and the
// remainder never see a negative number.
std::string diagnostics_timestamp(std::chrono::system_clock::time_point now) {
    const auto seconds = std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
    const std::int64_t days = seconds / 86400;
    const std::int64_t of_day = seconds % 86400;
    const auto date = text::civil_from_days(days);
    std::string year = std::to_string(date.year);
    if (year.size() < 4) year.insert(0, 4 - year.size(), '0');
    return year + two_digits(date.month) + two_digits(date.day) + "-" + two_digits(of_day / 3600) +
           two_digits((of_day / 60) % 60);
}

// Gives none for null, arrays and objects, which have no one-line form. The key "user-agent" with
// the value true becomes "  useragent: true".
std::optional<std::string> page_entry_line(std::string_view key, const nlohmann::json& value) {
    std::string text;
    if (value.is_boolean())
        text = value.get<bool>() ? "true" : "false";
    else if (value.is_number())
        text = value.dump();
    else if (value.is_string())
        text = value.get<std::string>();
    else
        return std::nullopt;
    std::string clean_key;
    for (char c : key) {
        // The limit counts kept characters, so dropped ones don't shorten the key.
        if (clean_key.size() == 32) break;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) clean_key += c;
    }
    return "  " + clean_key + ": " + cleaned_value(text);
}

std::string diagnostics_summary(Core& core, const nlohmann::json& page, const SummarySources& sources,
                                const Masked& shown) {
    // Lets callers pass an empty function, in which case texts go in unmasked. It refers to shown,
    // so it must not outlive this call.
    const Masked value = [&shown](std::string_view text) { return shown ? shown(text) : std::string(text); };
    // One lock at a time, each released before the next.
    const config::Config settings = core.config.copy();
    const std::filesystem::path root = config::game_root_for(settings);
    const auto total = total_memory_bytes(sources.meminfo);
    std::size_t account_count = 0;
    std::vector<std::string> kinds;
    std::string current = "none";
    {
        // The block ends the accounts lock before the manifest is loaded. Count and kinds are
        // copied out, so no pointer into the store is used afterwards.
        const auto store = core.accounts.lock();
        account_count = store->accounts.size();
        for (const accounts::Account& account : store->accounts) kinds.emplace_back(accounts::kind_text(account.kind));
        if (const accounts::Account* chosen = store->current()) current = accounts::kind_text(chosen->kind);
    }
    const auto manifest = game::load_installed_manifest(root);

    std::vector<std::string> lines;
    lines.push_back("Zorv Launcher " + std::string(LAUNCHER_VERSION) + " (linux-x64)");
    lines.push_back("Made (UTC): " + diagnostics_timestamp(sources.now ? sources.now() : std::chrono::system_clock::now()));
    lines.push_back(system_line(sources, value));
    std::string engine = sources.web_engine ? sources.web_engine() : web_engine_version();
    lines.push_back("WebView2: " + (engine.empty() ? std::string("?") : value(engine)));
    lines.push_back(memory_line(total, settings.memoryGb));
    lines.push_back("Game folder: " + value(root.string()));
    const auto free = fs::free_space(root);
    lines.push_back("Free space there: " + (free ? gigabytes(*free) : std::string("?")));
    if (manifest)
        lines.push_back("Installed game: " + value(manifest->version.value_or("?")) + " (" +
                        value(manifest->channel.value_or("?")) + "), " + std::to_string(manifest->files.size()) + " files");
    else
        lines.push_back("Installed game: nothing installed yet");
    std::string kind_list;
    for (const std::string& kind : kinds) kind_list += (kind_list.empty() ? "" : ", ") + kind;
    lines.push_back("Accounts: " + std::to_string(account_count) + " [" + kind_list + "], current " + current);
    // Fullscreen wins over a stored size, and a width of 0 or less stands for no chosen size.
    if (settings.fullscreen)
        lines.push_back("Game window: fullscreen");
    else if (settings.windowWidth > 0)
        lines.push_back("Game window: " + std::to_string(settings.windowWidth) + "x" + std::to_string(settings.windowHeight));
    else
        lines.push_back("Game window: the game's own size");
    lines.push_back("Extra Java options: " + (settings.jvmArgs.empty() ? std::string("none") : value(settings.jvmArgs)));
    lines.push_back("Page:");
    if (page.is_object()) {
        std::size_t looked = 0;
        for (const auto& entry : page.items()) {  // a std::map: keys in byte order
            // Entries looked at are counted, not lines written: a skipped object or array uses up
            // one of the 24 places too.
            if (looked++ == max_page_entries) break;
            auto line = page_entry_line(entry.key(), entry.value());
            if (!line) continue;
            // The key holds letters and digits only, so the first ": " ends it; the key stays.
            const std::size_t after_key = line->find(": ") + 2;
            lines.push_back(line->substr(0, after_key) + value(std::string_view(*line).substr(after_key)));
        }
    }
    // The launch lock is needed while last_session is read into last; the line is built from last.
    if (auto last = core.launch.lock()->last_session) lines.push_back(last_game_line(*last, value));

    std::string out;
    // Newlines go between lines, so the text doesn't end with one.
    for (const std::string& line : lines) out += (out.empty() ? "" : "\n") + line;
    return out;
}

}  // namespace zorv::support
