#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zorv::support {

// The "MemTotal:" line of a /proc/meminfo text, in bytes; none when missing or malformed.
[[nodiscard]] std::optional<std::uint64_t> total_memory_bytes_in(std::string_view meminfo);
[[nodiscard]] std::optional<std::uint64_t> total_memory_bytes(const std::filesystem::path& meminfo = "/proc/meminfo");

// The suggested game memory in GiB for a machine's total memory (2 when unknown).
[[nodiscard]] std::int64_t recommended_gb(std::optional<std::uint64_t> total_bytes);

// The loaded web view engine's version as major.minor.micro; "unknown" in a process without one.
[[nodiscard]] std::string web_engine_version();

}  // namespace zorv::support
