// One state of the launcher's page, measured as a player leaves it: starts WebKit's WebDriver, which
// starts the launcher (a test build, "--automation"), waits for the stage to be ready, gives the
// window the input focus, runs the state's setup script in the page, lets it settle, then measures:
//   cpu        processor time (user + system) of the whole process tree over the window, per process
//   frames     animation frames the page itself asked for (its requestAnimationFrame callbacks,
//              counted by distinct frame times) over the same window, and the frames each renderer
//              drew (scene, rays, figure, pack preview); running CSS animations by name
//   trips      the command round trip: calls of a small synchronous command one after another
//   move       with --move: a page change through the sidebar, and back: frames the page got in the
//              first 700 ms after each click, when the sidebar's highlight last moved, and the times
//              of the first frames after the click
//   renderer   the GL renderer WebGL reports in the page
//   suggest    whether the low-spec suggestion showed during the page's first minute, and when
//              (seconds since the page started); the run lasts at least that minute
// Prints one JSON line.
//
// Usage: idle_bench --driver WebKitWebDriver --launcher PROGRAM [--setup SCRIPT] [--settle S]
//                   [--window S] [--trips N] [--move PAGE] [--probe SCRIPT] [--shot PNG]
// --probe runs a script after the settling time, just before the measurement (for experiments: a
// change whose cost is to be seen; its answer is the line's "probe"); --shot saves the window's picture there.
// The environment (display, session bus, data and game roots) is the caller's.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <thread>

#include "processes.hpp"
#include "driver.hpp"
#include "webdriver.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

int fail(const std::string& message) {
    std::cerr << "idle_bench: " << message << "\n";
    return 1;
}


// Counts the page's own animation frames without asking for any: every callback the page hands to
// requestAnimationFrame is wrapped, and distinct frame times are frames.
constexpr const char* count_frames = R"JS(
if (!window.__benchFrames) {
  const real = window.requestAnimationFrame.bind(window);
  const count = { callbacks: 0, frames: 0, last: -1 };
  window.requestAnimationFrame = (callback) => real((time) => {
    count.callbacks++;
    if (time !== count.last) { count.frames++; count.last = time; }
    return callback(time);
  });
  window.__benchFrames = count;
}
return true;)JS";

// What the page's renderers and style sheet are doing right now.
constexpr const char* read_page = R"JS(
const count = window.__benchFrames;
const stage = window.__stageFrames ? window.__stageFrames() : null;
const figure = window.__figure ? window.__figure.describe() : null;
const preview = [...document.querySelectorAll('canvas')].map((c) => c.__preview).find(Boolean);
const running = document.getAnimations().filter((a) => a.playState === 'running');
const names = running.map((a) => a.animationName || a.transitionProperty || a.id || 'script');
return {
  callbacks: count ? count.callbacks : 0, frames: count ? count.frames : 0,
  scene: stage ? stage.scene : -1, rays: stage ? stage.rays : -1, sceneAsleep: stage ? stage.asleep : null,
  softwareGl: stage ? stage.software : null,
  figure: figure ? figure.frames : -1, figureAsleep: figure ? figure.asleep : null,
  preview: preview && typeof preview.probe === 'function' ? preview.probe().frames : -1,
  animations: [...new Set(names)].slice(0, 12), animationCount: running.length,
  focused: document.hasFocus(), lowSpec: document.documentElement.hasAttribute('data-lowspec'),
  page: document.documentElement.dataset.page || '', sheet: document.documentElement.classList.contains('sheet-open'),
  now: performance.now(),
};)JS";

// The low-spec suggestion marks the page's storage when it shows: watched from the page's start on.
constexpr const char* watch_suggestion = R"JS(
const key = 'zorv.lowSpecSuggested';
const seen = { before: localStorage.getItem(key) === '1', at: null, fps: null, readyAt: performance.now() / 1000 };
window.__benchSuggest = seen;
const poll = setInterval(() => {
  if (localStorage.getItem(key) !== '1') return;
  if (seen.at === null) seen.at = performance.now() / 1000;
  // The rate it measured, from the toast that follows the mark.
  const shown = [...document.querySelectorAll('.toasts .toast')].map((toast) => /\((\d+) fps\)/.exec(toast.textContent || ''));
  const found = shown.find((match) => match !== null);
  if (found) seen.fps = Number(found[1]);
  if (found || performance.now() / 1000 - seen.at > 2) clearInterval(poll);
}, 250);
return true;)JS";

constexpr const char* read_suggestion = R"JS(
const seen = window.__benchSuggest || { before: false, at: null, readyAt: 0 };
return { before: seen.before, readySeconds: seen.readyAt, showed: seen.before || seen.at !== null, atSeconds: seen.at,
         fps: seen.fps, pageSeconds: performance.now() / 1000 };)JS";

// The suggestion's watch ends a minute after the page's first frame, which comes before the stage is ready.
constexpr double suggestion_watch_seconds = 62;

constexpr const char* gl_renderer = R"JS(
const gl = document.createElement('canvas').getContext('webgl');
if (!gl) return 'no WebGL';
const info = gl.getExtension('WEBGL_debug_renderer_info');
const name = info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER);
gl.getExtension('WEBGL_lose_context')?.loseContext();
return String(name);)JS";

std::string trips_script(int count) {
    return "const count = " + std::to_string(count) + R"JS(;
return (async () => {
  const times = [];
  for (let i = 0; i < count; i++) {
    const start = performance.now();
    await window.__zorvShell.invoke('machine', {});
    times.push(performance.now() - start);
  }
  return times;
})();)JS";
}

// A click on the sidebar's row for the page; resolves after 3 s with the frames of the first 700 ms
// and the last time the highlight moved, both from the click.
std::string move_script(const std::string& page) {
    return "const target = " + json(page).dump() + R"JS(;
return new Promise((resolve) => {
  const pill = document.getElementById('pill');
  const row = document.querySelector(`.side .item[data-go="${target}"]`);
  if (!pill || !row) { resolve(null); return; }
  const start = performance.now();
  let frames = 0, lastMove = 0, shape = pill.style.transform;
  const times = [];
  const frame = (now) => {
    const at = now - start;
    if (at <= 700) frames++;
    if (times.length < 40) times.push(Math.round(at));
    if (pill.style.transform !== shape) { shape = pill.style.transform; lastMove = performance.now() - start; }
    if (at < 3000) requestAnimationFrame(frame);
    else resolve({ frames, fps: frames / 0.7, restMs: lastMove, page: document.documentElement.dataset.page, times });
  };
  row.click();
  requestAnimationFrame(frame);
});)JS";
}

// Processor seconds of every process of the tree, keyed by process id and start time.
std::map<pid_t, std::pair<std::string, double>> tree_cpu(pid_t root) {
    std::map<pid_t, std::pair<std::string, double>> used;
    for (const pid_t pid : zorv::bench::process_tree(root)) used[pid] = {zorv::bench::start_time(pid), zorv::bench::cpu_seconds(pid)};
    return used;
}

}  // namespace

int main(int argc, char** argv) {
    std::string driver, launcher, setup, move, probe, shot;
    double settle = 20, window = 15;
    int trips = 300;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--driver") driver = argv[i + 1];
        else if (option == "--launcher") launcher = argv[i + 1];
        else if (option == "--setup") setup = argv[i + 1];
        else if (option == "--settle") settle = std::stod(argv[i + 1]);
        else if (option == "--window") window = std::stod(argv[i + 1]);
        else if (option == "--trips") trips = std::stoi(argv[i + 1]);
        else if (option == "--move") move = argv[i + 1];
        else if (option == "--probe") probe = argv[i + 1];
        else if (option == "--shot") shot = argv[i + 1];
        else return fail("unknown option " + option);
    }
    if (driver.empty() || launcher.empty()) return fail("usage: idle_bench --driver WebKitWebDriver --launcher PROGRAM [...]");

    int port = 0;
    const pid_t driver_pid = zorv::bench::start_driver(driver, port);
    if (driver_pid < 0) return fail("fork failed");

    std::string error;
    json result;
    {
        zorv::testing::WebDriverClient client(port);
        const auto run = [&](const std::string& script) -> json {
            auto answer = client.execute(script);
            if (!answer) {
                error = "a script failed: " + answer.error();
                return nullptr;
            }
            return *answer;
        };
        if (!zorv::bench::wait_for([&] { return client.ready(); }, std::chrono::seconds(10))) {
            error = "the driver did not come up";
        } else if (auto session = client.start_session(launcher, json::array({"--automation"})); !session) {
            error = "no session: " + session.error();
        } else if (!zorv::bench::wait_for(
                       [&] {
                           const auto ready = client.execute("return window.__ready === true");
                           return ready && *ready == true;
                       },
                       std::chrono::seconds(90))) {
            error = "the page never got ready";
        } else {
            // A player's window has the input focus; without a window manager nobody gives it.
            (void)std::system("xdotool search --name '^Zorv Launcher$' windowfocus >/dev/null 2>&1");
            result["renderer"] = run(gl_renderer);
            run(watch_suggestion);
            if (!setup.empty()) run(setup);
            std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long long>(settle * 1000)));
            if (!probe.empty()) result["probe"] = run(probe);
            if (!shot.empty())
                if (auto picture = client.screenshot(); picture) std::ofstream(shot, std::ios::binary) << *picture;
            run(count_frames);
            const json before_page = run(read_page);
            const auto before = tree_cpu(driver_pid);
            const auto from = Clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long long>(window * 1000)));
            const auto after = tree_cpu(driver_pid);
            const double wall = std::chrono::duration<double>(Clock::now() - from).count();
            const json after_page = run(read_page);
            double used = 0;
            json processes = json::array();
            for (const auto& [pid, now] : after) {
                if (pid == driver_pid) continue;
                const auto known = before.find(pid);
                const double spent = now.second - (known != before.end() && known->second.first == now.first ? known->second.second : 0);
                used += spent;
                processes.push_back({{"name", zorv::bench::process_name(pid)}, {"cpuSeconds", spent}});
            }
            result["cpuCores"] = used / wall;
            result["processes"] = processes;
            if (error.empty()) {
                const double seconds = (after_page["now"].get<double>() - before_page["now"].get<double>()) / 1000;
                json page = after_page;
                for (const char* counter : {"callbacks", "frames", "scene", "rays", "figure", "preview"})
                    page[counter] = after_page[counter].get<double>() - before_page[counter].get<double>();
                page["fps"] = page["frames"].get<double>() / seconds;
                result["page"] = page;
                result["trips"] = run(trips_script(trips));
            }
            if (error.empty() && !move.empty()) {
                result["move"] = run(move_script(move));
                result["moveBack"] = run(move_script("home"));
            }
            if (error.empty()) {
                json suggestion = run(read_suggestion);
                if (suggestion.is_object() && !suggestion["showed"].get<bool>()) {
                    const double left = suggestion_watch_seconds + suggestion["readySeconds"].get<double>() -
                                        suggestion["pageSeconds"].get<double>();
                    if (left > 0) std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long long>(left * 1000)));
                    suggestion = run(read_suggestion);
                }
                result["suggest"] = suggestion;
            }
        }
    }
    zorv::bench::end_tree(driver_pid);
    if (!error.empty()) return fail(error);
    std::cout << result.dump() << "\n";
    return 0;
}
