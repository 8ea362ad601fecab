/*
 * Checks how total memory is parsed from meminfo text, which game memory is recommended for a
 * total, and how the web engine's version string is built. The memory cases are tables of rows run
 * in a loop, with SCOPED_TRACE telling which row failed. Parsing is tried on literal text first,
 * then once more through a file in a temporary folder, where a missing file has to give nullopt.
 */
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include "support/machine.hpp"
#include "testing/testing.hpp"

namespace zorv::support {
namespace {

using zorv::testing::TempDir;
using zorv::testing::write_file;

TEST(Machine, ReadsMemTotal) {
    struct Row {
        const char* name;
        const char* meminfo;
        std::optional<std::uint64_t> bytes;
    };
    // The label has to start its line, and kB count as 1024 bytes, so 8 gives 8192. The largest
    // 64-bit number of kB no longer fits once multiplied and gives nullopt, not a wrapped value.
    const Row rows[] = {
        {"kernel layout", "MemTotal:       16303532 kB\nMemFree:         1234 kB\n", 16303532ull * 1024},
        {"not the first line", "MemFree: 1 kB\nMemTotal: 8 kB", 8192},
        {"missing", "MemFree: 1 kB\n", std::nullopt},
        {"no number", "MemTotal:  kB\n", std::nullopt},
        {"garbage in the number", "MemTotal: 12ab kB\n", std::nullopt},
        {"negative", "MemTotal: -5 kB\n", std::nullopt},
        {"label inside another", "XMemTotal: 8 kB\n", std::nullopt},
        {"overflows in bytes", "MemTotal: 18446744073709551615 kB\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(total_memory_bytes_in(row.meminfo), row.bytes);
    }

    TempDir dir;
    write_file(dir / "meminfo", "MemTotal:        4000000 kB\n");
    EXPECT_EQ(total_memory_bytes(dir / "meminfo"), 4000000ull * 1024);
    EXPECT_EQ(total_memory_bytes(dir / "missing"), std::nullopt);
}

TEST(Machine, RecommendsGameMemoryByTotal) {
    constexpr std::uint64_t gib = 1ull << 30;
    const auto kernel = [](double gibibytes) { return static_cast<std::uint64_t>(gibibytes * (1ull << 30)); };
    struct Row {
        std::optional<std::uint64_t> total;
        std::int64_t recommended;
    };
    // The steps lie at 6, 12 and 24 GiB and take effect at the exact byte: 6 * gib - 1 still gives
    // 2, 6 * gib gives 3. An unknown total is treated like a small one.
    const Row rows[] = {
        {std::nullopt, 2}, {0, 2},          {kernel(3.8), 2}, {6 * gib - 1, 2}, {6 * gib, 3},
        {kernel(7.7), 3},  {12 * gib - 1, 3}, {12 * gib, 4},  {kernel(15.5), 4}, {24 * gib - 1, 4},
        {24 * gib, 6},     {kernel(31), 6},  {UINT64_MAX, 6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.total ? std::to_string(*row.total) : "unknown");
        EXPECT_EQ(recommended_gb(row.total), row.recommended);
    }
}

TEST(Machine, WebEngineVersionIsTheLoadedEnginesOwn) {
    // This test links the engine, as the launcher does.
    EXPECT_EQ(web_engine_version(), std::to_string(webkit_get_major_version()) + "." +
                                        std::to_string(webkit_get_minor_version()) + "." +
                                        std::to_string(webkit_get_micro_version()));
}

}  // namespace
}  // namespace zorv::support
