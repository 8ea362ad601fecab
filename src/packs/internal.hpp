#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zorv::packs {

// One lock per options.txt path, so a read-change-write of the file never interleaves with another
// one (or with a listing's read) in this process.
[[nodiscard]] std::unique_lock<std::mutex> lock_options_file(const std::filesystem::path& file);

// "pack"."pack_format" of a parsed pack.mcmeta when it is a non-negative integer.
[[nodiscard]] std::optional<std::uint64_t> pack_format(const nlohmann::json& mcmeta);

// The scalar of UTF-8 text at `at`, moving past it; an invalid byte counts as U+FFFD.
[[nodiscard]] char32_t next_scalar(std::string_view text, std::size_t& at);

}  // namespace zorv::packs
