/*
 * Reads and writes the game's binary NBT format and converts its strings to and from UTF-8. One
 * cursor carries the bytes, position and depth through a read: read_nbt_root checks the head,
 * read_nbt_tag counts the depth, and read_payload decodes one value and goes back through
 * read_nbt_tag for children. Any failure ends the whole read with none. Strings stay undecoded in
 * the tree, so a value can be written back without a lossy conversion; nbt_text and nbt_string do
 * the converting.
 */
#include "servers/nbt.hpp"

#include <algorithm>
#include <bit>
#include <type_traits>

#include "text/utf8.hpp"

namespace zorv::servers {
namespace {

// Limits only the memory reserved up front for a list, because the count comes from the file and a
// tag takes more memory than its bytes there. Longer lists still load and grow as items arrive.
constexpr std::size_t max_reserved_items = 4096;
// The largest length the 16-bit prefix of a string can hold.
constexpr std::size_t max_string_bytes = 65535;
constexpr char32_t replacement = 0xFFFD;

// One 16-bit unit as the game writes it: 1 byte for U+0001..U+007F, 2 for NUL and up to U+07FF, 3 above.
void append_java_unit(std::string& out, char32_t unit) {
    // NUL is kept out of this branch and becomes C0 80, so encoded text contains no zero byte.
    if (unit != 0 && unit < 0x80) {
        out += static_cast<char>(unit);
    } else if (unit < 0x800) {
        out += static_cast<char>(0xC0 | (unit >> 6));
        out += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
        // Surrogate halves come through here one at a time: 0xD83D becomes ED A0 BD.
        out += static_cast<char>(0xE0 | (unit >> 12));
        out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (unit & 0x3F));
    }
}

// The bounds check is part of the test, so callers may ask about positions past the end.
bool is_continuation(std::string_view bytes, std::size_t at) {
    return at < bytes.size() && (static_cast<std::uint8_t>(bytes[at]) & 0xC0) == 0x80;
}

std::uint8_t byte_at(std::string_view bytes, std::size_t at) { return static_cast<std::uint8_t>(bytes[at]); }

// A 3-byte unit at `at`, when there is one.
std::optional<char32_t> java_unit3(std::string_view bytes, std::size_t at) {
    // `at` may lie at or past the end, which lets nbt_text look for a second surrogate half after
    // the last unit. Surrogates are returned as they are, for the caller to pair.
    if (at >= bytes.size() || (byte_at(bytes, at) & 0xF0) != 0xE0 || !is_continuation(bytes, at + 1) ||
        !is_continuation(bytes, at + 2))
        return std::nullopt;
    return static_cast<char32_t>(((byte_at(bytes, at) & 0x0F) << 12) | ((byte_at(bytes, at + 1) & 0x3F) << 6) |
                                 (byte_at(bytes, at + 2) & 0x3F));
}

// Reads big-endian: 01 02 as a 16-bit number is 258. With too few bytes the cursor does not move.
// The cursor never passes the end, so the subtraction cannot wrap.
template <typename T>
std::optional<T> take_number(NbtCursor& cursor) {
    using U = std::make_unsigned_t<T>;
    if (cursor.bytes.size() - cursor.at < sizeof(T)) return std::nullopt;
    U value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) value = static_cast<U>((value << 8) | byte_at(cursor.bytes, cursor.at + i));
    cursor.at += sizeof(T);
    return static_cast<T>(value);
}

// The reverse of take_number, highest byte first. The shifts work on the unsigned form, so
// negative values keep their bit pattern.
template <typename T>
void put_number(std::string& out, T value) {
    using U = std::make_unsigned_t<T>;
    const auto bits = static_cast<U>(value);
    for (std::size_t i = sizeof(T); i-- > 0;) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
}

// The 32-bit lengths and counts: never negative, never more than the whole file holds.
std::optional<std::size_t> read_nbt_length(NbtCursor& cursor) {
    const auto value = take_number<std::int32_t>(cursor);
    // This is a coarse bound, since bytes before the cursor count too. Callers that copy blocks
    // must still compare with what remains.
    if (!value || *value < 0 || static_cast<std::size_t>(*value) > cursor.bytes.size()) return std::nullopt;
    return static_cast<std::size_t>(*value);
}

// The length counts bytes, not characters, and the bytes are copied without checking their
// encoding.
std::optional<std::string> read_nbt_string(NbtCursor& cursor) {
    const auto length = take_number<std::uint16_t>(cursor);
    if (!length || cursor.bytes.size() - cursor.at < *length) return std::nullopt;
    std::string out(cursor.bytes.substr(cursor.at, *length));
    cursor.at += *length;
    return out;
}

template <typename T>
std::optional<std::vector<T>> read_numbers(NbtCursor& cursor) {
    const auto count = read_nbt_length(cursor);
    // Dividing the remaining bytes avoids a multiplication that could overflow. It also proves
    // that each take_number below succeeds, so its result is used without a test.
    if (!count || (cursor.bytes.size() - cursor.at) / sizeof(T) < *count) return std::nullopt;
    std::vector<T> out;
    out.reserve(*count);
    for (std::size_t i = 0; i < *count; ++i) out.push_back(*take_number<T>(cursor));
    return out;
}

// Ids 1 to 12 must stay in step with the order of the alternatives in NbtTag::value, because
// nbt_tag_id derives the id from that order when writing.
std::optional<NbtTag> read_payload(NbtCursor& cursor, std::uint8_t id) {
    switch (id) {
        case 1:
            if (auto v = take_number<std::int8_t>(cursor)) return NbtTag{*v};
            return std::nullopt;
        case 2:
            if (auto v = take_number<std::int16_t>(cursor)) return NbtTag{*v};
            return std::nullopt;
        case 3:
            if (auto v = take_number<std::int32_t>(cursor)) return NbtTag{*v};
            return std::nullopt;
        case 4:
            if (auto v = take_number<std::int64_t>(cursor)) return NbtTag{*v};
            return std::nullopt;
        case 5:
            // Taken as raw bits rather than as a float, so NaN patterns and negative zero are
            // written back exactly.
            if (auto v = take_number<std::uint32_t>(cursor)) return NbtTag{NbtFloat{*v}};
            return std::nullopt;
        case 6:
            if (auto v = take_number<std::uint64_t>(cursor)) return NbtTag{NbtDouble{*v}};
            return std::nullopt;
        case 7: {
            const auto length = read_nbt_length(cursor);
            if (!length || cursor.bytes.size() - cursor.at < *length) return std::nullopt;
            NbtByteArray array{std::string(cursor.bytes.substr(cursor.at, *length))};
            cursor.at += *length;
            return NbtTag{std::move(array)};
        }
        case 8:
            if (auto v = read_nbt_string(cursor)) return NbtTag{NbtString{std::move(*v)}};
            return std::nullopt;
        case 9: {
            const auto element = take_number<std::uint8_t>(cursor);
            if (!element) return std::nullopt;
            const auto count = read_nbt_length(cursor);
            // Id 0 has no payload, so only an empty list may name it as its element type.
            if (!count || (*element == 0 && *count > 0)) return std::nullopt;
            NbtList list{*element, {}};
            list.items.reserve(std::min(*count, max_reserved_items));
            for (std::size_t i = 0; i < *count; ++i) {
                // Children go through read_nbt_tag, not straight to read_payload, so that nested
                // lists and compounds count towards the depth limit.
                auto item = read_nbt_tag(cursor, *element);
                if (!item) return std::nullopt;
                list.items.push_back(std::move(*item));
            }
            return NbtTag{std::move(list)};
        }
        case 10: {
            NbtCompound compound;
            while (true) {
                const auto tag_id = take_number<std::uint8_t>(cursor);
                if (!tag_id) return std::nullopt;
                // The end marker has no name, so this test must come before the name is read.
                if (*tag_id == 0) return NbtTag{std::move(compound)};
                auto name = read_nbt_string(cursor);
                if (!name) return std::nullopt;
                auto value = read_nbt_tag(cursor, *tag_id);
                if (!value) return std::nullopt;
                // Entries keep the file's order, and a repeated name is stored again rather than
                // replacing the first.
                compound.entries.push_back(NbtEntry{std::move(*name), std::move(*value)});
            }
        }
        case 11:
            if (auto v = read_numbers<std::int32_t>(cursor)) return NbtTag{NbtIntArray{std::move(*v)}};
            return std::nullopt;
        case 12:
            if (auto v = read_numbers<std::int64_t>(cursor)) return NbtTag{NbtLongArray{std::move(*v)}};
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

void put_string(std::string& out, std::string_view bytes) {
    // Strings made here are already within the limit; a longer one is cut before a character.
    std::size_t length = std::min(bytes.size(), max_string_bytes);
    while (length < bytes.size() && length > 0 && is_continuation(bytes, length)) --length;
    // The length written is the one after the cut. If a three-byte character starts at byte
    // 65,534, the cut moves back from 65,535 to 65,534 and the whole character is left out.
    put_number(out, static_cast<std::uint16_t>(length));
    out.append(bytes.substr(0, length));
}

}  // namespace

bool NbtList::operator==(const NbtList& other) const = default;
// Entries are compared in their stored order, so the same entries in another order are not equal.
bool NbtCompound::operator==(const NbtCompound& other) const = default;

// The first alternative has index 0 and id 1. Reordering the alternatives would change the ids
// written to files.
std::uint8_t nbt_tag_id(const NbtTag& tag) { return static_cast<std::uint8_t>(tag.value.index() + 1); }

// A linear search in which the first of several equal names wins. The name is compared with the
// stored bytes, undecoded. The pointer leads into `tag` and is valid only while that compound
// stays alive and unchanged.
const NbtTag* nbt_compound_get(const NbtTag& tag, std::string_view name) {
    const auto* compound = std::get_if<NbtCompound>(&tag.value);
    if (!compound) return nullptr;
    for (const NbtEntry& entry : compound->entries)
        if (entry.name == name) return &entry.value;
    return nullptr;
}

std::string nbt_text(const NbtString& string) {
    const std::string_view bytes = string.bytes;
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::uint8_t lead = byte_at(bytes, at);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++at;
        } else if ((lead & 0xE0) == 0xC0 && is_continuation(bytes, at + 1)) {
            // This also turns C0 80 back into U+0000.
            text::append_utf8(out, static_cast<char32_t>(((lead & 0x1F) << 6) | (byte_at(bytes, at + 1) & 0x3F)));
            at += 2;
        } else if (const auto unit = java_unit3(bytes, at)) {
            at += 3;
            if (*unit >= 0xD800 && *unit <= 0xDBFF) {
                // The next unit is only looked at here. `at` moves past it when it completes the
                // pair; otherwise the next round decodes it on its own.
                const auto low = java_unit3(bytes, at);
                if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                    // D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
                    text::append_utf8(out, 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00));
                    at += 3;
                } else {
                    text::append_utf8(out, replacement);
                }
            } else if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
                text::append_utf8(out, replacement);
            } else {
                text::append_utf8(out, *unit);
            }
        } else if ((lead & 0xF8) == 0xF0 && is_continuation(bytes, at + 1) && is_continuation(bytes, at + 2) &&
                   is_continuation(bytes, at + 3)) {
            // Plain UTF-8 from another tool.
            const char32_t c = ((lead & 0x07) << 18) | ((byte_at(bytes, at + 1) & 0x3F) << 12) |
                               ((byte_at(bytes, at + 2) & 0x3F) << 6) | (byte_at(bytes, at + 3) & 0x3F);
            text::append_utf8(out, c >= 0x10000 && c <= 0x10FFFF ? c : replacement);
            at += 4;
        } else {
            text::append_utf8(out, replacement);
            // Only one byte is skipped, so decoding picks up again at the next readable character.
            ++at;
        }
    }
    return out;
}

NbtString nbt_string(std::string_view utf8) {
    NbtString out;
    std::string character;
    std::size_t at = 0;
    while (at < utf8.size()) {
        // Decoded leniently: invalid input becomes U+FFFD.
        char32_t c = replacement;
        const std::uint8_t lead = byte_at(utf8, at);
        // Stays 1 when no branch below matches, so a broken sequence costs one byte and the byte
        // after it is tried as a new lead.
        std::size_t length = 1;
        if (lead < 0x80) {
            c = lead;
        } else if ((lead & 0xE0) == 0xC0 && lead >= 0xC2 && is_continuation(utf8, at + 1)) {
            c = ((lead & 0x1F) << 6) | (byte_at(utf8, at + 1) & 0x3F);
            length = 2;
        } else if ((lead & 0xF0) == 0xE0 && is_continuation(utf8, at + 1) && is_continuation(utf8, at + 2)) {
            c = ((lead & 0x0F) << 12) | ((byte_at(utf8, at + 1) & 0x3F) << 6) | (byte_at(utf8, at + 2) & 0x3F);
            // Overlong forms and encoded surrogates have the right shape but are not valid UTF-8;
            // all three bytes become one replacement character.
            if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) c = replacement;
            length = 3;
        } else if ((lead & 0xF8) == 0xF0 && is_continuation(utf8, at + 1) && is_continuation(utf8, at + 2) &&
                   is_continuation(utf8, at + 3)) {
            c = ((lead & 0x07) << 18) | ((byte_at(utf8, at + 1) & 0x3F) << 12) | ((byte_at(utf8, at + 2) & 0x3F) << 6) |
                (byte_at(utf8, at + 3) & 0x3F);
            if (c < 0x10000 || c > 0x10FFFF) c = replacement;
            length = 4;
        }
        at += length;
        character.clear();
        if (c >= 0x10000) {
            // Characters above U+FFFF are stored as two surrogates of three bytes each: U+1F600
            // becomes D83D and DE00, six bytes instead of four.
            append_java_unit(character, 0xD800 + ((c - 0x10000) >> 10));
            append_java_unit(character, 0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            append_java_unit(character, c);
        }
        // Tested for a whole character, so a surrogate pair is never split at the limit. The rest
        // of the text is dropped without a signal to the caller.
        if (out.bytes.size() + character.size() > max_string_bytes) break;
        out.bytes += character;
    }
    return out;
}

std::optional<NbtTag> read_nbt_tag(NbtCursor& cursor, std::uint8_t id) {
    // Depth counts the levels now open, not the tags read, so siblings do not add up. The limit
    // keeps a deeply nested file from exhausting the stack through the recursion with
    // read_payload.
    if (++cursor.depth > nbt_max_depth) return std::nullopt;
    auto tag = read_payload(cursor, id);
    --cursor.depth;
    return tag;
}

std::optional<NbtTag> read_nbt_root(std::string_view bytes, std::size_t* end) {
    if (bytes.empty() || byte_at(bytes, 0) != nbt_compound_id) return std::nullopt;
    NbtCursor cursor{bytes, 1, 0};
    // The root's name is read only to move past it and is not kept; write_nbt_root writes an empty
    // one.
    if (!read_nbt_string(cursor)) return std::nullopt;
    auto root = read_nbt_tag(cursor, nbt_compound_id);
    // `end` is set only on success. Bytes after the root are not an error, and the caller can find
    // them from this position.
    if (root && end != nullptr) *end = cursor.at;
    return root;
}

// Appends the payload alone; the id and any name are written by the enclosing compound, list or
// write_nbt_root. After false, `out` may hold a partial value and should be discarded.
bool write_nbt(std::string& out, const NbtTag& tag) {
    return std::visit(
        [&out](const auto& value) -> bool {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_integral_v<T>) {
                put_number(out, value);
            } else if constexpr (std::is_same_v<T, NbtFloat> || std::is_same_v<T, NbtDouble>) {
                put_number(out, value.bits);
            } else if constexpr (std::is_same_v<T, NbtByteArray>) {
                put_number(out, static_cast<std::int32_t>(value.bytes.size()));
                out += value.bytes;
            } else if constexpr (std::is_same_v<T, NbtString>) {
                put_string(out, value.bytes);
            } else if constexpr (std::is_same_v<T, NbtList>) {
                // The first item decides the element type, whatever element_id says. The stored id
                // counts only for an empty list, which so keeps the type it was read with.
                const std::uint8_t element = value.items.empty() ? value.element_id : nbt_tag_id(value.items.front());
                // A list has one id for all its items, so a mixed list cannot be written. The test
                // runs before the list's own bytes are added.
                if (std::ranges::any_of(value.items, [element](const NbtTag& item) { return nbt_tag_id(item) != element; }))
                    return false;
                out += static_cast<char>(element);
                put_number(out, static_cast<std::int32_t>(value.items.size()));
                for (const NbtTag& item : value.items)
                    if (!write_nbt(out, item)) return false;
            } else if constexpr (std::is_same_v<T, NbtCompound>) {
                for (const NbtEntry& entry : value.entries) {
                    out += static_cast<char>(nbt_tag_id(entry.value));
                    put_string(out, entry.name);
                    if (!write_nbt(out, entry.value)) return false;
                }
                // The zero id that ends the loop in read_payload; without it the reader would take
                // the following bytes for another entry.
                out += '\0';
            } else {
                put_number(out, static_cast<std::int32_t>(value.values.size()));
                // Int and long arrays share this branch, and the element type selects four or
                // eight bytes for each number.
                for (const auto number : value.values) put_number(out, number);
            }
            return true;
        },
        tag.value);
}

std::optional<std::string> write_nbt_root(const NbtTag& root) {
    std::string out;
    out += static_cast<char>(nbt_compound_id);
    // The two zero bytes are the 16-bit length of an empty root name.
    out.append(2, '\0');
    if (!write_nbt(out, root)) return std::nullopt;
    return out;
}

}  // namespace zorv::servers
