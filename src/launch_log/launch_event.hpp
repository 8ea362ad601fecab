#pragma once

// "launch-event": everything the page learns about a launch, an early preparation and a running
// game, one record tagged by "type". Every record but "log" goes through publish_launch_event,
// which keeps it as the current launch state (the "launch" of "boot"), mirrors it on the
// taskbar and sends it.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/taskbar.hpp"

namespace zorv {
struct Core;
class Host;
}  // namespace zorv

namespace zorv::launch_log {

struct CheckEvent {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::string file;  // the current file's name, without its folders
};

struct DownloadEvent {
    std::uint32_t percent = 0;  // of the current file's bytes
    std::string file;
    std::uint64_t done = 0;  // files
    std::uint64_t total = 0;
    std::uint64_t bytes = 0;
    std::uint64_t size = 0;
};

enum class PackageStage { download, extract };

struct PackageEvent {
    PackageStage stage = PackageStage::download;
    std::uint32_t percent = 0;  // of the stage
    std::uint64_t bytes = 0;
    std::uint64_t size = 0;
};

struct StartingEvent {
    bool offline = false;  // the installed release starts without a reachable manifest
};

struct RunningEvent {};

struct ExitedEvent {
    std::optional<std::int32_t> code;  // none when the game was killed by a signal
};

struct FailedEvent {
    std::string code;  // a message key
    std::optional<std::string> detail;
};

struct LogEvent {
    std::string cls;
    std::string text;
};

struct PreparedEvent {
    bool ready = false;
};

using LaunchEvent = std::variant<CheckEvent, DownloadEvent, PackageEvent, StartingEvent, RunningEvent, ExitedEvent,
                                 FailedEvent, LogEvent, PreparedEvent>;

// The wire form: "type" first, then the record's members in the order above.
[[nodiscard]] nlohmann::ordered_json to_json(const LaunchEvent& event);

// What the taskbar shows for the event: the check 0-28 %, per-file downloads 28-84 %, the full
// package's download 0-74 % and its extraction 74-100 %. None for "log", which leaves it alone.
[[nodiscard]] std::optional<TaskbarProgress> taskbar_progress_for(const LaunchEvent& event);

// Sends the event to the page; a failure to deliver is ignored.
void emit_launch_event(Host& host, const LaunchEvent& event);

// Keeps the event as the current launch state, sets the taskbar progress, then sends it. Every
// record but "log" goes this way.
void publish_launch_event(Host& host, Core& core, const LaunchEvent& event);

}  // namespace zorv::launch_log
