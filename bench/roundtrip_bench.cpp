// The command round trip of the launcher's page while it idles on the home page: starts WebKit's
// WebDriver, which starts the launcher (a test build, "--automation"), waits for the page to show
// the window, lets it idle, then times from inside the page COUNT calls of a small synchronous
// command one after another, and COUNT fetches of a small embedded asset. Prints one JSON line:
//   {"commands":[ms...],"assets":[ms...]}
//
// Usage: roundtrip_bench --driver WebKitWebDriver --launcher PROGRAM [--count N] [--idle MS]
// The environment (display, session bus, data and game roots) is the caller's.

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "processes.hpp"
#include "driver.hpp"
#include "webdriver.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

int fail(const std::string& message) {
    std::cerr << "roundtrip_bench: " << message << "\n";
    return 1;
}


// Runs in the page; WebDriver waits for the promise. Each time covers one call, nothing else.
std::string timing_script(int count) {
    const char* prelude = std::getenv("BENCH_PRELUDE");
    return std::string(prelude ? prelude : "") + "const count = " + std::to_string(count) + R"JS(;
return (async () => {
const shell = window.__zorvShell;
const commands = [], assets = [];
for (let i = 0; i < count; i++) {
  const start = performance.now();
  await shell.invoke('machine', {});
  commands.push(performance.now() - start);
}
for (let i = 0; i < count; i++) {
  const start = performance.now();
  const answer = await fetch('/index.html', {cache: 'no-store'});
  await answer.text();
  assets.push(performance.now() - start);
}
return {commands, assets};
})();)JS";
}

// Scripts run at most 30 s under WebDriver: the calls go in batches well below that.
constexpr int batch = 100;

}  // namespace

int main(int argc, char** argv) {
    std::string driver, launcher;
    int count = 1000, idle_ms = 5000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--driver") driver = argv[i + 1];
        else if (option == "--launcher") launcher = argv[i + 1];
        else if (option == "--count") count = std::stoi(argv[i + 1]);
        else if (option == "--idle") idle_ms = std::stoi(argv[i + 1]);
        else return fail("unknown option " + option);
    }
    if (driver.empty() || launcher.empty())
        return fail("usage: roundtrip_bench --driver WebKitWebDriver --launcher PROGRAM [--count N] [--idle MS]");

    int port = 0;
    const pid_t driver_pid = zorv::bench::start_driver(driver, port);
    if (driver_pid < 0) return fail("fork failed");
    // The driver started the launcher: ending the driver's tree ends the launcher too.
    const auto stop_driver = [&] { zorv::bench::end_tree(driver_pid); };

    std::string error;
    json times;
    {
        zorv::testing::WebDriverClient client(port);
        if (!zorv::bench::wait_for([&] { return client.ready(); }, std::chrono::seconds(10))) {
            error = "the driver did not come up";
        } else if (auto session = client.start_session(launcher, json::array({"--automation"})); !session) {
            error = "no session: " + session.error();
        } else if (!zorv::bench::wait_for(
                       [&] {
                           const auto shown = client.execute(
                               "return document.visibilityState === 'visible' && "
                               "document.getElementById('root').childElementCount > 0");
                           return shown && *shown == true;
                       },
                       std::chrono::seconds(30))) {
            error = "the page did not show the window";
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(idle_ms));
            times = {{"commands", json::array()}, {"assets", json::array()}};
            for (int done = 0; done < count && error.empty(); done += batch) {
                auto result = client.execute(timing_script(std::min(batch, count - done)));
                if (!result) {
                    error = "the timing script failed: " + result.error();
                    break;
                }
                for (const char* kind : {"commands", "assets"})
                    for (const auto& time : (*result)[kind]) times[kind].push_back(time);
            }
        }
    }
    stop_driver();
    if (!error.empty()) return fail(error);
    std::cout << times.dump() << "\n";
    return 0;
}
