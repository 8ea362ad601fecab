// Writing the chosen pack into the game's options.txt: only its two pack lines change.

#include <cstdio>

#include "base/try.hpp"
#include "fs/files.hpp"
#include "fs/store.hpp"
#include "packs/internal.hpp"
#include "packs/packs.hpp"
#include "text/json_reader.hpp"

namespace zorv::packs {
namespace {

// Makes one pack, or none, the game's enabled resource pack by rewriting options.txt.
// use_resource_pack first proves that the pack opens and has a readable pack.mcmeta, so a refused
// choice leaves the file untouched. It then reads, changes and atomically writes the file under
// the lock from lock_options_file, and builds the new list once that lock is released.
// json_string_list makes the values, taking names apart with next_scalar and escaping through
// append_unit.
constexpr std::uint64_t max_options_bytes = 16 << 20;

// Writes one UTF-16 unit as a backslash, "u" and four hex digits. The mask keeps it to four
// digits, so with the closing NUL it takes 7 of the 8 bytes.
void append_unit(std::string& out, unsigned unit) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", unit & 0xFFFF);
    out += escape;
}

}  // namespace

Result<std::filesystem::path> pack_dir_entry(const std::filesystem::path& game, std::string_view name) {
    // A NUL would cut the path short in the system call; a separator would leave the folder.
    if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
        return fail(app_error("packs.gone"));
    // Built only after the name check, so the result is a direct child of resourcepacks.
    auto path = game / "resourcepacks" / std::string(name);
    std::error_code error;
    // Follows links, so a link whose target is missing counts as gone; an error while looking
    // gives the same answer.
    if (!std::filesystem::exists(path, error)) return fail(app_error("packs.gone"));
    return path;
}

// `at` must be below text.size(). The leading byte sets the length, and each following byte adds
// six bits: C3 A9 gives 0x03, then 0x03 << 6 | 0x29 = 0xE9.
char32_t next_scalar(std::string_view text, std::size_t& at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    const int length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    // A stray continuation byte or a sequence cut off by the end of the text uses up one byte, so
    // the caller's loop still moves on.
    if (length == 0 || at + static_cast<std::size_t>(length) > text.size()) {
        ++at;
        return 0xFFFD;
    }
    // The shift leaves just the payload bits of the leading byte: 0x1F for two bytes, 0x0F for
    // three, 0x07 for four.
    char32_t value = length == 1 ? byte : byte & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]);
        if ((next & 0xC0) != 0x80) {
            // Skips the leading byte alone; the byte that broke the sequence is read again as a
            // possible start.
            ++at;
            return 0xFFFD;
        }
        value = (value << 6) | (next & 0x3F);
    }
    at += static_cast<std::size_t>(length);
    return value;
}

std::string json_string_list(const std::vector<std::string>& names) {
    std::string out = "[";
    for (std::size_t n = 0; n < names.size(); ++n) {
        if (n > 0) out += ',';
        out += '"';
        const std::string_view name = names[n];
        // No step in the loop header, because next_scalar moves `at` itself.
        for (std::size_t at = 0; at < name.size();) {
            const char32_t c = next_scalar(name, at);
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                default:
                    if (c < 0x20) {
                        append_unit(out, c);
                    } else if (c <= 0x7F) {
                        out += static_cast<char>(c);
                    } else if (c <= 0xFFFF) {
                        append_unit(out, c);
                    } else {
                        const char32_t v = c - 0x10000;
                        append_unit(out, 0xD800 + (v >> 10));
                        append_unit(out, 0xDC00 + (v & 0x3FF));
                    }
            }
        }
        out += '"';
    }
    return out + "]";
}

std::string options_line(std::string_view key, std::string_view value) { return std::string(key) + std::string(value); }

// Without a pack both lists stay empty and both lines are written as "[]", which turns off the
// packs enabled before.
Result<std::vector<PackEntry>> use_resource_pack(const std::filesystem::path& game, const std::optional<std::string>& pack) {
    std::vector<std::string> enabled;
    std::vector<std::string> incompatible;
    if (pack) {
        const auto path = ZORV_TRY(pack_dir_entry(game, *pack));
        const auto opened = open_pack(path);
        if (!opened) return fail(app_error("packs.unreadable"));
        const auto mcmeta = opened->read("pack.mcmeta", max_mcmeta_bytes);
        if (!mcmeta) return fail(app_error("packs.unreadable"));
        enabled = {*pack};
        // A pack whose pack_format is anything but 1, or can't be read, is named in both lines.
        if (pack_format(text::parse_json_strict(strip_utf8_bom(*mcmeta)).value_or(nullptr)) != std::optional<std::uint64_t>(1)) incompatible = {*pack};
    }
    const auto file = game / "options.txt";
    {
        const auto lock = lock_options_file(file);
        auto bytes = fs::read_file_if_present(file, max_options_bytes);
        if (!bytes) return fail(fs::store_error("packs.saveFailed", file, bytes.error()));
        // A missing file counts as empty text, so the result is a new file holding just the two
        // pack lines.
        const std::string old = std::move(*bytes).value_or(std::string());
        const OptionsLines read = read_options_lines(old);
        // One line end is used for the whole output, so a file with mixed line ends comes out
        // uniform.
        const std::string separator = read.crlf ? "\r\n" : "\n";
        const std::string resource_line = options_line("resourcePacks:", json_string_list(enabled));
        const std::string incompatible_line = options_line("incompatibleResourcePacks:", json_string_list(incompatible));
        bool resource_done = false;
        bool incompatible_done = false;
        std::string out;
        out.reserve(old.size() + 256);
        const auto put = [&](std::string_view line) {
            out += line;
            out += separator;
        };
        for (const std::string& line : read.lines) {
            // The line "incompatibleResourcePacks:" does not start with this key, so the order of
            // the two tests doesn't matter. Lines are replaced in place, and repeated ones each
            // get the new value.
            if (line.starts_with("resourcePacks:")) {
                put(resource_line);
                resource_done = true;
            } else if (line.starts_with("incompatibleResourcePacks:")) {
                put(incompatible_line);
                incompatible_done = true;
            } else {
                put(line);
            }
        }
        // A key the file lacked is added at the end.
        if (!resource_done) put(resource_line);
        if (!incompatible_done) put(incompatible_line);
        if (auto written = fs::write_file_atomic(file, out); !written)
            return fail(fs::store_error("packs.saveFailed", file, written.error()));
    }
    // Must stay outside the block above: list_packs takes the same lock to read options.txt.
    return list_packs(game);
}

}  // namespace zorv::packs
