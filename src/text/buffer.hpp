#pragma once

#include <cstddef>
#include <string>

namespace zorv::text {

// Reserves room for `size` bytes. A buffer of many megabytes asks for huge pages: its pages come
// fresh from the kernel, and touching each 4 KiB page for the first time costs more than writing it.
void reserve_large(std::string& text, std::size_t size);

}  // namespace zorv::text
