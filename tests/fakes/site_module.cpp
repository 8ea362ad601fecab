// The fake community site's account pages for the "site-login" window: one page that reports what
// the launcher gave it (the page object, whether it is frozen and fixed) and whether it can reach
// the launcher's commands, then acts out the scripted scenario: back to the return address with a
// code, "unlinked" or an error, with a wrong or doubled state, through a server redirect, a link to
// another origin, a pop-up, a third-party frame, or nothing. The return address itself must never
// be requested; the fake counts it.

#include <mutex>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "fakes/fake_services.hpp"

namespace zorv::fakes {
namespace {

using nlohmann::json;

// The handlers and the reset callback share this one record, and each takes the mutex before
// touching a field, because the HTTP server may run requests at the same time.
struct SiteState {
    std::mutex mutex;
    // Compared as plain text by the page's script. A text that no branch knows, such as "idle",
    // matches nothing, and the page then stays where it is.
    std::string scenario = "code";
    // One entry per report, in order of arrival. Setting a new scenario doesn't empty it; a reset
    // does.
    json seen = json::array();
    int return_hits = 0;
};

constexpr const char* account_page = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Account</title></head><body><p>Account</p><script>
(async () => {
  const object = window.__zorvLauncher;
  let redefineThrew = false, deleteWorked = false;
  try { Object.defineProperty(window, '__zorvLauncher', { value: 1 }); } catch (e) { redefineThrew = true; }
  try { deleteWorked = delete window.__zorvLauncher; } catch (e) { deleteWorked = false; }
  let invoke = 'absent';
  try {
    const answer = await fetch('app://localhost/__zorv/invoke/bind_cancel', { method: 'POST', body: '{}' });
    invoke = 'answered ' + answer.status;
  } catch (e) { invoke = 'refused'; }
  const report = { object: object === undefined ? null : object, isFrozen: object ? Object.isFrozen(object) : false,
                   redefineThrew, deleteWorked, search: location.search, shell: typeof window.__zorvShell, invoke };
  await fetch('/__seen', { method: 'POST', body: JSON.stringify(report) });
  const scenario = await (await fetch('/__scenario', { cache: 'no-store' })).text();
  const state = object ? object.state : '';
  const back = (query) => location.assign('/account/launcher/?' + query);
  const other = location.protocol + '//127.0.0.2:' + location.port;
  if (scenario === 'code') back('state=' + state + '&code=ABCDEF123456');
  else if (scenario === 'unlinked') back('state=' + state + '&unlinked=1');
  else if (scenario.startsWith('error:')) back('state=' + state + '&error=' + encodeURIComponent(scenario.slice(6)));
  else if (scenario === 'wrongState') back('state=' + (state[0] === 'a' ? 'b' : 'a') + state.slice(1) + '&code=ABCDEF123456');
  else if (scenario === 'both') back('state=' + state + '&error=NOT_LINKED&code=ABCDEF123456');
  else if (scenario === 'twoStates') back('state=bad&state=' + state + '&code=ABCDEF123456');
  else if (scenario === 'redirect') location.assign('/go?state=' + state);
  else if (scenario === 'external') { const a = document.createElement('a'); a.href = other + '/x'; document.body.appendChild(a); a.click(); }
  else if (scenario === 'popup') window.open(location.origin + '/account/other');
  else if (scenario === 'iframe' || scenario === 'frameThenCode') {
    // Another origin on this same server: a third-party frame such as a captcha.
    const f = document.createElement('iframe');
    f.src = location.protocol + '//localhost:' + location.port + '/frame';
    if (scenario === 'frameThenCode') f.onload = () => back('state=' + state + '&code=ABCDEF123456');
    document.body.appendChild(f);
  }
})();
</script></body></html>)";

}  // namespace

// Fills in the module's description; routes exist once something calls install with a router.
ServiceModule site_module() {
    ServiceModule module;
    module.name = "site";
    module.routes_help =
        "  GET  /account/, /account/other  the account page (reports to /__seen, then acts out the scenario)\n"
        "  GET  /go?state=S                302 to the return address with S and code ABCDEF123456\n"
        "  GET  /account/launcher/         the return address: counted, must never be requested\n"
        "  GET  /_control/site             {\"scenario\",\"seen\",\"returnHits\"}\n"
        "  POST /_control/site             {\"scenario\": code|unlinked|error:<text>|wrongState|both|twoStates|\n"
        "                                   redirect|external|popup|iframe|frameThenCode|idle}\n"
        "  GET  /frame                     a page for a frame of another origin (http://localhost:<port>)\n";
    module.install = [](Router& router) {
        // The lambdas below capture this handle by value, as the local variable is gone when
        // install returns and the handlers run later.
        auto state = router.shared<SiteState>("site");
        // Repeats the starting values of SiteState. A field added there needs a line here too, or
        // its value carries over from one test to the next.
        router.on_reset([state] {
            std::lock_guard lock(state->mutex);
            state->scenario = "code";
            state->seen = json::array();
            state->return_hits = 0;
        });
        // The pop-up's address gets the same page, so a pop-up that does open gives itself away
        // with a second report.
        const auto page = [](const httplib::Request&, httplib::Response& response) {
            response.set_content(account_page, "text/html; charset=utf-8");
        };
        router.get("/account/", page);
        router.get("/account/other", page);
        // A hit is counted and answered normally, not refused, so the page sees no difference and
        // the test learns of it from returnHits.
        router.get("/account/launcher/", [state](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(state->mutex);
            ++state->return_hits;
            response.set_content("the launcher must never load this", "text/plain");
        });
        router.get("/frame", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<!doctype html><p>frame</p><a href=\"/account/\">x</a>", "text/html; charset=utf-8");
        });
        // Brings the return address up as a server's redirect instead of a navigation by script:
        // /go?state=ab12 answers with /account/launcher/?state=ab12&code=ABCDEF123456. Without a
        // state parameter the redirect carries an empty one.
        router.get("/go", [](const httplib::Request& request, httplib::Response& response) {
            response.status = 302;
            response.set_header("Location", "/account/launcher/?state=" + request.get_param_value("state") +
                                                "&code=ABCDEF123456");
        });
        router.get("/__scenario", [state](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(state->mutex);
            response.set_content(state->scenario, "text/plain");
        });
        router.post("/__seen", [state](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(state->mutex);
            // With exceptions off, a body that isn't JSON gives a discarded value.
            const json report = json::parse(request.body, nullptr, false);
            // Such a body is kept as a JSON string, so that the test can see what was sent.
            state->seen.push_back(report.is_discarded() ? json(request.body) : report);
            reply_json(response, 200, json::object());
        });
        // One lock covers the three values, so they belong to the same moment.
        router.control("GET", "site", [state](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(state->mutex);
            reply_json(response, 200, {{"scenario", state->scenario}, {"seen", state->seen}, {"returnHits", state->return_hits}});
        });
        router.control("POST", "site", [state](const httplib::Request& request, httplib::Response& response) {
            const json body = json::parse(request.body, nullptr, false);
            // The object test has to come first, since value() throws on other JSON types. A
            // missing key gives null, which fails is_string() and ends in 400 like a number would.
            if (!body.is_object() || !body.value("scenario", json()).is_string())
                return reply_json(response, 400, {{"error", "needs {\"scenario\": text}"}});
            // Reached after the checks, so a refused request leaves the scenario as it was. The
            // text isn't compared with the known names.
            std::lock_guard lock(state->mutex);
            state->scenario = body["scenario"].get<std::string>();
            reply_json(response, 200, json::object());
        });
    };
    return module;
}

}  // namespace zorv::fakes
