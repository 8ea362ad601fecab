/*
 * Carries out the cape commands: giving a picture as a data URL, wearing a cape, saving one to a
 * file, and changing the library on the cape service. Pictures come from the client jar, the
 * texture fetch or the cape service, the last two by way of a folder of cached files. Changes to
 * the library share mutate_cape_library, which sends the request, then builds and stores a new
 * view from the answer. Account checks are repeated between slow steps, because the account can
 * change or a game can start while a request is under way.
 */
#include "capes/commands.hpp"

#include "accounts/refresh.hpp"
#include "base/try.hpp"
#include "capes/game_file.hpp"
#include "capes/jar.hpp"
#include "capes/official.hpp"
#include "capes/service.hpp"
#include "capes/view.hpp"
#include "config/roots.hpp"
#include "core/core.hpp"
#include "core/host.hpp"
#include "fs/files.hpp"
#include "fs/store.hpp"
#include "os/user_folders.hpp"
#include "text/base64.hpp"
#include "text/json_reader.hpp"

namespace zorv::capes {

using nlohmann::json;

namespace {

// 4 MiB, used both for jar entries and for cached library pictures; cached official textures get
// the 256 KiB limit below.
constexpr std::uint64_t library_picture_limit = 4'194'304;
constexpr std::uint64_t texture_file_limit = 262'144;

std::string data_url(std::string_view bytes) { return "data:image/png;base64," + text::base64_encode(bytes); }

std::filesystem::path picture_folder() { return config::cache_dir() / "cape"; }

// Empty text is refused explicitly, since all_of is true for an empty range.
bool is_hex(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

bool success(std::uint16_t status) { return status >= 200 && status <= 299; }

// The path is the key without its "builtin:" prefix. It must pass parse_builtin_key before it is
// joined to "assets/minecraft/", so a key of another form never selects a jar entry.
Result<std::optional<std::string>> builtin_image(Core& core, std::string_view path) {
    if (!parse_builtin_key(path)) return fail(app_error("cape.unavailable"));
    return data_url(ZORV_TRY(read_jar_entry(client_jar_path(core), "assets/minecraft/" + std::string(path), library_picture_limit)));
}

Result<std::optional<std::string>> official_image(const Item& item) {
    // The version becomes part of a file name and is handed to fetch_texture, so only hex digits
    // pass; a slash or a dot can't reach the path.
    if (!is_hex(item.version)) return fail(app_error("cape.unavailable"));
    const auto file = picture_folder() / ("official-" + item.version + ".png");
    // A file that is no cape picture (left by an older launcher) is fetched again and replaced.
    if (auto bytes = cached_picture_matches(file, std::nullopt, texture_file_limit); bytes && is_cape_png(*bytes))
        return data_url(*bytes);
    const std::string bytes = ZORV_TRY(fetch_texture(item.version));
    (void)fs::write_file_atomic(file, bytes);
    // The result of the cache write is dropped: the picture is already in hand, and a later call
    // can fetch it again.
    return data_url(bytes);
}

Result<std::optional<std::string>> library_image(Core& core, const accounts::Account& account, const Item& item) {
    // The version names the cache file: only a picture hash may.
    if (item.version.size() != 64 || !is_hex(item.version)) return fail(app_error("cape.unavailable"));
    const auto file = picture_folder() / (item.version + ".png");
    if (auto bytes = cached_picture_matches(file, item.version, library_picture_limit)) return data_url(*bytes);
    // Asked only after the cache, so a picture already on disk still shows while the game runs and
    // just the fetch is refused.
    if (accounts::game_is_running(core)) return fail(app_error("cape.gameRunning"));
    // The key is split at its first colon: "granted:ID" gives the kind "granted" and the path
    // "/v1/community/capes/granted/ID/image". A kind other than the three below is refused.
    const auto colon = item.key.find(':');
    if (colon == std::string::npos) return fail(app_error("cape.unavailable"));
    const std::string kind = item.key.substr(0, colon), id = item.key.substr(colon + 1);
    // The id comes from a view read back from disk: only a cape id goes into the request's path.
    if (!is_dashed_uuid(id)) return fail(app_error("cape.unavailable"));
    std::string path;
    if (kind == "custom") path = "/v1/community/capes/" + id + "/image";
    else if (kind == "granted") path = "/v1/community/capes/granted/" + id + "/image";
    else if (kind == "animated") path = "/v1/community/capes/animated/" + id + "/image";
    else return fail(app_error("cape.unavailable"));
    const auto identity = accounts::online_identity(account);
    if (!identity) return fail(app_error("cape.unavailable"));
    const CapeAnswer answer = ZORV_TRY(fetch_session_picture(core, *identity, path, item.version));
    if (!success(answer.status)) return fail(cape_service_error(answer));
    // A success status isn't enough: a body that png_size can't read goes neither into the cache
    // nor to the caller.
    if (!png_size(answer.body)) return fail(app_error_with_detail("cape.unavailable", "not a PNG picture"));
    (void)fs::write_file_atomic(file, answer.body);
    return data_url(answer.body);
}

// Records the choice in the selections file under the game root, for the account's cape UUID. The
// key passes through game_selection_value here, so callers hand in the plain key or "follow".
Status write_selection(Core& core, const accounts::Account& account, std::string_view key) {
    const std::filesystem::path root = game_root(core);
    const auto written = write_cape_selection(root, account_cape_uuid(account), game_selection_value(key));
    if (!written) return fail(fs::store_error("cape.saveFailed", cape_selections_path(root), written.error()));
    return {};
}

}  // namespace

Result<std::optional<std::string>> cape_image(Core& core, std::string_view key) {
    // Built-in pictures are answered first because they need neither an account nor a cached view.
    // The prefix has 8 characters, so substr(8) leaves the path.
    if (key.size() >= 8 && key.starts_with("builtin:")) return builtin_image(core, key.substr(8));
    const auto account = ZORV_TRY(accounts::current_account_for_capes(core));
    const auto view = read_cached_capes_view(core, account);
    if (!view) return fail(app_error("cape.unavailable"));
    const Item* item = nullptr;
    for (const Item& candidate : view->items)
        if (candidate.key == key) {
            item = &candidate;
            break;
        }
    if (!item) return fail(app_error("cape.unavailable"));
    // An item without a picture is a success with an empty optional, not an error.
    if (!item->has_image) return std::optional<std::string>();
    if (key == "follow" || key.starts_with("official:")) return official_image(*item);
    return library_image(core, account, *item);
}

// Accepts only a key that the account's view lists as wearable, and refuses while the game runs.
// For an account that isn't a Microsoft one the choice goes into the local file alone; otherwise
// the view's mode decides whether the cape service is told too.
Result<CapesView> wear_cape(Core& core, std::string_view key) {
    if (accounts::game_is_running(core)) return fail(app_error("cape.gameRunning"));
    const auto account = ZORV_TRY(accounts::current_account_for_capes(core));
    const CapesView view = ZORV_TRY(capes_view(core, false));
    const Item* item = nullptr;
    for (const Item& candidate : view.items)
        if (candidate.key == key) {
            item = &candidate;
            break;
        }
    if (!item || !item->wearable) return fail(app_error("cape.notAllowed"));

    if (account.kind != accounts::AccountKind::microsoft) {
        ZORV_TRY_VOID(write_selection(core, account, key));
        return capes_view(core, false);
    }
    const auto identity = accounts::online_identity(account);
    if (!identity) return fail(app_error("cape.unavailable"));
    const bool official = key.starts_with("official:");
    if (view.mode == ViewMode::library) {
        if (official) {
            // The order matters: "follow" is sent only once the official cape is active, and the
            // local file is written last. That write's result is dropped, so a local failure
            // doesn't turn a choice the service has accepted into an error.
            ZORV_TRY_VOID(activate_official_cape(*identity, key.substr(9)));
            ZORV_TRY_VOID(put_cape_selection(core, *identity, "follow"));
            (void)write_selection(core, account, "follow");
        } else {
            ZORV_TRY_VOID(put_cape_selection(core, *identity, key));
            (void)write_selection(core, account, key);
        }
    } else if (view.mode == ViewMode::unbound) {
        if (official) ZORV_TRY_VOID(activate_official_cape(*identity, key.substr(9)));
        // In this mode no selection is sent to the cape service, so the local file is what keeps
        // the choice and a failed write is reported. An official cape is written as "follow",
        // having just been activated.
        ZORV_TRY_VOID(write_selection(core, account, official ? "follow" : key));
    } else {
        return fail(app_error("cape.unavailable"));
    }
    // The view read above predates the change, so a new one is built and stored before it is
    // returned.
    CapesView fresh = refresh_capes_view(core, account);
    store_capes_view(core, account, fresh);
    return fresh;
}

// Gives true once the file is written and false when the dialog returns no choice, which is not an
// error. The library is fetched anew instead of taken from the cached view, so the version handed
// to fetch_checked_picture comes from the service's present list.
Result<bool> download_cape(Host& host, Core& core, std::string_view account_name, std::string_view key,
                           const std::string& title) {
    const std::string id = ZORV_TRY(strip_cape_key(key, "custom"));
    const CapeAccount checked = ZORV_TRY(check_cape_account(core, account_name));
    const CapeLibrary library = ZORV_TRY(fetch_cape_library(core, checked.identity));
    const Item* item = nullptr;
    for (const Item& candidate : library.items)
        if (candidate.key == key && candidate.has_image) {
            item = &candidate;
            break;
        }
    if (!item) return fail(app_error("cape.notAllowed"));
    const auto fetch = [&](const OnlineSession& session) -> Result<CapeAnswer> {
        // A game start or an account switch since the checks above ends the download here.
        ZORV_TRY_VOID(check_cape_account(core, account_name));
        return fetch_checked_picture(session, "/v1/community/capes/" + id + "/download", item->version);
    };
    const CapeAnswer answer = ZORV_TRY(send_with_retry(core, checked.identity, fetch));
    if (!success(answer.status)) return fail(cape_service_error(answer));
    // Checked again after the transfer, so no save dialog opens if the account check no longer
    // holds.
    ZORV_TRY_VOID(check_cape_account(core, account_name));

    const auto chosen = host.save_file(title, "PNG", {"png"}, fs::fit_file_name(sanitize_file_name(item->name), ".png"),
                                       os::save_dialog_folder());
    if (!chosen) return false;
    // A relative path would be resolved against the process's working directory, so only an
    // absolute one is written to.
    if (chosen->empty() || !std::filesystem::path(*chosen).is_absolute()) return fail(app_error("cape.unavailable"));
    if (auto written = fs::write_file_atomic(*chosen, answer.body); !written)
        return fail(fs::store_error("io", *chosen, written.error()));
    return true;
}

// The shared path of upload, rename, delete and animated upload. The account is checked before
// sending, inside every attempt, after the answer, and once more after the official capes are
// fetched, right before the view is stored.
Result<CapesView> mutate_cape_library(Core& core, std::string_view account_name, net::Method method,
                                      std::string_view path, const std::optional<json>& body,
                                      const std::optional<std::string>& idempotency_key) {
    const CapeAccount checked = ZORV_TRY(check_cape_account(core, account_name));
    // The lambda below captures this one key, so a repeated attempt carries the same key as the
    // first.
    if (idempotency_key && !is_dashed_uuid(*idempotency_key)) return fail(app_error("cape.notAllowed"));
    const auto send = [&](const OnlineSession& session) -> Result<CapeAnswer> {
        ZORV_TRY_VOID(check_cape_account(core, account_name));
        return session_request(session, method, path, body, idempotency_key, cape_answer_limit);
    };
    const CapeAnswer answer = ZORV_TRY(send_with_retry(core, checked.identity, send));
    if (!success(answer.status)) return fail(cape_service_error(answer));
    // Text that doesn't parse becomes JSON null, which leaves parse_cape_library to decide whether
    // the answer is usable.
    const json value = text::parse_json_strict(answer.body).value_or(nullptr);
    const auto library = parse_cape_library(value, checked.identity.uuid);
    if (!library) return fail(app_error_with_detail("cape.unavailable", "unreadable list"));

    // An error from here on doesn't mean the change was refused: the service has already answered
    // with success.
    ZORV_TRY_VOID(check_cape_account(core, account_name));
    const auto official = official_capes_for_view(fetch_official_capes(checked.identity), *library);
    // Without usable official capes an empty set stands in, so their absence doesn't fail a change
    // that went through.
    CapesView view = library_capes_view(*library, official.value_or(OfficialCapes{}), client_jar_present(core));
    ZORV_TRY_VOID(check_cape_account(core, account_name));
    store_capes_view(core, checked.account, view);
    // Set after storing, because it describes this one answer and is not meant for the stored
    // view.
    view.uploaded = read_uploaded(value);
    return view;
}

Result<CapesView> upload_cape(Core& core, std::string_view account, std::string_view name, std::string_view png_base64,
                              std::string_view request_id) {
    // The picture and the name are checked before any request goes out, and the name is sent as
    // check_cape_name returns it.
    ZORV_TRY_VOID(check_cape_png(png_base64));
    const std::string trimmed = ZORV_TRY(check_cape_name(name));
    const json body = {{"name", trimmed}, {"pngBase64", png_base64}};
    return mutate_cape_library(core, account, net::Method::Post, "/v1/community/capes", body, std::string(request_id));
}

Result<CapesView> rename_cape(Core& core, std::string_view account, std::string_view key, std::string_view name,
                              std::int64_t revision) {
    const std::string id = ZORV_TRY(strip_cape_key(key, "custom"));
    const std::string trimmed = ZORV_TRY(check_cape_name(name));
    // The revision travels in the body here; delete_cape sends no body and puts it in the query
    // instead, as in "?revision=7".
    const json body = {{"expectedRevision", revision}, {"name", trimmed}};
    return mutate_cape_library(core, account, net::Method::Put, "/v1/community/capes/" + id, body, std::nullopt);
}

Result<CapesView> delete_cape(Core& core, std::string_view account, std::string_view key, std::int64_t revision) {
    const std::string id = ZORV_TRY(strip_cape_key(key, "custom"));
    return mutate_cape_library(core, account, net::Method::Delete,
                               "/v1/community/capes/" + id + "?revision=" + std::to_string(revision), std::nullopt,
                               std::nullopt);
}

Result<CapesView> upload_animated_cape(Core& core, std::string_view account, std::string_view key,
                                       std::string_view png_base64, std::uint32_t frames,
                                       const std::vector<std::uint32_t>& delays, std::int64_t revision,
                                       std::string_view request_id) {
    const std::string slot = ZORV_TRY(strip_cape_key(key, "animated"));
    ZORV_TRY_VOID(check_cape_png(png_base64));
    // Each frame needs its own delay: 3 frames with delays 2, 50 and 100 pass, while 3 frames with
    // two delays, or a delay of 1, are refused.
    if (frames < 2 || frames > 64 || delays.size() != frames) return fail(app_error("cape.invalidImage"));
    for (const std::uint32_t delay : delays)
        if (delay < 2 || delay > 100) return fail(app_error("cape.invalidImage"));
    const json body = {{"delays", delays}, {"expectedRevision", revision}, {"frames", delays.size()},
                       {"pngBase64", png_base64}};
    return mutate_cape_library(core, account, net::Method::Put, "/v1/community/capes/animated/" + slot, body,
                               std::string(request_id));
}

}  // namespace zorv::capes
