#pragma once

#include <string_view>

namespace zorv::shell {

// Injected at document start into the windows that hold the command transport: defines
// window.__zorvShell (invoke, invokeRaw, invokeBytes, listen, window controls) and the hidden
// delivery function that events arrive through.
//
// Transport: every call is a same-origin POST to app://localhost/__zorv/<kind>/<name>, answered
// by the scheme handler. JSON, raw bodies and raw replies all take that one road: the body is
// read as a stream (so a large upload is counted and refused while it streams), and the header
// x-zorv-reply tells the script how to settle the promise.
[[nodiscard]] std::string_view bridge_script();

// The event that carries window state changes to onStateChanged listeners.
inline constexpr std::string_view window_state_event = "zorv-shell:window-state";

}  // namespace zorv::shell
