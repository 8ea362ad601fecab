#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorv::shell {

// The page's own origin: the embedded assets, and the command transport under /__zorv/.
inline constexpr std::string_view app_scheme = "app";
inline constexpr std::string_view app_origin = "app://localhost";

// Where a request to the transport goes: POST app://localhost/__zorv/<kind>/<name>.
struct TransportTarget {
    enum class Kind {
        Invoke,  // a JSON call
        Raw,     // a raw-body call starts; its reply answers this request
        Body,    // one part of a raw body, named by the upload's id
        Window,  // a window control
    };
    Kind kind;
    std::string name;
};

// The target of a request path, or none for a path outside the transport or a name that is not
// a plain command name (letters, digits, "_", "-", ".", ":" after percent-decoding).
[[nodiscard]] std::optional<TransportTarget> parse_transport_path(std::string_view path);

// True when the address is a document of the page's own origin.
[[nodiscard]] bool is_app_address(std::string_view uri);

// The asset path that a request path asks for ("/" is the document "/index.html").
[[nodiscard]] std::string asset_path_for(std::string_view request_path);

// Whether HTTP can carry the header as it is: a token for a name, no line break or other control
// character in the value. A response the application built with any other header becomes a 500.
[[nodiscard]] bool is_valid_http_header(std::string_view name, std::string_view value);

// What the taskbar shows for a window.
enum class ProgressStatus { None, Indeterminate, Normal, Error };

// The properties of one Unity LauncherEntry "Update" signal.
struct LauncherEntryUpdate {
    double progress = 0;  // 0 to 1
    bool progress_visible = false;
    bool urgent = false;
    bool operator==(const LauncherEntryUpdate&) const = default;
};

// There is no "error" state in that interface: a full bar plus the urgent hint stands in for it.
[[nodiscard]] LauncherEntryUpdate launcher_entry_update(ProgressStatus status, std::optional<double> percent);

// Test builds answer file dialogs from a script instead of a person: one line per dialog, in
// order, each a JSON list of paths or null for a cancelled dialog.
struct ScriptedAnswer {
    std::optional<std::vector<std::string>> paths;  // none: cancelled
};
// The answer on line `index` (from 0), or none when the script has no such usable line.
[[nodiscard]] std::optional<ScriptedAnswer> scripted_dialog_answer(std::string_view script, std::size_t index);

}  // namespace zorv::shell
