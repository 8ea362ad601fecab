/*
 * Translates launch events into JSON for the page and into a state of the taskbar button.
 * publish_launch_event does the whole round: it remembers the payload in the launch state, updates
 * the taskbar and emits the event. emit_launch_event sends the payload and touches neither the
 * state nor the taskbar.
 */
#include "launch_log/launch_event.hpp"

#include <algorithm>

#include "core/core.hpp"
#include "core/host.hpp"

namespace zorv::launch_log {
namespace {

using ordered_json = nlohmann::ordered_json;

// Joins the call operators of several lambdas so std::visit can pick one by type. to_json has no
// catch-all, so a new event type without a case there does not compile.
template <typename... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

// ordered_json keeps the order of insertion, so \"type\" comes first in each event.
ordered_json tagged(std::string_view type) {
    ordered_json out = ordered_json::object();
    out["type"] = type;
    return out;
}

std::string_view stage_name(PackageStage stage) { return stage == PackageStage::download ? "download" : "extract"; }

// Percentages above 100 count as 100, which keeps the sums below inside their part of the bar.
std::uint64_t capped(std::uint32_t percent) { return std::min<std::uint64_t>(percent, 100); }

}  // namespace

ordered_json to_json(const LaunchEvent& event) {
    return std::visit(
        Overloaded{
            [](const CheckEvent& e) {
                ordered_json out = tagged("check");
                out["done"] = e.done;
                out["total"] = e.total;
                out["file"] = e.file;
                return out;
            },
            [](const DownloadEvent& e) {
                ordered_json out = tagged("download");
                out["percent"] = e.percent;
                out["file"] = e.file;
                out["done"] = e.done;
                out["total"] = e.total;
                out["bytes"] = e.bytes;
                out["size"] = e.size;
                return out;
            },
            [](const PackageEvent& e) {
                ordered_json out = tagged("package");
                out["stage"] = stage_name(e.stage);
                out["percent"] = e.percent;
                out["bytes"] = e.bytes;
                out["size"] = e.size;
                return out;
            },
            [](const StartingEvent& e) {
                ordered_json out = tagged("starting");
                out["offline"] = e.offline;
                return out;
            },
            [](const RunningEvent&) { return tagged("running"); },
            [](const ExitedEvent& e) {
                ordered_json out = tagged("exited");
                // A game without an exit code gives null; the key itself is not left out.
                out["code"] = e.code ? ordered_json(*e.code) : ordered_json(nullptr);
                return out;
            },
            [](const FailedEvent& e) {
                ordered_json out = tagged("failed");
                out["code"] = e.code;
                out["detail"] = e.detail ? ordered_json(*e.detail) : ordered_json(nullptr);
                return out;
            },
            [](const LogEvent& e) {
                ordered_json out = tagged("log");
                out["cls"] = e.cls;
                out["text"] = e.text;
                return out;
            },
            [](const PreparedEvent& e) {
                ordered_json out = tagged("prepared");
                out["ready"] = e.ready;
                return out;
            },
        },
        event);
}

// No value means the bar stays as it is, while none() is a state that gets set. Log lines need
// their own case because the catch-all would reset the bar with each of them.
std::optional<TaskbarProgress> taskbar_progress_for(const LaunchEvent& event) {
    return std::visit(
        Overloaded{
            [](const CheckEvent& e) -> std::optional<TaskbarProgress> {
                // Nothing to count against yet; this also keeps the division below from dividing
                // by zero.
                if (e.total == 0) return TaskbarProgress::busy();
                // The check fills 0 to 28: 50 of 200 files give 50 * 28 / 200 = 7. Multiplying
                // first keeps the integer division from giving 0.
                return TaskbarProgress::at(std::min(e.done, e.total) * 28 / e.total);
            },
            [](const DownloadEvent& e) -> std::optional<TaskbarProgress> {
                // Continues from 28 up to 84, so 50 percent shows as 56.
                return TaskbarProgress::at(capped(e.percent) * 56 / 100 + 28);
            },
            [](const PackageEvent& e) -> std::optional<TaskbarProgress> {
                // A package has a scale of its own: its download fills 0 to 74 and unpacking 74 to
                // 100, so half unpacked shows as 87.
                if (e.stage == PackageStage::download) return TaskbarProgress::at(capped(e.percent) * 37 / 50);
                return TaskbarProgress::at(capped(e.percent) * 13 / 50 + 74);
            },
            [](const StartingEvent&) -> std::optional<TaskbarProgress> { return TaskbarProgress::busy(); },
            [](const FailedEvent& e) -> std::optional<TaskbarProgress> {
                // A cancel is the player's own choice, not a failure to point out.
                return e.code == "launch.cancelled" ? TaskbarProgress::none() : TaskbarProgress::failed();
            },
            [](const LogEvent&) -> std::optional<TaskbarProgress> { return std::nullopt; },
            [](const auto&) -> std::optional<TaskbarProgress> { return TaskbarProgress::none(); },
        },
        event);
}

void emit_launch_event(Host& host, const LaunchEvent& event) { host.emit_event(Event::launch, to_json(event)); }

void publish_launch_event(Host& host, Core& core, const LaunchEvent& event) {
    ordered_json payload = to_json(event);
    // Log lines are not remembered, as they would replace the last real step of the launch. The
    // lock ends with this statement, before the host is called.
    if (!std::holds_alternative<LogEvent>(event)) core.launch.lock()->current_event = payload;
    if (const auto progress = taskbar_progress_for(event)) set_taskbar_progress(host, *progress);
    host.emit_event(Event::launch, payload);
}

}  // namespace zorv::launch_log
