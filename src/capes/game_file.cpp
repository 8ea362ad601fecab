/*
 * Reads and rewrites the properties file in which the game looks up each player's cape, and turns
 * cape keys into the file's values and back. Reading goes from file to lines to entries: each raw
 * line is parsed on its own, and its key is compared after its escapes are resolved. A write takes
 * one lock, copies the lines it does not replace from their raw bytes, adds an escaped entry at
 * the end and replaces the file as a whole. The key translation touches neither file nor lock, so
 * callers combine it with the reads and writes themselves.
 */
#include "capes/game_file.hpp"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include "fs/files.hpp"
#include "text/ascii.hpp"
#include "text/utf8.hpp"

namespace zorv::capes {

namespace {

// Far above any real selection file; a bigger one is refused rather than read whole.
constexpr std::uint64_t selection_file_limit = 8u << 20;

// Wears rewrite the whole file; two at once would lose one of them.
std::mutex selection_writes;

bool is_space(char32_t c) { return text::is_whitespace(c); }

// Reads what follows a backslash at `at` (just past it) into `out`.
void unescape_property_char(const std::u32string& line, std::size_t& at, std::string& out) {
    // A backslash that ends the line has nothing to escape and adds nothing.
    if (at >= line.size()) return;
    const char32_t c = line[at++];
    switch (c) {
        case 'f': out += '\f'; return;
        case 'n': out += '\n'; return;
        case 'r': out += '\r'; return;
        case 't': out += '\t'; return;
        case 'u': {
            // Up to four characters, whatever they are; they count only as a hex number.
            const std::size_t end = std::min(line.size(), at + 4);
            // With no character after the "u" there is no number. Four digits reach 0xFFFF at
            // most, so the code cannot overflow: "0041" gives 0x41, the letter A.
            bool hex = end > at;
            std::uint32_t code = 0;
            for (std::size_t i = at; i < end && hex; ++i) {
                const int digit = text::hex_digit_value(line[i]);
                hex = digit >= 0;
                code = code * 16 + static_cast<std::uint32_t>(std::max(digit, 0));
            }
            at = end;
            if (hex && !(code >= 0xD800 && code <= 0xDFFF)) text::append_utf8(out, static_cast<char32_t>(code));
            return;
        }
        default: text::append_utf8(out, c); return;
    }
}

std::u32string scalars_of(std::string_view bytes) {
    // Bad bytes are replaced first, so that next_scalar, which moves `at` on, meets only valid
    // UTF-8.
    const std::string valid = text::decode_utf8_lossy(bytes);
    std::u32string out;
    for (std::size_t at = 0; at < valid.size();) out += text::next_scalar(valid, at);
    return out;
}

// The file's lines as bytes: split at "\n", a "\r" before it dropped, no empty last line.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // "a\r\nb\r" gives "a" and "b\r": a "\r" is part of a line end only with a "\n" after it.
        if (end < text.size() && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace

std::filesystem::path cape_selections_path(const std::filesystem::path& game_root) {
    return game_root / "game" / "zorv" / "cape-selections.properties";
}

std::expected<std::string, std::error_code> read_properties_file(const std::filesystem::path& game_root) {
    auto bytes = fs::read_file_if_present(cape_selections_path(game_root), selection_file_limit);
    if (!bytes) return std::unexpected(bytes.error());
    // A missing file counts as an empty one, so a first wear starts from no lines instead of
    // failing.
    return std::move(*bytes).value_or(std::string());
}

std::optional<std::pair<std::string, std::string>> parse_properties_line(std::string_view bytes) {
    const std::u32string line = scalars_of(bytes);
    std::size_t at = 0;
    while (at < line.size() && is_space(line[at])) ++at;
    if (at == line.size() || line[at] == '#' || line[at] == '!') return std::nullopt;

    std::string key;
    // What ended the key decides what is skipped before the value: "a = b" gives "a" and "b",
    // while "a b=c" gives "a" and "b=c", as the space already ended the key.
    bool ended_at_space = false;
    while (at < line.size()) {
        const char32_t c = line[at];
        if (c == '\\') {
            ++at;
            // An escaped separator joins the key instead of ending it: "a\:b=c" has the key "a:b".
            unescape_property_char(line, at, key);
            continue;
        }
        if (is_space(c)) {
            ended_at_space = true;
            break;
        }
        if (c == ':' || c == '=') break;
        text::append_utf8(key, c);
        ++at;
    }
    if (ended_at_space) {
        while (at < line.size() && is_space(line[at])) ++at;
        // At most one separator is taken after the spaces; a second one belongs to the value.
        if (at < line.size() && (line[at] == ':' || line[at] == '=')) ++at;
    } else if (at < line.size()) {
        ++at;  // the ":" or "="
    }
    while (at < line.size() && is_space(line[at])) ++at;

    std::string value;
    while (at < line.size()) {
        const char32_t c = line[at++];
        if (c == '\\') {
            unescape_property_char(line, at, value);
            continue;
        }
        text::append_utf8(value, c);
    }
    return std::pair{std::move(key), std::move(value)};
}

std::optional<std::string> read_cape_selection(const std::filesystem::path& game_root, std::string_view uuid) {
    const auto text = read_properties_file(game_root);
    if (!text) return std::nullopt;
    const std::string wanted = std::string(uuid) + ".selected";
    for (const std::string_view line : lines_of(*text)) {
        auto entry = parse_properties_line(line);
        if (entry && entry->first == wanted) return std::move(entry->second);
    }
    return std::nullopt;
}

std::string escape_property_value(std::string_view value) {
    std::string out;
    const std::string valid = text::decode_utf8_lossy(value);
    for (std::size_t at = 0; at < valid.size();) {
        const char32_t c = text::next_scalar(valid, at);
        if (c == '!' || c == '#' || c == ':' || c == '=' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            // Characters beyond U+FFFF go out as their UTF-16 halves, as the game's reader expects.
            const auto write_unit = [&out](std::uint32_t unit) {
                char buffer[16];
                std::snprintf(buffer, sizeof buffer, "\\u%04X", unit);
                out += buffer;
            };
            if (c > 0xFFFF) {
                const std::uint32_t rest = static_cast<std::uint32_t>(c) - 0x10000;
                write_unit(0xD800 + (rest >> 10));
                write_unit(0xDC00 + (rest & 0x3FF));
            } else {
                write_unit(static_cast<std::uint32_t>(c));
            }
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::expected<void, std::error_code> write_cape_selection(const std::filesystem::path& game_root,
                                                          std::string_view uuid, std::string_view value) {
    const std::string selected = std::string(uuid) + ".selected";
    const std::string local = std::string(uuid) + ".local.selected";
    std::lock_guard turn(selection_writes);
    const auto text = read_properties_file(game_root);
    // Stopping here leaves the file as it is; going on would write back just the new line.
    if (!text) return std::unexpected(text.error());
    std::string out;
    out.reserve(text->size() + 128);
    for (const std::string_view line : lines_of(*text)) {
        const auto entry = parse_properties_line(line);
        // Blank and comment lines have no entry and are kept.
        if (entry && (entry->first == selected || entry->first == local)) continue;
        out.append(line);
        out += '\n';
    }
    // The key goes out unescaped, so `uuid` must hold no separator, space or backslash.
    out += selected + "=" + escape_property_value(value) + "\n";
    return fs::write_file_atomic(cape_selections_path(game_root), out);
}

std::string game_selection_value(std::string_view key) {
    // Only the first colon splits, so the rest may hold more of them. A kind not listed here, such
    // as "builtin", passes through whole.
    if (const auto colon = key.find(':'); colon != std::string_view::npos) {
        const std::string_view kind = key.substr(0, colon), rest = key.substr(colon + 1);
        if (kind == "official") return "owned-official:" + std::string(rest);
        if (kind == "custom") return "library:" + std::string(rest);
    }
    if (key == "follow") return "official";
    return std::string(key);
}

std::string selection_to_key(const std::optional<std::string>& value, const OfficialCapes* official) {
    if (value && value->starts_with("builtin:")) return *value;
    if (value && official && value->starts_with("owned-official:")) {
        std::string out = *value;
        constexpr std::string_view from = "owned-official:", to = "official:";
        // Searching on from behind the text just put in keeps the loop from looking at its own
        // output.
        for (auto at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size()))
            out.replace(at, from.size(), to);
        return out;
    }
    // Built-in capes were settled above without the list; for any other value, no list means
    // "none".
    if ((value && *value == "none") || !official) return "none";
    // What is left goes by the account: its active cape, or "follow" when it has none.
    if (official->active_cape_id) return "official:" + *official->active_cape_id;
    return "follow";
}

}  // namespace zorv::capes
