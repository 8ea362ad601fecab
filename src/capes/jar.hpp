#pragma once

// Built-in cape pictures from the client jar. The jar's index is read once per change of the jar
// (its identity, size and time stamp) and kept, so the page's burst of picture requests does not
// read the central directory of a jar of thousands of entries again for each picture.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace zorv::capes {

// The entry's bytes, at most `limit` ("cape.unavailable" / "picture over its limit" beyond);
// "cape.unavailable" with the I/O or archive error's text when the jar or the entry cannot be
// opened; "io" when reading the entry fails.
[[nodiscard]] Result<std::string> read_jar_entry(const std::filesystem::path& jar, std::string_view entry,
                                                 std::uint64_t limit);

}  // namespace zorv::capes
