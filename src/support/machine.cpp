/*
 * Reads a machine's total memory, turns it into a suggested game memory size, and names the web
 * engine loaded in the process. The parser works on text alone; the overload taking a path feeds
 * it a size-limited read of that file. Both answer none on failure, which recommended_gb accepts
 * as it is and maps to its lowest suggestion.
 */
#include "support/machine.hpp"

#include <charconv>
#include <limits>
#include <string>

#include <dlfcn.h>

#include "fs/files.hpp"

namespace zorv::support {
namespace {

constexpr std::uint64_t max_meminfo_bytes = 1 << 20;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::optional<std::uint64_t> total_memory_bytes_in(std::string_view meminfo) {
    constexpr std::string_view label = "MemTotal:";
    std::size_t at = 0;
    while (at < meminfo.size()) {
        std::size_t end = meminfo.find('\n', at);
        if (end == std::string_view::npos) end = meminfo.size();
        std::string_view line = meminfo.substr(at, end - at);
        at = end + 1;
        // The first line with the label decides: if its number is malformed, the result is none
        // and later lines are not tried.
        if (!line.starts_with(label)) continue;
        line.remove_prefix(label.size());
        while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
        std::uint64_t kibibytes = 0;
        const auto [rest, error] = std::from_chars(line.data(), line.data() + line.size(), kibibytes);
        if (error != std::errc() || rest == line.data()) return std::nullopt;
        if (rest != line.data() + line.size() && !is_blank(*rest)) return std::nullopt;  // "12ab kB"
        // Guards the multiplication below: 2^54 kB would wrap to 0 bytes.
        if (kibibytes > std::numeric_limits<std::uint64_t>::max() / 1024) return std::nullopt;
        return kibibytes * 1024;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> total_memory_bytes(const std::filesystem::path& meminfo) {
    const auto text = fs::read_file_limited(meminfo, max_meminfo_bytes);
    if (!text) return std::nullopt;
    return total_memory_bytes_in(*text);
}

std::int64_t recommended_gb(std::optional<std::uint64_t> total_bytes) {
    if (!total_bytes) return 2;
    // Not rounded before the comparisons: 16000000 kB is about 15.3 GiB and gives 4.
    const double gibibytes = static_cast<double>(*total_bytes) / static_cast<double>(1ull << 30);
    if (gibibytes < 6) return 2;
    if (gibibytes < 12) return 3;
    if (gibibytes < 24) return 4;
    return 6;
}

std::string web_engine_version() {
    // Asked of the engine the process has loaded: the launcher always carries it, while tools built
    // on this library (the archive's benchmark) need not load a web engine just to name one.
    std::string version;
    for (const char* part : {"webkit_get_major_version", "webkit_get_minor_version", "webkit_get_micro_version"}) {
        void* found = ::dlsym(RTLD_DEFAULT, part);
        // One missing part makes the whole answer "unknown", so a partial version is never
        // returned.
        if (found == nullptr) return "unknown";
        if (!version.empty()) version += '.';
        version += std::to_string(reinterpret_cast<unsigned (*)()>(found)());
    }
    return version;
}

}  // namespace zorv::support
