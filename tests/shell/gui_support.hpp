#pragma once

// What the GUI cases share: a private session bus per case, the shell test program as a child
// whose printed lines can be awaited, and small D-Bus services the cases stand up as fakes.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include "testing/testing.hpp"

namespace zorv::shell::testing_gui {

using namespace std::chrono_literals;

// A child process whose standard output is read line by line.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment);
    ~Child();  // ends the child if it still runs
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The first line (from the start) that the predicate accepts, waiting up to the deadline (scaled).
    std::optional<std::string> wait_for_line(const std::function<bool(const std::string&)>& accept,
                                             std::chrono::milliseconds deadline = 60s);
    std::optional<std::string> wait_for_prefix(const std::string& prefix, std::chrono::milliseconds deadline = 60s);
    [[nodiscard]] bool has_line_with_prefix(const std::string& prefix) const;
    [[nodiscard]] std::vector<std::string> lines() const;
    // The exit status, or none when it has not ended within the deadline (scaled).
    std::optional<int> wait_exit(std::chrono::milliseconds deadline = 60s);

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool closed_ = false;
    std::optional<int> status_;
};

// A session bus of the case's own, so cases running side by side never meet on the bus. The
// case's fakes are served from a thread of their own.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();

    [[nodiscard]] const std::string& address() const { return address_; }
    [[nodiscard]] GDBusConnection* connection() const { return connection_; }
    // Runs the function on the bus thread and waits for it (D-Bus handlers run there too).
    void run(const std::function<void()>& function);
    // Serves an object: the handler gets (method, parameters) and gives the reply's parameters.
    void serve(const std::string& name, const std::string& path, const std::string& introspection_xml,
               std::function<GVariant*(const std::string& sender, const std::string& method, GVariant* parameters)>
                   on_call,
               std::function<GVariant*(const std::string& property)> on_property = nullptr);

private:
    std::unique_ptr<Child> daemon_;
    std::string address_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
    GDBusConnection* connection_ = nullptr;
    struct Object;
    std::vector<std::unique_ptr<Object>> objects_;
};

// The shell test program under the suite's display, with its own folders and the case's bus.
class TestApp {
public:
    TestApp(const PrivateBus& bus, const std::filesystem::path& home, std::vector<std::string> args,
            std::map<std::string, std::string> extra_environment = {});

    Child& child() { return *child_; }
    // The RESULT line that the page reported under this name.
    std::optional<nlohmann::json> result(const std::string& name, std::chrono::milliseconds deadline = 60s);

private:
    std::unique_ptr<Child> child_;
};

// A fresh application id per case, so parallel cases never take each other for a running instance.
std::string unique_app_id();

// True when the suite gave us a display; GUI cases skip otherwise.
bool has_display();

}  // namespace zorv::shell::testing_gui
