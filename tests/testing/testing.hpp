#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zorv::testing {

// A fresh folder under the system's temporary folder, removed with everything in it at scope end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::filesystem::path operator/(const std::filesystem::path& child) const { return path_ / child; }

private:
    std::filesystem::path path_;
};

// Sets (or, with nullopt, unsets) an environment variable and restores the old value at scope end.
// Only for tests that start no threads reading the environment.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

[[nodiscard]] std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

// A test's time limits are safety nets against a hang: they stretch on a small or busy machine so
// that slowness alone fails nothing. The factor grows when fewer than four cores are ours or the
// load average is over one per core, up to four; ZORV_TEST_TIME_SCALE sets it outright. Worked out
// once per process (ui/e2e/limits.ts and scripts/suites/50-cpp follow the same rule).
[[nodiscard]] double time_scale();
[[nodiscard]] std::chrono::milliseconds scaled(std::chrono::milliseconds limit);

// Polls the condition until it holds or the deadline (scaled) passes; gives the final answer.
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds deadline = std::chrono::seconds(10));

// JSON nested `depth` arrays deep ("[[[…]]]"): a hostile answer that an unbounded reader dies on.
// 1,500,000 gives 3 MB; an answer with a smaller cap gets the deepest that fits.
[[nodiscard]] inline std::string nested_arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// The source tree (for fixtures), from ZORV_SOURCE_DIR set by CTest.
[[nodiscard]] std::filesystem::path source_dir();

}  // namespace zorv::testing
