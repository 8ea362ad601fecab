/*
 * Collects events from several threads and turns a batch into one script call, so a burst of
 * pushes costs a single drain.
 */
#include "shell/event_queue.hpp"

#include <nlohmann/json.hpp>

#include "shell/call.hpp"

namespace zorv::shell {

bool EventQueue::push(std::string name, std::string payload_json) {
    std::lock_guard lock(mutex_);
    events_.push_back({std::move(name), std::move(payload_json)});
    // take_all clears the flag under the same lock, so an event is either in the batch being taken
    // or its push asks for a new drain.
    if (drain_scheduled_) return false;
    drain_scheduled_ = true;
    return true;
}

std::vector<QueuedEvent> EventQueue::take_all() {
    std::lock_guard lock(mutex_);
    drain_scheduled_ = false;
    return std::exchange(events_, {});
}

std::string event_delivery_script(const std::vector<QueuedEvent>& events) {
    if (events.empty()) return {};
    // Names go through the JSON encoder; payloads are JSON already, made by dump_json.
    std::string script = "window.__zorvShellDeliver&&window.__zorvShellDeliver([";
    bool first = true;
    for (const auto& event : events) {
        if (!first) script += ',';
        first = false;
        script += '[';
        script += dump_json(event.name);
        script += ',';
        // Without the null, an empty payload would leave the pair one element short.
        script += event.payload_json.empty() ? "null" : event.payload_json;
        script += ']';
    }
    script += "]);";
    return script;
}

}  // namespace zorv::shell
