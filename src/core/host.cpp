/*
 * Maps each back-end event to its fixed name.
 */
#include "core/host.hpp"

namespace zorv {

std::string_view event_name(Event event) {
    switch (event) {
    case Event::launch: return "launch-event";
    case Event::accounts_changed: return "accounts-changed";
    case Event::repair: return "repair-event";
    case Event::directory: return "directory-event";
    case Event::update: return "update-event";
    case Event::music: return "music-event";
    case Event::session_ended: return "session-ended";
    case Event::window_leaving: return "window-leaving";
    case Event::close_blocked: return "close-blocked";
    }
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // when a new event has no case.
    return "";
}

}  // namespace zorv
