#include "fs/path_lock.hpp"

#include <map>
#include <memory>

namespace zorv::fs {

std::unique_lock<std::mutex> lock_for_update(const std::filesystem::path& path) {
    static std::mutex table_mutex;
    // Entries are never removed: one per file the launcher changes, a handful per run.
    static std::map<std::filesystem::path, std::unique_ptr<std::mutex>> table;
    std::error_code error;
    auto key = std::filesystem::absolute(path, error).lexically_normal();
    if (error) key = path.lexically_normal();
    std::mutex* mutex = nullptr;
    {
        std::lock_guard guard(table_mutex);
        auto& slot = table[key];
        if (!slot) slot = std::make_unique<std::mutex>();
        mutex = slot.get();
    }
    return std::unique_lock(*mutex);
}

}  // namespace zorv::fs
