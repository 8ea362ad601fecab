#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace zorv::shell {

struct QueuedEvent {
    std::string name;
    std::string payload_json;
};

// Events on their way to the page. Threads push in any interleaving; the order in which push
// takes the lock is the order the page sees. The main thread drains the queue in one go.
class EventQueue {
public:
    // Gives true when this push found the queue idle: the caller must schedule a drain.
    [[nodiscard]] bool push(std::string name, std::string payload_json);
    // Everything queued so far, oldest first; the next push schedules a drain again.
    [[nodiscard]] std::vector<QueuedEvent> take_all();

private:
    std::mutex mutex_;
    std::vector<QueuedEvent> events_;
    bool drain_scheduled_ = false;
};

// The script that hands a batch of events to the bridge in the page, or an empty text when
// there is nothing to send.
[[nodiscard]] std::string event_delivery_script(const std::vector<QueuedEvent>& events);

}  // namespace zorv::shell
