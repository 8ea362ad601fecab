// Holds back the first session-bus connection the tray indicator library asks for, as a loaded
// machine can: the library then hears of the tray host before it has a connection to reach it
// over. Set SHELL_TEST_LATE_INDICATOR_BUS_MS to the delay; every other caller is left alone.

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <string_view>

#include <gio/gio.h>

namespace {

struct Held {
    GAsyncReadyCallback callback;
    gpointer data;
    guint delay_ms;
    GObject* source = nullptr;
    GAsyncResult* result = nullptr;
};

bool from_indicator_library(void* caller) {
    Dl_info info{};
    return dladdr(caller, &info) != 0 && info.dli_fname != nullptr &&
           std::string_view(info.dli_fname).find("appindicator") != std::string_view::npos;
}

std::atomic<bool> held_once = false;

}  // namespace

extern "C" void g_bus_get(GBusType type, GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
    using Real = void (*)(GBusType, GCancellable*, GAsyncReadyCallback, gpointer);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "g_bus_get"));
    const char* delay = std::getenv("SHELL_TEST_LATE_INDICATOR_BUS_MS");
    if (delay == nullptr || !from_indicator_library(__builtin_return_address(0)) || held_once.exchange(true)) {
        real(type, cancellable, callback, data);
        return;
    }
    auto* held = new Held{callback, data, static_cast<guint>(std::strtoul(delay, nullptr, 10))};
    real(
        type, cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* held = static_cast<Held*>(data);
            held->source = source != nullptr ? G_OBJECT(g_object_ref(source)) : nullptr;
            held->result = G_ASYNC_RESULT(g_object_ref(result));
            g_timeout_add(
                held->delay_ms,
                [](gpointer data) -> gboolean {
                    auto* held = static_cast<Held*>(data);
                    held->callback(held->source, held->result, held->data);
                    if (held->source != nullptr) g_object_unref(held->source);
                    g_object_unref(held->result);
                    delete held;
                    return G_SOURCE_REMOVE;
                },
                held);
        },
        held);
}
