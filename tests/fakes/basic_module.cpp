// Generic routes for the HTTP client's own tests: plain answers, statuses, redirects, broken and
// slow bodies.

#include <map>
#include <mutex>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "fakes/fake_services.hpp"

namespace zorv::fakes {

namespace {

// The fallback stands in for an absent parameter only. A value with no leading digits reads as 0,
// so ?fail=x means no failures, and text after the digits is ignored.
std::size_t number_param(const httplib::Request& request, const char* name, std::size_t fallback) {
    if (!request.has_param(name)) return fallback;
    return static_cast<std::size_t>(std::strtoull(request.get_param_value(name).c_str(), nullptr, 10));
}

// The range is checked before the cast to int, so a huge number cannot wrap into a valid status.
// With a fallback of 503, status=99 gives 503 and status=404 gives 404.
int status_param(const httplib::Request& request, const char* name, int fallback) {
    const auto value = number_param(request, name, static_cast<std::size_t>(fallback));
    return value >= 100 && value <= 999 ? static_cast<int>(value) : fallback;
}

// Streams the same bytes with either framing. Pieces are computed from the offset, so a large body
// is never held in memory as a whole.
void set_big_body(httplib::Response& response, std::size_t bytes, bool chunked) {
    if (chunked) {
        response.set_chunked_content_provider(
            "application/octet-stream", [bytes](std::size_t offset, httplib::DataSink& sink) {
                // A chunked body has no announced length, so the library keeps asking until done()
                // is called; returning true alone would not end it.
                if (offset >= bytes) {
                    sink.done();
                    return true;
                }
                // At most 64 KiB per call: 100000 bytes go out as 65536 and then 34464.
                const std::string piece = big_body(offset, std::min<std::size_t>(bytes - offset, 64 * 1024));
                return sink.write(piece.data(), piece.size());
            });
        return;
    }
    // A length of zero leaves a provider nothing to send, so the empty body is set as plain
    // content.
    if (bytes == 0) {
        response.set_content("", "application/octet-stream");
        return;
    }
    response.set_content_provider(bytes, "application/octet-stream",
                                  [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                      const std::string piece = big_body(offset, std::min<std::size_t>(length, 64 * 1024));
                                      return sink.write(piece.data(), piece.size());
                                  });
}

}  // namespace

// Each byte depends on its absolute position alone, so a test can check a part of a body however
// it was split. big_body(0, 3) takes alphabet places 0, 7 and 14, which gives "07e".
std::string big_body(std::size_t offset, std::size_t length) {
    static constexpr std::string_view alphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_";
    std::string out(length, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        // With 64 characters, at * 7 alone would repeat every 64 bytes. Adding at / 4093 shifts
        // the pattern by one place every 4093 bytes, so blocks from different places can be told
        // apart.
        const std::size_t at = offset + i;
        out[i] = alphabet[(at * 7 + at / 4093) % alphabet.size()];
    }
    return out;
}

// Fills in a module record; no route exists until install is called with a router. The help text
// repeats the defaults that the handlers pass as fallbacks, so the two have to change together.
ServiceModule basic_module() {
    ServiceModule module;
    module.name = "basic";
    module.routes_help =
        "  GET  /text[?body=T]                 200, a short UTF-8 text (or T)\n"
        "  GET  /empty                         204\n"
        "  ANY  /status/{n}[?location=U]       status n, optionally with a Location header\n"
        "  GET  /flaky/{id}?fail=k&status=s    s (default 503) k times (default 2) per id, then 200\n"
        "  GET  /redirect/{n}[?code=c]         n redirects (relative, code c, default 302), then 200\n"
        "  ANY  /redirect-to?u=U[&code=c]      a redirect to U (code c, default 302)\n"
        "  GET  /truncated?declared=N&sent=K   announces N bytes (default 100), sends K (default 10), closes\n"
        "  GET  /slow?ms=N                     answers after N ms (default 1000)\n"
        "  GET  /big?bytes=N[&chunked=1]       N bytes (default 1 MiB) of a fixed pattern, streamed\n"
        "  ANY  /echo                          the request as JSON: method, path, query, headers, body\n";

    module.install = [](Router& router) {
        router.get("/text", [](const httplib::Request& request, httplib::Response& response) {
            // Presence is what counts: ?body= with nothing after it gives an empty answer, not the
            // standard text.
            const std::string body = request.has_param("body") ? request.get_param_value("body") : std::string(basic_text);
            response.set_content(body, "text/plain; charset=utf-8");
        });

        router.get("/empty", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });

        router.any(R"(/status/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            const int status = std::stoi(request.matches[1].str());
            response.status = status;
            if (request.has_param("location")) response.set_header("Location", request.get_param_value("location"));
            // HTTP allows no body with 204 or 304, and stray bytes after such an answer would
            // upset the next one on the same connection.
            if (status != 204 && status != 304) response.set_content("status " + std::to_string(status) + "\n", "text/plain");
        });

        // The reset hook and the flaky handler share these counts after install has returned,
        // hence the shared_ptr; the mutex in first guards the map in second.
        auto counters = std::make_shared<std::pair<std::mutex, std::map<std::string, std::size_t>>>();
        router.on_reset([counters] {
            std::lock_guard lock(counters->first);
            counters->second.clear();
        });
        router.get(R"(/flaky/([^/]+))", [counters](const httplib::Request& request, httplib::Response& response) {
            const std::size_t failures = number_param(request, "fail", 2);
            std::size_t seen = 0;
            {
                std::lock_guard lock(counters->first);
                // A new id starts at 0 and the old value is what counts. With fail=2 the first two
                // requests see 0 and 1 and fail, and the third sees 2 and succeeds.
                seen = counters->second[request.matches[1].str()]++;
            }
            if (seen < failures) {
                response.status = status_param(request, "status", 503);
                response.set_content("failure " + std::to_string(seen + 1) + "\n", "text/plain");
                return;
            }
            response.set_content("ok after " + std::to_string(failures) + " failures\n", "text/plain");
        });

        router.get(R"(/redirect/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            const std::size_t left = std::stoul(request.matches[1].str());
            if (left == 0) {
                response.set_content("end of the redirect chain\n", "text/plain");
                return;
            }
            const auto mark = request.target.find('?');
            // The query travels along so that code applies to each hop: /redirect/2?code=307 leads
            // to /redirect/1?code=307, then to /redirect/0?code=307, which answers 200.
            const std::string query = mark == std::string::npos ? "" : request.target.substr(mark);
            response.status = status_param(request, "code", 302);
            response.set_header("Location", "/redirect/" + std::to_string(left - 1) + query);
        });

        router.any("/redirect-to", [](const httplib::Request& request, httplib::Response& response) {
            if (!request.has_param("u")) {
                response.status = 400;
                response.set_content("u is missing\n", "text/plain");
                return;
            }
            response.status = status_param(request, "code", 302);
            response.set_header("Location", request.get_param_value("u"));
        });

        router.get("/truncated", [](const httplib::Request& request, httplib::Response& response) {
            // At least one byte is declared, so there is always a body to break off.
            const std::size_t declared = std::max<std::size_t>(1, number_param(request, "declared", 100));
            // Capped at the declared length; with sent equal to declared the body is complete and
            // nothing is cut off.
            const std::size_t sent = std::min(declared, number_param(request, "sent", 10));
            response.set_content_provider(declared, "application/octet-stream",
                                          [sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                              // The headers have already promised the declared
                                              // length when this ends the transfer. With the
                                              // defaults, the first call writes 10 bytes and the
                                              // second, at offset 10, fails with 90 still owed.
                                              if (offset >= sent) return false;  // close mid-body
                                              const std::string piece = big_body(offset, sent - offset);
                                              return sink.write(piece.data(), piece.size());
                                          });
        });

        // The handler keeps its own copy of the router and so does not depend on the reference
        // that install was given.
        router.get("/slow", [router](const httplib::Request& request, httplib::Response& response) {
            router.pause(std::chrono::milliseconds(number_param(request, "ms", 1000)));
            response.set_content("slow answer\n", "text/plain");
        });

        router.get("/big", [](const httplib::Request& request, httplib::Response& response) {
            set_big_body(response, number_param(request, "bytes", std::size_t{1} << 20),
                         number_param(request, "chunked", 0) != 0);
        });

        router.any("/echo", [](const httplib::Request& request, httplib::Response& response) {
            nlohmann::json headers = nlohmann::json::object();
            // httplib adds these four entries to the header map itself; the client did not send
            // them.
            for (const auto& [name, value] : request.headers)
                if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" && name != "LOCAL_PORT")
                    headers[name] = value;
            // The query is cut from the raw target, so it comes back with its percent escapes as
            // sent.
            const auto mark = request.target.find('?');
            const nlohmann::json out = {{"method", request.method},
                                        {"path", request.path},
                                        {"query", mark == std::string::npos ? "" : request.target.substr(mark + 1)},
                                        {"headers", headers},
                                        {"body", request.body}};
            // A body that is not valid UTF-8 would make a strict dump throw. Bad bytes are
            // replaced instead, so binary bodies are not echoed byte for byte.
            response.set_content(out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                                 "application/json");
        });
    };
    return module;
}

}  // namespace zorv::fakes
