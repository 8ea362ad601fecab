// The fake files mirror: the stable game manifest, the files it names and the full package, from
// releases made by generate_release, with HTTP ranges as a CDN answers them.

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "fakes/fake_services.hpp"
#include "fakes/game_release.hpp"
#include "text/hash.hpp"

namespace zorv::fakes {
namespace {

using nlohmann::json;

struct LoadedRelease {
    std::filesystem::path folder;
    std::string manifest_template;
    json info;
};

struct MirrorState {
    std::mutex mutex;
    std::map<std::string, LoadedRelease> releases;
    std::map<std::string, std::filesystem::path> blobs;  // "<sha256>" and "<sha256>.zip" → file
    std::string stable;
};

std::string read_whole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string origin_of(const Router& router, const httplib::Request& request) {
    return request.ssl != nullptr ? router.https_origin() : router.http_origin();
}

void reply_json(httplib::Response& response, int status, const json& value) {
    response.status = status;
    response.set_content(value.dump(), "application/json");
}

// "bytes=N-" or "bytes=N-M"; anything else (several ranges, suffix ranges) is served whole.
std::optional<std::pair<std::uint64_t, std::optional<std::uint64_t>>> single_range(const httplib::Request& request) {
    if (!request.has_header("Range")) return std::nullopt;
    const std::string value = request.get_header_value("Range");
    if (!value.starts_with("bytes=") || value.find(',') != std::string::npos) return std::nullopt;
    const std::string bounds = value.substr(6);
    const auto dash = bounds.find('-');
    if (dash == std::string::npos || dash == 0) return std::nullopt;
    try {
        const std::uint64_t first = std::stoull(bounds.substr(0, dash));
        if (dash + 1 == bounds.size()) return std::pair{first, std::optional<std::uint64_t>()};
        return std::pair{first, std::optional<std::uint64_t>(std::stoull(bounds.substr(dash + 1)))};
    } catch (...) {
        return std::nullopt;
    }
}

// The file as a 200, a 206 for a satisfiable range, or a 416.
void serve_file(const std::filesystem::path& path, const httplib::Request& request, httplib::Response& response) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0) {
        if (fd >= 0) ::close(fd);
        response.status = 404;
        response.set_content("no such file\n", "text/plain");
        return;
    }
    const auto size = static_cast<std::uint64_t>(status.st_size);
    std::uint64_t first = 0, last = size == 0 ? 0 : size - 1;
    response.set_header("Accept-Ranges", "bytes");
    if (const auto range = single_range(request)) {
        if (range->first >= size || (range->second && *range->second < range->first)) {
            ::close(fd);
            response.status = 416;
            response.set_header("Content-Range", "bytes */" + std::to_string(size));
            return;
        }
        first = range->first;
        last = std::min(range->second.value_or(size - 1), size - 1);
        response.status = 206;
        response.set_header("Content-Range",
                            "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
    } else {
        response.status = 200;
    }
    if (size == 0) {
        ::close(fd);
        response.set_content("", "application/octet-stream");
        return;
    }
    const std::uint64_t length = last - first + 1;
    response.set_content_provider(
        static_cast<std::size_t>(length), "application/octet-stream",
        [fd, first](std::size_t offset, std::size_t wanted, httplib::DataSink& sink) {
            char buffer[256 * 1024];
            const std::size_t n = std::min(wanted, sizeof buffer);
            const ssize_t got = ::pread(fd, buffer, n, static_cast<off_t>(first + offset));
            if (got <= 0) return false;
            return sink.write(buffer, static_cast<std::size_t>(got));
        },
        [fd](bool) { ::close(fd); });
}

std::expected<json, std::string> load_release(MirrorState& state, const std::string& name,
                                              const std::filesystem::path& folder) {
    const std::string manifest = read_whole(folder / "manifest.json");
    const json info = json::parse(read_whole(folder / "release.json"), nullptr, false);
    const json parsed = json::parse(manifest, nullptr, false);
    if (manifest.empty() || info.is_discarded() || parsed.is_discarded() || !parsed.contains("files"))
        return std::unexpected("no generated release in " + folder.string());
    std::lock_guard lock(state.mutex);
    for (const auto& file : parsed["files"]) {
        const std::string sha = file.value("sha256", "");
        if (sha.size() == 64) state.blobs[sha] = folder / "objects" / sha.substr(0, 2) / sha;
    }
    if (parsed.contains("bootstrap") && parsed["bootstrap"].is_object()) {
        const std::string sha = parsed["bootstrap"].value("sha256", "");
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
                       response.set_content(fill_origin(release->second.manifest_template, origin_of(router, request)),
                                            "application/json");
                   });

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
        router.get(R"(/objects/[0-9a-f]{2}/([0-9a-f]{64}))",
                   [serve_blob](const httplib::Request& request, httplib::Response& response) {
                       serve_blob(request.matches[1].str(), request, response);
                   });
        router.get(R"(/bootstrap/([0-9a-f]{64})\.zip)",
                   [serve_blob](const httplib::Request& request, httplib::Response& response) {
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
                           out["manifestSha256"] = text::sha256_hex(
                               fill_origin(release->second.manifest_template, origin_of(router, request)));
                           reply_json(response, 200, out);
                       });
    };
    return module;
}

}  // namespace zorv::fakes
