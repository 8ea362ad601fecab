/*
 * Hands URLs and paths to the desktop, choosing the route by whether the process runs inside an
 * AppImage.
 */
#include "core/desktop.hpp"

#include "base/error.hpp"
#include "core/host.hpp"
#include "os/desktop.hpp"

namespace zorv {

std::expected<void, std::string> open_with_desktop(Host& host, const std::string& target) {
    if (!os::inside_appimage()) return host.open_with_default_handler(target);
    if (auto started = os::open_with_xdg_open(target); !started) return std::unexpected(io_error_text(started.error()));
    return {};
}

std::expected<void, std::string> reveal_in_file_manager(Host& host, const std::filesystem::path& path) {
    // A path with no parent part, such as a bare file name, goes to the host even inside an
    // AppImage.
    if (os::inside_appimage() && path.has_parent_path()) return open_with_desktop(host, path.parent_path().string());
    return host.show_in_file_manager(path);
}

}  // namespace zorv
