#pragma once

#include <cerrno>
#include <system_error>

namespace zorv {

// errno as an error code; read it right after the call that failed.
[[nodiscard]] inline std::error_code last_error() { return std::error_code(errno, std::system_category()); }

}  // namespace zorv
