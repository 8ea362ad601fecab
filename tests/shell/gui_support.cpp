/*
 * Runs child programs and captures their output, hosts a private D-Bus daemon with fake services,
 * and launches the shell test program against it. Child is the base of both others: its reader
 * thread splits standard output into lines under a mutex and wakes whoever waits. PrivateBus takes
 * the daemon's address from its first non-empty line, and TestApp passes that address on in the
 * environment, so the bus must exist before the program. Bus objects are touched on one thread,
 * which PrivateBus::run reaches and waits for.
 */
#include "gui_support.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <stdexcept>

extern char** environ;

namespace zorv::shell::testing_gui {

namespace {

// A process group is done when none of its processes runs; zombies no one reaps yet don't count.
bool group_has_live_process(pid_t group) {
    // With an error code, a failure to open the folder gives an empty range and the answer false
    // instead of an exception.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const auto stat = zorv::testing::read_file(entry.path() / "stat");
        // The command name stands in parentheses and may itself hold spaces or parentheses, as in
        // "12 (a) b) S 1 12", so the fields are counted from the last closing one.
        const auto close_paren = stat.rfind(')');
        if (close_paren == std::string::npos) continue;
        char state = 0;
        int parent = 0, process_group = 0;
        if (std::sscanf(stat.c_str() + close_paren + 1, " %c %d %d", &state, &parent, &process_group) != 3) continue;
        // Z is a zombie and X a dead process; neither can still write anything.
        if (process_group == group && state != 'Z' && state != 'X') return true;
    }
    return false;
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment) {
    int pipe_ends[2];
    // Close-on-exec keeps the pipe out of other children started meanwhile. A stray copy of the
    // write end would hold back the end of file that the reader waits for.
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
    // Applied after the inherited variables, so the caller's values win; names not mentioned pass
    // through from this process.
    for (const auto& [name, value] : environment) merged[name] = value;
    std::vector<std::string> env_texts;
    for (const auto& [name, value] : merged) env_texts.push_back(name + "=" + value);
    // The pointers refer into env_texts and args, so neither may change once these are filled.
    // Everything is built before the fork, because the child of a threaded process should do no
    // allocation before execve.
    std::vector<char*> env_pointers, arg_pointers;
    for (auto& text : env_texts) env_pointers.push_back(text.data());
    env_pointers.push_back(nullptr);
    std::vector<std::string> args = argv;
    for (auto& arg : args) arg_pointers.push_back(arg.data());
    arg_pointers.push_back(nullptr);

    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // The child leads a group whose id is its own pid, which lets the destructor reach the
        // processes it starts as well.
        setpgid(0, 0);
        // The duplicate does not inherit close-on-exec, so standard output stays open in the new
        // program while both original ends close.
        dup2(pipe_ends[1], STDOUT_FILENO);
        // There is no search along PATH, so the first argument has to be a path to the program.
        execve(arg_pointers[0], arg_pointers.data(), env_pointers.data());
        // Reached only if execve failed. _exit skips the exit handlers and buffered output copied
        // from the parent, and wait_exit then reports 127.
        _exit(127);
    }
    // The parent must drop its write end, or its own reader would never see the end of file.
    close(pipe_ends[1]);
    output_ = pipe_ends[0];
    reader_ = std::thread([this] {
        std::string pending;
        char buffer[4096];
        for (;;) {
            const ssize_t got = read(output_, buffer, sizeof buffer);
            // Zero is the end of file, which comes once the last process holding the write end is
            // gone; an error ends the loop too.
            if (got <= 0) break;
            pending.append(buffer, static_cast<std::size_t>(got));
            std::size_t newline;
            // One read may hold several lines or part of one. With "ab\ncd", "ab" is stored and
            // "cd" waits for its newline; text left without a newline at the end is not stored.
            while ((newline = pending.find('\n')) != std::string::npos) {
                std::lock_guard lock(mutex_);
                lines_.push_back(pending.substr(0, newline));
                pending.erase(0, newline + 1);
                changed_.notify_all();
            }
        }
        std::lock_guard lock(mutex_);
        // Set under the lock so a waiter cannot miss it between checking and sleeping; it ends
        // waits for lines that can no longer come.
        closed_ = true;
        changed_.notify_all();
    });
}

Child::~Child() {
    // A known status means wait_exit has already reaped the child, so its pid must not be waited
    // for again.
    if (!status_) {
        kill(-pid_, SIGKILL);
        // Covers a child that has not yet reached setpgid, when the group does not exist and the
        // signal above finds nobody.
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    // The web processes outlive the program briefly: the network process writes the page's
    // storage then. Give them that time before ending the group (which also closes the pipe).
    zorv::testing::wait_until([&] { return !group_has_live_process(pid_); }, 5s);
    // Ends whatever is left in the group. Any survivor holding the write end would keep the join
    // below from returning.
    kill(-pid_, SIGKILL);
    reader_.join();
    // Closed only after the join, so the reader never reads from a descriptor that is gone or
    // reused.
    close(output_);
}

std::optional<std::string> Child::wait_for_line(const std::function<bool(const std::string&)>& accept,
                                                std::chrono::milliseconds deadline) {
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    // Every wake-up scans from the first line again, so a line printed before the call counts too.
    // The predicate runs with the mutex held and must not call back into this Child.
    changed_.wait_for(lock, zorv::testing::scaled(deadline), [&] {
        for (const auto& line : lines_)
            if (accept(line)) {
                found = line;
                return true;
            }
        return closed_;
    });
    if (!found)
        for (const auto& line : lines_)
            if (accept(line)) found = line;
    return found;
}

std::optional<std::string> Child::wait_for_prefix(const std::string& prefix, std::chrono::milliseconds deadline) {
    return wait_for_line([&](const std::string& line) { return line.starts_with(prefix); }, deadline);
}

// Looks only at what has been read so far and does not wait, so absence means something only after
// a later line or the exit was seen.
bool Child::has_line_with_prefix(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    for (const auto& line : lines_)
        if (line.starts_with(prefix)) return true;
    return false;
}

std::vector<std::string> Child::lines() const {
    // Returns a copy, since the reader thread may grow the vector at any moment.
    std::lock_guard lock(mutex_);
    return lines_;
}

std::optional<int> Child::wait_exit(std::chrono::milliseconds deadline) {
    // A child can be reaped only once, so the stored status answers later calls.
    if (status_) return status_;
    const bool ended = zorv::testing::wait_until(
        [&] {
            int status = 0;
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            // waitpid gives 0 while the child runs. Death by a signal is reported as in a shell:
            // SIGKILL is 9, so the result is 137.
            if (done == pid_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_.has_value();
        },
        deadline);
    if (!ended) return std::nullopt;
    return status_;
}

// Handed to GLib as user data by raw pointer. It is held by unique_ptr so its address stays put
// when objects_ grows.
struct PrivateBus::Object {
    PrivateBus* bus = nullptr;
    GDBusNodeInfo* node = nullptr;
    guint registration = 0;
    guint name_id = 0;
    std::function<GVariant*(const std::string&, const std::string&, GVariant*)> on_call;
    std::function<GVariant*(const std::string&)> on_property;
};

PrivateBus::PrivateBus() {
    daemon_ = std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address"},
        std::map<std::string, std::string>{});
    const auto line = daemon_->wait_for_line([](const std::string& text) { return !text.empty(); }, 10s);
    if (!line) throw std::runtime_error("dbus-daemon gave no address");
    address_ = *line;
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    // The thread uses this local by reference, which holds because the constructor waits for the
    // value before it goes on.
    std::promise<GDBusConnection*> ready;
    thread_ = std::thread([this, &ready] {
        // Has to come before the connection and registrations, so that their callbacks are
        // dispatched by this loop and not by the default context.
        g_main_context_push_thread_default(context_);
        GError* error = nullptr;
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (error != nullptr) g_error_free(error);
        // Handed over before the loop runs; work queued by run() in that gap waits in the context
        // until the loop starts.
        ready.set_value(connection);
        g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context_);
    });
    connection_ = ready.get_future().get();
    if (connection_ == nullptr) throw std::runtime_error("cannot connect to the private bus");
}

PrivateBus::~PrivateBus() {
    // Needs the loop still running, so it comes before the quit. Names and objects go first, while
    // the connection they belong to is open.
    run([this] {
        for (auto& object : objects_) {
            if (object->name_id != 0) g_bus_unown_name(object->name_id);
            g_dbus_connection_unregister_object(connection_, object->registration);
            g_dbus_node_info_unref(object->node);
        }
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    });
    g_main_loop_quit(loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void PrivateBus::run(const std::function<void()>& function) {
    std::promise<void> done;
    // Job points at locals of this call, which stay alive because the caller blocks below until
    // the bus thread has finished.
    struct Job {
        const std::function<void()>* function;
        std::promise<void>* done;
    } job{&function, &done};
    // If the caller is already on the bus thread inside a handler, GLib runs the function at once,
    // so a nested run does not wait for itself.
    g_main_context_invoke(
        context_,
        [](gpointer data) -> gboolean {
            auto* job = static_cast<Job*>(data);
            (*job->function)();
            job->done->set_value();
            return G_SOURCE_REMOVE;
        },
        &job);
    done.get_future().get();
}

void PrivateBus::serve(const std::string& name, const std::string& path, const std::string& introspection_xml,
                       std::function<GVariant*(const std::string&, const std::string&, GVariant*)> on_call,
                       std::function<GVariant*(const std::string&)> on_property) {
    auto object = std::make_unique<Object>();
    object->bus = this;
    object->on_call = std::move(on_call);
    object->on_property = std::move(on_property);
    // Ownership moves to objects_ further down, while this pointer stays valid for the callbacks.
    Object* raw = object.get();
    run([&] {
        raw->node = g_dbus_node_info_new_for_xml(introspection_xml.c_str(), nullptr);
        // These C callbacks cannot capture anything, so each finds its Object through the data
        // pointer. One table serves all objects.
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
                auto* object = static_cast<Object*>(data);
                // The invocation takes over the handler's floating result; nullptr gives an empty
                // reply, for methods without output.
                g_dbus_method_invocation_return_value(invocation,
                                                      object->on_call(sender != nullptr ? sender : "", method, parameters));
            },
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
               gpointer data) -> GVariant* {
                auto* object = static_cast<Object*>(data);
                return object->on_property ? object->on_property(property) : nullptr;
            },
            nullptr,
            {}};
        // Only the first interface in the XML is registered, so a fake with two interfaces needs
        // two calls.
        raw->registration = g_dbus_connection_register_object(connection_, path.c_str(), raw->node->interfaces[0],
                                                              &vtable, raw, nullptr, nullptr);
        raw->name_id = g_bus_own_name_on_connection(connection_, name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                                    nullptr, nullptr, nullptr);
    });
    objects_.push_back(std::move(object));
    // The name is ours once the bus says so; wait for that before anyone looks for it.
    zorv::testing::wait_until([&] {
        gboolean owned = FALSE;
        // Each poll is a run of its own, which leaves the loop free in between to handle the
        // pending request for the name. A failed call leaves owned at FALSE and is simply tried
        // again.
        run([&] {
            GVariant* reply = g_dbus_connection_call_sync(
                connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
                nullptr);
            if (reply != nullptr) {
                g_variant_get(reply, "(b)", &owned);
                g_variant_unref(reply);
            }
        });
        return owned == TRUE;
    });
}

TestApp::TestApp(const PrivateBus& bus, const std::filesystem::path& home, std::vector<std::string> args,
                 std::map<std::string, std::string> extra_environment) {
    std::map<std::string, std::string> environment = {
        {"HOME", (home / "home").string()},
        {"XDG_DATA_HOME", (home / "data").string()},
        {"XDG_CACHE_HOME", (home / "cache").string()},
        {"XDG_CONFIG_HOME", (home / "config").string()},
        {"XDG_RUNTIME_DIR", (home / "runtime").string()},
        {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
        {"NO_AT_BRIDGE", "1"},
        // An empty address keeps the web process off the accessibility bus, whose registry can stall a page.
        {"WEBKIT_A11Y_BUS_ADDRESS", ""},
    };
    for (const char* folder : {"home", "data", "cache", "config", "runtime"})
        std::filesystem::create_directories(home / folder);
    // The XDG rules ask for a runtime folder that only its owner can enter, mode 0700.
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    // Comes last so a case can override anything above, or blank a variable inherited from the
    // suite.
    for (auto& [name, value] : extra_environment) environment[name] = value;
    args.insert(args.begin(), ZORV_SHELL_TEST_APP);
    child_ = std::make_unique<Child>(args, environment);
}

std::optional<nlohmann::json> TestApp::result(const std::string& name, std::chrono::milliseconds deadline) {
    const auto line = child_->wait_for_line(
        [&](const std::string& text) {
            if (!text.starts_with("RESULT ")) return false;
            // Parsing without exceptions yields a discarded value for broken text, which is not an
            // object and so is passed over. The 7 is the length of the prefix with its space.
            const auto value = nlohmann::json::parse(text.substr(7), nullptr, false);
            return value.is_object() && value.value("name", std::string()) == name;
        },
        deadline);
    if (!line) return std::nullopt;
    // Parses the accepted line a second time, which cannot fail after the predicate took it.
    return nlohmann::json::parse(line->substr(7));
}

std::string unique_app_id() {
    static std::atomic<int> counter = 0;
    // The pid separates test processes and the counter separates cases in one process: pid 4321
    // gives p4321n0, then p4321n1.
    return "org.example.shelltest.p" + std::to_string(getpid()) + "n" + std::to_string(counter++);
}

bool has_display() {
    const char* display = std::getenv("DISPLAY");
    // A variable that is set but empty counts as no display.
    return display != nullptr && *display != '\0';
}

}  // namespace zorv::shell::testing_gui
