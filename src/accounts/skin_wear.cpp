/*
 * Puts a library skin on the current account. For an offline account the picture is stored
 * locally; for a Microsoft account it is uploaded, and the cached profile picture is then brought
 * into line with it. The page is told only after that has succeeded, and the caller gets the
 * library's view.
 */
#include "accounts/skin_wear.hpp"

#include "accounts/accounts.hpp"
#include "accounts/login.hpp"
#include "accounts/microsoft/skin_upload.hpp"
#include "accounts/refresh.hpp"
#include "base/try.hpp"
#include "core/core.hpp"
#include "fs/files.hpp"

namespace zorv::accounts {
namespace {

constexpr std::uint64_t max_cached_skin_bytes = 16 << 20;

Status upload_as_profile_skin(Core& core, const Account& account, const skins::LibrarySkin& skin,
                              const microsoft::Services& services) {
    auto uploaded = microsoft::upload_profile_skin(services, account.access_token, skin.bytes, skin.slim);
    // An expired token gets one renewal and one more upload; a second "skin.expired" goes back to
    // the caller.
    if (!uploaded && uploaded.error().code == "skin.expired") {
        const Account renewed = ZORV_TRY(renew_refused_account(core, account, services));
        uploaded = microsoft::upload_profile_skin(services, renewed.access_token, skin.bytes, skin.slim);
    }
    if (!uploaded) return fail(std::move(uploaded.error()));
    // Without an address in the answer the cache may still hold the previous skin, which the
    // comparison below detects.
    if (*uploaded) cache_profile_skin(services, account.name, *uploaded);
    // The service's copy stays when it has the library picture's pixels; otherwise the library's
    // bytes stand in for it.
    if (const auto path = skins::profile_skin_cache_path(account.name)) {
        if (const auto cached = fs::read_file_limited(*path, max_cached_skin_bytes)) {
            const auto picture = skins::decode_skin_picture(*cached);
            if (picture && skins::skin_id(*picture) == skin.id) return {};
        }
    }
    return skins::store_profile_skin(account.name, skin.bytes);
}

}  // namespace

Result<skins::SkinState> wear_skin(Host& host, Core& core, std::string_view id, const microsoft::Services& services) {
    if (core.busy.is_set(BusyFlag::launching)) return fail(app_error("launch.alreadyRunning"));
    const skins::LibrarySkin skin = ZORV_TRY(skins::library_skin(id));
    std::optional<Account> account;
    {
        // Copied so that the lock is free during the upload, whose renewal path locks the store
        // itself.
        auto store = core.accounts.lock();
        if (const Account* current = store->current()) account = *current;
    }
    if (!account) return fail(app_error("launch.noAccount"));
    if (account->kind == AccountKind::offline) {
        ZORV_TRY_VOID(skins::store_offline_skin(account->name, skin.path));
    } else {
        ZORV_TRY_VOID(upload_as_profile_skin(core, *account, skin, services));
    }
    emit_accounts_changed(host, core);
    return skins::skin_library_view(core);
}

}  // namespace zorv::accounts
