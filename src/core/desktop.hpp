#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace zorv {

class Host;

// Opens a URL or a path with the desktop's default handler. Inside an AppImage "xdg-open" is
// started with the image's own entries taken out of its environment (so the browser does not
// load the image's libraries); elsewhere the shell's opener does it. The error's text on failure.
[[nodiscard]] std::expected<void, std::string> open_with_desktop(Host& host, const std::string& target);

// Shows the file selected in the file manager; inside an AppImage its folder is opened instead.
[[nodiscard]] std::expected<void, std::string> reveal_in_file_manager(Host& host, const std::filesystem::path& path);

}  // namespace zorv
