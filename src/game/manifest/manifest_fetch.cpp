/*
 * Downloads the game manifest of one release channel and returns it parsed, with the SHA-256 of
 * its body and the host that was asked. fetch_manifest picks the route by whether it is given a
 * BetaAccess: the stable route sends a plain request, while the beta route goes through the access
 * and leaves the checks on the body to read_beta_manifest. Failures come back as GameTaskError
 * values. Platform and file entries are not examined here, so a caller must check them before
 * acting on the manifest.
 */
#include "config/roots.hpp"
#include "base/try.hpp"
#include "base/version.hpp"
#include "game/manifest/manifest.hpp"
#include "net/net.hpp"
#include "os/environment.hpp"
#include "text/hash.hpp"

namespace zorv::game::sync {
namespace {

// The files mirror: the stable manifest and the files it names.
constexpr std::string_view files_mirror_origin = "https://files.zorvclient.net";
constexpr std::string_view stable_manifest_path = "/game/linux-x64/stable-runtime/manifest.json";

// A null flag means the caller offers no way to cancel, so it reads as not cancelled.
bool is_cancelled(const std::atomic<bool>* cancel) { return cancel != nullptr && cancel->load(); }

GameTaskResult<FetchedManifest> fetch_stable_manifest(const std::atomic<bool>* cancel) {
    const std::string address = stable_manifest_address();
    auto url = net::parse_allowed_url(address);
    if (!url) return task_fail(GameTaskError::manifest_unavailable(std::move(url.error())));

    FetchedManifest fetched;
    // Taken from the parsed address before anything is sent, and left unset for an address without
    // a host.
    if (!url->host().empty()) fetched.source = url->host();

    net::Request request;
    request.url = *url;
    request.headers.push_back({"Accept", "application/json"});
    // A mirror that answers with an endless or absurd body must not take the launcher's memory.
    request.body_limit = max_manifest_bytes;
    request.cancel = cancel;
    auto response = net::http_client().send(request);
    if (!response) {
        // The flag is asked before the error is read, because a request stopped by it also comes
        // back as a failed response and would otherwise be reported as an unavailable manifest.
        if (is_cancelled(cancel)) return task_fail(GameTaskError::cancelled());
        if (response.error().kind == net::HttpErrorKind::TooLarge)
            return task_fail(GameTaskError::manifest_unavailable("Game manifest is larger than " +
                                                                 std::to_string(max_manifest_bytes) + " bytes"));
        return task_fail(GameTaskError::manifest_unavailable(std::move(response.error().text)));
    }
    if (response->status < 200 || response->status > 299)
        return task_fail(GameTaskError::manifest_unavailable("Game manifest failed: HTTP " +
                                                             std::to_string(response->status)));
    auto manifest = manifest_from_json(response->body);
    if (!manifest)
        return task_fail(GameTaskError::manifest_invalid("Game manifest is not valid JSON: " + manifest.error()));
    fetched.manifest = std::move(*manifest);
    // Hashes the raw body, not the parsed form, so key order and spacing count too.
    fetched.manifest_sha256 = text::sha256_hex(response->body);
    return fetched;
}

GameTaskResult<FetchedManifest> fetch_beta_manifest(BetaAccess& access, const std::atomic<bool>* cancel) {
    const std::string address = ZORV_TRY(beta::beta_url(access, beta::game_manifest_path));
    auto fetched = beta::beta_get_body(access, address, max_manifest_bytes, cancel);
    // The flag comes before the result here: a cancel set while the answer arrived wins even over
    // a complete body.
    if (is_cancelled(cancel)) return task_fail(GameTaskError::cancelled());
    const beta::BetaBody answer = ZORV_TRY(std::move(fetched));
    if (answer.status < 200 || answer.status > 299)
        return task_fail(GameTaskError::beta_unavailable("Beta manifest unavailable"));
    // Size is tested before completeness, so a body over the limit is called invalid, and one that
    // merely broke off is called unavailable.
    if (answer.too_large) return task_fail(GameTaskError::manifest_invalid("Beta manifest too large"));
    if (!answer.complete) return task_fail(GameTaskError::beta_unavailable("Beta manifest unavailable"));
    std::optional<std::string> source;
    if (const auto url = net::parse_url(address); url && !url->host().empty()) source = url->host();
    return read_beta_manifest(answer.body, std::move(source));
}

}  // namespace

// The environment variable replaces the whole address, not just the host.
std::string stable_manifest_address() {
    std::string address = os::env_string("ZORV_GAME_MANIFEST_URL")
                              .value_or(std::string(files_mirror_origin) + std::string(stable_manifest_path));
    // An address ending in "manifest.json" goes on with "?launcher=", one ending in
    // "manifest.json?a=1" with "&launcher=".
    address += address.find('?') == std::string::npos ? '?' : '&';
    address += "launcher=";
    address += LAUNCHER_VERSION;
    address += "&platform=";
    address += PLATFORM;
    return address;
}

GameTaskResult<FetchedManifest> read_beta_manifest(std::string_view body, std::optional<std::string> source) {
    if (body.size() > max_manifest_bytes) return task_fail(GameTaskError::manifest_invalid("Beta manifest too large"));
    auto manifest = manifest_from_json(body);
    if (!manifest) return task_fail(GameTaskError::manifest_invalid("Invalid beta manifest"));
    // The channel is optional, and an absent one compares unequal, so a manifest that names no
    // channel is refused as well.
    if (manifest->channel != beta_manifest_channel)
        return task_fail(GameTaskError::manifest_invalid("Beta manifest channel mismatch"));
    return FetchedManifest{std::move(*manifest), text::sha256_hex(body), std::move(source)};
}

GameTaskResult<FetchedManifest> fetch_manifest(BetaAccess* access, const std::atomic<bool>* cancel) {
    if (access == nullptr) return fetch_stable_manifest(cancel);
    return fetch_beta_manifest(*access, cancel);
}

}  // namespace zorv::game::sync
