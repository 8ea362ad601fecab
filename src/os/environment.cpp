/*
 * Reads the launcher's environment and prepares the one a child program gets. Single variables
 * pass through env_string, so lists, login names and test overrides share its trimming and its
 * UTF-8 check. current_environment instead copies the raw block, bytes as they are, and
 * clean_appimage_env edits such a copy in place, comparing paths component by component to tell
 * which entries belong to the image. Nothing is cached between calls.
 */
#include "os/environment.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>

#include "text/utf8.hpp"

extern char** environ;

namespace zorv::os {
namespace {

// The parts are views into the string that was split, so that string must outlive this object.
struct PathComponents {
    bool absolute = false;
    std::vector<std::string_view> parts;
};

// Components as a path library sees them: repeated separators and "." in the middle vanish.
PathComponents split_components(std::string_view path) {
    PathComponents out;
    out.absolute = path.starts_with('/');
    std::size_t at = 0;
    bool first = true;
    // A missing "/" is clipped to the path's size, and the step past it then ends the loop.
    // "/a//b/" gives absolute with "a" and "b"; the empty pieces are dropped.
    while (at <= path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string_view part = path.substr(at, end - at);
        const bool leading_dot = first && !out.absolute;  // "./x" keeps its "." like a path library does
        if (!part.empty() && (part != "." || leading_dot)) out.parts.push_back(part);
        if (!part.empty()) first = false;
        at = end + 1;
    }
    return out;
}

// Compares whole components, not characters: "/tmp/app/lib" lies inside "/tmp/app", "/tmp/apple"
// doesn't. The folder itself counts as inside. This works on text alone: links aren't followed and
// ".." isn't resolved.
bool lies_inside(std::string_view entry, const PathComponents& folder) {
    const PathComponents path = split_components(entry);
    if (path.absolute != folder.absolute || path.parts.size() < folder.parts.size()) return false;
    return std::equal(folder.parts.begin(), folder.parts.end(), path.parts.begin());
}

}  // namespace

std::optional<std::string> env_string(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !text::is_valid_utf8(value)) return std::nullopt;
    const std::string_view trimmed = text::trim_whitespace(value);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::vector<std::string> env_list(const char* name, char separator) {
    std::vector<std::string> items;
    if (const auto value = env_string(name))
        for (const auto item : text::split_trimmed(*value, separator)) items.emplace_back(item);
    return items;
}

std::vector<std::string> user_names(const std::filesystem::path& home) {
    std::vector<std::string> names;
    for (const char* variable : {"USERNAME", "USER", "LOGNAME"})
        if (auto name = env_string(variable)) names.push_back(std::move(*name));
    names.push_back(text::decode_utf8_lossy(home.filename().native()));
    // When the first two characters are already the whole name, it is too short to keep. An empty
    // folder name, as from a home of "/", goes here too.
    std::erase_if(names, [](const std::string& name) { return text::take_scalars(name, 2).size() == name.size(); });
    // unique drops only neighbours, so the order must put equal names side by side; comparing by
    // text within one length does that.
    std::ranges::sort(names, [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    const auto repeated = std::ranges::unique(names);
    names.erase(repeated.begin(), repeated.end());
    return names;
}

std::optional<std::string> test_build_override(const char* variable) {
#ifdef ZORV_TEST_BUILD
    // As every other variable: blanks count as unset, and the value is trimmed.
    return env_string(variable);
#else
    (void)variable;
    return std::nullopt;
#endif
}

std::uint64_t test_build_size_limit(std::uint64_t limit) {
    const auto text = test_build_override("ZORV_TEST_SIZE_DIVISOR");
    if (!text) return limit;
    std::uint64_t divisor = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), divisor);
    // The number must fill the whole text: "16" divides, "16x" leaves the limit alone. Refusing 0
    // also keeps the division below valid.
    if (error != std::errc() || end != text->data() + text->size() || divisor < 2) return limit;
    return limit / divisor;
}

Environment current_environment() {
    Environment out;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // The first "=" ends the name, so "A=b=c" becomes "A" and "b=c".
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        out.emplace_back(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return out;
}

void clean_appimage_env(Environment& environment) {
    const auto appdir_entry = std::find_if(environment.begin(), environment.end(), [](const auto& variable) {
        return variable.first == "APPDIR" && text::is_valid_utf8(variable.second);
    });
    if (appdir_entry == environment.end() || appdir_entry->second.empty()) return;
    // A copy, since the loop below moves strings out of `environment` while the components still
    // point into this text.
    const std::string appdir = appdir_entry->second;
    const PathComponents appdir_components = split_components(appdir);

    Environment cleaned;
    cleaned.reserve(environment.size());
    for (auto& [name, value] : environment) {
        if (!text::is_valid_utf8(name) || !text::is_valid_utf8(value)) {
            cleaned.emplace_back(std::move(name), std::move(value));
            continue;
        }
        if (name == "APPDIR" || name == "APPIMAGE" || name == "ARGV0" || name == "OWD") continue;
        // A value that never mentions the folder is passed on untouched, empty entries included.
        if (value.find(appdir) == std::string::npos) {
            cleaned.emplace_back(std::move(name), std::move(value));
            continue;
        }
        std::string kept;
        bool any = false;
        std::size_t at = 0;
        while (at <= value.size()) {
            const std::size_t end = std::min(value.find(':', at), value.size());
            const std::string_view entry = std::string_view(value).substr(at, end - at);
            // With APPDIR "/tmp/m", the value "/tmp/m/lib::/usr/lib:/tmp/mx" becomes
            // "/usr/lib:/tmp/mx".
            if (!entry.empty() && !lies_inside(entry, appdir_components)) {
                if (any) kept += ':';
                kept += entry;
                any = true;
            }
            at = end + 1;
        }
        if (any) cleaned.emplace_back(std::move(name), std::move(kept));
    }
    environment = std::move(cleaned);
}

}  // namespace zorv::os
