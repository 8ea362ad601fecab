// Starts a program and times it from exec to the moment its window is mapped on the X display, then
// waits and measures the resident memory of its whole process tree. Prints one JSON line:
//   {"shownSeconds":S,"rssKiB":R,"pssKiB":P,"processes":[{"pid":..,"name":..,"rssKiB":..,"pssKiB":..}]}
// (with --cpu also "cpuSeconds" and "cpuShare", and "cpuSeconds" per process) and ends the program
// (SIGTERM to every process of the tree, SIGKILL after 5 s).
//
// Usage: window_bench --title TITLE [--settle SECONDS] [--cpu SECONDS] [--timeout SECONDS] -- PROGRAM [ARGS...]
//   --title    the window to wait for (its WM_NAME or _NET_WM_NAME)
//   --settle   seconds between the window showing and the memory reading (default 5)
//   --cpu      after the memory reading, the processor time the whole tree uses over this many
//              seconds of wall time (user + system, from /proc/PID/stat)
//   --timeout  give up when no window shows within this time (default 30)

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "processes.hpp"

namespace {

using namespace zorv::bench;
using Clock = std::chrono::steady_clock;

int fail(const std::string& message) {
    std::cerr << "window_bench: " << message << "\n";
    return 1;
}

std::string window_title(Display* display, Window window) {
    const Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    if (title.empty()) {
        char* name = nullptr;
        if (XFetchName(display, window, &name) && name != nullptr) {
            title = name;
            XFree(name);
        }
    }
    return title;
}

// Waits for a MapNotify of a top-level window with the title; false at the deadline.
bool wait_for_window(Display* display, const std::string& title, Clock::time_point deadline) {
    const int fd = ConnectionNumber(display);
    while (Clock::now() < deadline) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && window_title(display, event.xmap.window) == title) return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd descriptor{fd, POLLIN, 0};
        ::poll(&descriptor, 1, static_cast<int>(std::max<long long>(left, 0)));
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::string title;
    double settle = 5, timeout = 30, cpu_window = 0;
    int first_program_argument = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--") {
            first_program_argument = i + 1;
            break;
        }
        if (i + 1 >= argc) return fail("missing value after " + argument);
        if (argument == "--title") title = argv[++i];
        else if (argument == "--settle") settle = std::stod(argv[++i]);
        else if (argument == "--timeout") timeout = std::stod(argv[++i]);
        else if (argument == "--cpu") cpu_window = std::stod(argv[++i]);
        else return fail("unknown option " + argument);
    }
    if (title.empty() || first_program_argument < 0 || first_program_argument >= argc)
        return fail("usage: window_bench --title TITLE [--settle S] [--timeout S] -- PROGRAM [ARGS...]");

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return fail("cannot open the display");
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    const auto started = Clock::now();
    const pid_t child = ::fork();
    if (child < 0) return fail("fork failed");
    if (child == 0) {
        ::close(ConnectionNumber(display));
        ::execvp(argv[first_program_argument], argv + first_program_argument);
        std::perror("window_bench: exec");
        ::_exit(127);
    }
    const bool shown = wait_for_window(
        display, title, started + std::chrono::milliseconds(static_cast<long long>(timeout * 1000)));
    const double shown_seconds = std::chrono::duration<double>(Clock::now() - started).count();
    if (!shown) {
        end_tree(child);
        return fail("no window titled \"" + title + "\" showed within " + std::to_string(timeout) + " s");
    }

    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long long>(settle * 1000)));
    long rss = 0, pss = 0;
    nlohmann::json processes = nlohmann::json::array();
    for (const pid_t pid : process_tree(child)) {
        const std::string proc = "/proc/" + std::to_string(pid);
        const long process_rss = field_kib(proc + "/status", "VmRSS");
        const long process_pss = field_kib(proc + "/smaps_rollup", "Pss");
        rss += process_rss;
        pss += process_pss;
        processes.push_back({{"pid", pid}, {"name", process_name(pid)}, {"rssKiB", process_rss}, {"pssKiB", process_pss}});
    }
    nlohmann::json result{{"shownSeconds", shown_seconds}, {"rssKiB", rss}, {"pssKiB", pss}};
    if (cpu_window > 0) {
        // Processes that come or go during the window count with what they used inside it.
        std::map<pid_t, std::pair<std::string, double>> before;
        for (const pid_t pid : process_tree(child)) before[pid] = {start_time(pid), cpu_seconds(pid)};
        const auto from = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long long>(cpu_window * 1000)));
        double used = 0;
        for (const pid_t pid : process_tree(child)) {
            const auto known = before.find(pid);
            const double earlier = known != before.end() && known->second.first == start_time(pid) ? known->second.second : 0;
            const double spent = cpu_seconds(pid) - earlier;
            used += spent;
            for (auto& process : processes)
                if (process["pid"] == pid) process["cpuSeconds"] = spent;
        }
        const double wall = std::chrono::duration<double>(Clock::now() - from).count();
        result["cpuSeconds"] = used;
        result["cpuShare"] = used / wall;
    }
    result["processes"] = processes;
    end_tree(child);
    XCloseDisplay(display);
    std::cout << result.dump() << "\n";
    return 0;
}
