#include "text/buffer.hpp"

#include <cstdint>

#include <sys/mman.h>

namespace zorv::text {

void reserve_large(std::string& text, std::size_t size) {
    text.reserve(size);
    constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;
    if (text.capacity() < 2 * huge_page) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(text.data());
    const std::uintptr_t first = (begin + huge_page - 1) & ~(huge_page - 1);
    const std::uintptr_t last = (begin + text.capacity()) & ~(huge_page - 1);
    // Only advice: where the kernel has no huge pages the buffer works the same.
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace zorv::text
