// The fake files mirror: the stable game manifest, the files it names and the full package, from
// releases made by generate_release, with HTTP ranges as a CDN answers them.

#include <map>
#include <mutex>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "fakes/fake_services.hpp"
#include "fakes/game_release.hpp"
#include "fakes/ranged_body.hpp"
#include "text/hash.hpp"

namespace zorv::fakes {
namespace {

using nlohmann::json;

// One release as loaded from disk: its manifest and info stay in memory, while its game files are
// only noted as paths in MirrorState.
struct LoadedRelease {
    std::filesystem::path folder;
    // Still holds the "{{origin}}" markers; they are filled for each request, because the origin
    // is taken from the request.
    std::string manifest_template;
    json info;
};

// Shared by the route handlers, which read and change the maps and the selection only while
// holding the mutex.
struct MirrorState {
    std::mutex mutex;
    std::map<std::string, LoadedRelease> releases;
    std::map<std::string, std::filesystem::path> blobs;  // "<sha256>" and "<sha256>.zip" → file
    // A key into releases. It is set only to a loaded name and releases are not erased, so once
    // set it keeps resolving.
    std::string stable;
};

// Maps the release's content hashes to paths and stores it under the name. Loading the same name
// again replaces that entry, while blobs from earlier loads stay available. The unexpected return
// comes before any change to the state.
std::expected<json, std::string> load_release(MirrorState& state, const std::string& name,
                                              const std::filesystem::path& folder) {
    const std::string manifest = read_whole_file(folder / "manifest.json");
    // With exceptions switched off, bad JSON gives a discarded value, which the check below turns
    // into an error text.
    const json info = json::parse(read_whole_file(folder / "release.json"), nullptr, false);
    const json parsed = json::parse(manifest, nullptr, false);
    if (manifest.empty() || info.is_discarded() || parsed.is_discarded() || !parsed.contains("files"))
        return std::unexpected("no generated release in " + folder.string());
    // The files are read and parsed before the lock is taken, so a slow load does not hold up
    // requests.
    std::lock_guard lock(state.mutex);
    for (const auto& file : parsed["files"]) {
        const std::string sha = file.value("sha256", "");
        // A hash starting with ab maps to objects/ab/ab…, the layout the generator writes. Entries
        // without a 64-character hash are passed over, and files with equal content share one key.
        if (sha.size() == 64) state.blobs[sha] = folder / "objects" / sha.substr(0, 2) / sha;
    }
    if (parsed.contains("bootstrap") && parsed["bootstrap"].is_object()) {
        const std::string sha = parsed["bootstrap"].value("sha256", "");
        // The suffix keeps package keys apart from game file keys in the same map.
        state.blobs[sha + ".zip"] = folder / "bootstrap" / (sha + ".zip");
    }
    state.releases[name] = LoadedRelease{folder, manifest, info};
    return info;
}

}  // namespace

ServiceModule game_mirror_module() {
    ServiceModule module;
    module.name = "game";
    module.routes_help =
        "  GET  /game/linux-x64/stable-runtime/manifest.json   the selected stable release's manifest\n"
        "  GET  /objects/{aa}/{sha256}                        a game file (Range: 200, 206, 416)\n"
        "  GET  /bootstrap/{sha256}.zip                       a full package (Range as above)\n"
        "  POST /_control/game/load {\"name\",\"dir\"}          serve a release made by `gen --out DIR`\n"
        "  POST /_control/game/select {\"stable\":\"name\"}     choose the stable release\n"
        "  GET  /_control/game/release/{name}                 {\"manifestSha256\",\"files\",\"bytes\",\"package\"}\n";

    module.install = [](Router& router) {
        // The handlers copy this shared pointer, so the state lives as long as any of them.
        auto state = std::make_shared<MirrorState>();

        router.get("/game/linux-x64/stable-runtime/manifest.json",
                   [state, router](const httplib::Request& request, httplib::Response& response) {
                       std::lock_guard lock(state->mutex);
                       const auto release = state->releases.find(state->stable);
                       if (release == state->releases.end()) {
                           response.status = 404;
                           response.set_content("no stable release selected\n", "text/plain");
                           return;
                       }
                       response.set_content(fill_origin(release->second.manifest_template, router.origin_of(request)),
                                            "application/json");
                   });

        // The path is copied out under the lock and the file is served after its release, so a
        // long download does not block loads, selections or other downloads. An empty path stands
        // for an unknown key.
        auto serve_blob = [state](const std::string& key, const httplib::Request& request, httplib::Response& response) {
            std::filesystem::path path;
            {
                std::lock_guard lock(state->mutex);
                const auto found = state->blobs.find(key);
                if (found != state->blobs.end()) path = found->second;
            }
            if (path.empty()) {
                response.status = 404;
                response.set_content("no such object\n", "text/plain");
                return;
            }
            serve_file(path, request, response);
        };
        // Only the full hash is captured; the two-digit folder in the URL has to be hex but is not
        // compared with it.
        router.get(R"(/objects/[0-9a-f]{2}/([0-9a-f]{64}))",
                   [serve_blob](const httplib::Request& request, httplib::Response& response) {
                       serve_blob(request.matches[1].str(), request, response);
                   });
        router.get(R"(/bootstrap/([0-9a-f]{64})\.zip)",
                   [serve_blob](const httplib::Request& request, httplib::Response& response) {
                       // Puts back the suffix that the capture leaves out, to match the key made
                       // in load_release().
                       serve_blob(request.matches[1].str() + ".zip", request, response);
                   });

        router.control("POST", "game/load", [state](const httplib::Request& request, httplib::Response& response) {
            const json body = json::parse(request.body, nullptr, false);
            if (!body.is_object() || !body.contains("name") || !body["name"].is_string() || !body.contains("dir") ||
                !body["dir"].is_string())
                return reply_json(response, 400, {{"error", "needs {\"name\",\"dir\"}"}});
            auto loaded = load_release(*state, body["name"].get<std::string>(), body["dir"].get<std::string>());
            if (!loaded) return reply_json(response, 400, {{"error", loaded.error()}});
            reply_json(response, 200, *loaded);
        });
        router.control("POST", "game/select", [state](const httplib::Request& request, httplib::Response& response) {
            const json body = json::parse(request.body, nullptr, false);
            if (!body.is_object() || !body.contains("stable") || !body["stable"].is_string())
                return reply_json(response, 400, {{"error", "needs {\"stable\":\"name\"}"}});
            std::lock_guard lock(state->mutex);
            const std::string name = body["stable"].get<std::string>();
            // A release has to be loaded before it can be selected; an unknown name leaves the
            // earlier selection in place.
            if (!state->releases.contains(name)) return reply_json(response, 404, {{"error", "no release " + name}});
            state->stable = name;
            reply_json(response, 200, {{"stable", name}});
        });
        router.control("GET", R"(game/release/([^/]+))",
                       [state, router](const httplib::Request& request, httplib::Response& response) {
                           std::lock_guard lock(state->mutex);
                           const auto release = state->releases.find(request.matches[1].str());
                           if (release == state->releases.end())
                               return reply_json(response, 404, {{"error", "no such release"}});
                           json out = release->second.info;
                           // Hashes the manifest as filled for this request's origin, so the
                           // result matches what the manifest route serves under the same origin.
                           // A hash of the template would not.
                           out["manifestSha256"] = text::sha256_hex(
                               fill_origin(release->second.manifest_template, router.origin_of(request)));
                           reply_json(response, 200, out);
                       });
    };
    return module;
}

}  // namespace zorv::fakes
