#pragma once

// The game's tag format (NBT), uncompressed, as servers.dat holds it: twelve kinds of tags,
// Compounds as ordered lists of named entries (a name may repeat; a lookup takes the first),
// Lists that remember their element id while empty, Floats and Doubles kept as bit patterns.
//
// Strings stay the bytes the file held (the game writes Java's modified UTF-8: NUL as C0 80,
// characters beyond U+FFFF as two surrogates), so a string the launcher does not change is
// written back byte for byte; `nbt_text` and `nbt_string` convert to and from UTF-8.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zorv::servers {

struct NbtTag;
struct NbtEntry;

struct NbtFloat {
    std::uint32_t bits = 0;
    bool operator==(const NbtFloat&) const = default;
};
struct NbtDouble {
    std::uint64_t bits = 0;
    bool operator==(const NbtDouble&) const = default;
};
struct NbtByteArray {
    std::string bytes;
    bool operator==(const NbtByteArray&) const = default;
};
struct NbtString {
    std::string bytes;  // as stored: modified UTF-8, at most 65,535 bytes
    bool operator==(const NbtString&) const = default;
};
struct NbtList {
    std::uint8_t element_id = 0;  // as read; written only while the list is empty
    std::vector<NbtTag> items;
    bool operator==(const NbtList&) const;
};
struct NbtCompound {
    std::vector<NbtEntry> entries;
    bool operator==(const NbtCompound&) const;
};
struct NbtIntArray {
    std::vector<std::int32_t> values;
    bool operator==(const NbtIntArray&) const = default;
};
struct NbtLongArray {
    std::vector<std::int64_t> values;
    bool operator==(const NbtLongArray&) const = default;
};

struct NbtTag {
    // In the order of the kinds' ids, 1 to 12.
    std::variant<std::int8_t, std::int16_t, std::int32_t, std::int64_t, NbtFloat, NbtDouble, NbtByteArray, NbtString,
                 NbtList, NbtCompound, NbtIntArray, NbtLongArray>
        value;
    bool operator==(const NbtTag&) const = default;
};

struct NbtEntry {
    std::string name;  // the stored bytes, like a String's
    NbtTag value;
    bool operator==(const NbtEntry&) const = default;
};

inline constexpr std::uint8_t nbt_compound_id = 10;
inline constexpr int nbt_max_depth = 64;

[[nodiscard]] std::uint8_t nbt_tag_id(const NbtTag& tag);

// The value of the first entry of that name (compared byte for byte), when the tag is a Compound.
[[nodiscard]] const NbtTag* nbt_compound_get(const NbtTag& tag, std::string_view name);

// A String's bytes read as text: modified UTF-8 (and plain 4-byte UTF-8), every damaged sequence
// or lone surrogate as U+FFFD.
[[nodiscard]] std::string nbt_text(const NbtString& string);
// Text as a String the game reads: modified UTF-8, cut on a character boundary to 65,535 bytes.
[[nodiscard]] NbtString nbt_string(std::string_view utf8);

// A root Compound read from a whole file: tag 0x0A, a name (dropped), the payload; bytes after it
// are ignored, and `end`, when given, is set to where they start. None when any part is missing,
// damaged or nested deeper than 64 levels.
[[nodiscard]] std::optional<NbtTag> read_nbt_root(std::string_view bytes, std::size_t* end = nullptr);

// The payload of a tag read at `at` of the file's bytes; none on any damage.
struct NbtCursor {
    std::string_view bytes;
    std::size_t at = 0;
    int depth = 0;
};
[[nodiscard]] std::optional<NbtTag> read_nbt_tag(NbtCursor& cursor, std::uint8_t id);

// Appends the tag's payload. False for a List whose elements are of different kinds, which has
// no encoding (nothing sensible is appended then).
[[nodiscard]] bool write_nbt(std::string& out, const NbtTag& tag);

// A whole file: 0x0A, the empty name, the root's payload; none as write_nbt.
[[nodiscard]] std::optional<std::string> write_nbt_root(const NbtTag& root);

}  // namespace zorv::servers
