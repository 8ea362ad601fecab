#pragma once

// What the benchmarks that drive the launcher's page share: WebKit's WebDriver started on a free
// local port, and polling a condition with a deadline.

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "webdriver.hpp"

namespace zorv::bench {

// Polls the condition every 50 ms until it holds or the time is up.
template <typename Condition>
bool wait_for(Condition condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Starts the driver on a free port; the process id, -1 when it could not be started.
inline pid_t start_driver(const std::string& driver, int& port) {
    port = zorv::testing::free_local_port();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const std::string port_option = "--port=" + std::to_string(port);
        ::execl(driver.c_str(), driver.c_str(), port_option.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

}  // namespace zorv::bench
