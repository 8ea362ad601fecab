/*
 * Gives tests scratch folders, temporary environment variables, whole-file reads and writes, and
 * time limits that fit the machine. TempDir and ScopedEnv act in their constructors and undo it in
 * their destructors, so overrides of one variable must end in reverse order, as nested scopes do.
 * A deadline given to wait_until goes through scaled, which multiplies it by time_scale. That
 * factor is worked out on first use and then kept, so a later change to ZORV_TEST_TIME_SCALE has
 * no effect.
 */
#include "testing/testing.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace zorv::testing {

TempDir::TempDir() {
    // mkdtemp overwrites the six X's in place, so it needs a writable buffer, which afterwards
    // holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "zorv-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Tests may leave read-only folders behind; make them writable before removal.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // is_directory follows links, so without the second check a link's target outside the
        // folder would have its permissions changed.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // Copied before the calls below, which may invalidate the pointer from getenv. An empty old_
    // means the variable was not set, which differs from set but empty.
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value)
        setenv(name_.c_str(), value->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (old_)
        setenv(name_.c_str(), old_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

namespace {

double machine_scale() {
    if (const char* set = std::getenv("ZORV_TEST_TIME_SCALE")) {
        char* end = nullptr;
        const double value = std::strtod(set, &end);
        // An override is not held to max_scale; text with no leading number, zero, negative and
        // non-finite values fall through to the measurement.
        if (end != set && std::isfinite(value) && value > 0) return value;
    }
    cpu_set_t ours;
    const int cores = sched_getaffinity(0, sizeof ours, &ours) == 0 ? std::max(1, CPU_COUNT(&ours)) : 1;
    double load = 0;
    if (getloadavg(&load, 1) != 1) load = 0;
    constexpr double max_scale = 4;
    // With 2 cores and a load of 1 this is max(1, 2, 0.5) = 2; one core with a load of 6 gives 6,
    // cut to 4.
    return std::min(max_scale, std::max({1.0, 4.0 / cores, load / cores}));
}

}  // namespace

double time_scale() {
    static const double scale = machine_scale();
    return scale;
}

std::chrono::milliseconds scaled(std::chrono::milliseconds limit) {
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(std::llround(limit.count() * time_scale())));
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + scaled(deadline);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A last look after the deadline, so a condition that came true during the final sleep still
    // counts.
    return condition();
}

std::filesystem::path source_dir() {
    const char* dir = std::getenv("ZORV_SOURCE_DIR");
    return dir ? std::filesystem::path(dir) : std::filesystem::current_path();
}

}  // namespace zorv::testing
