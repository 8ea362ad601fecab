/*
 * Carries out the page's changes to the account list and checks the skin file a player picks. Each
 * change holds and tests the busy flags, alters the store, which saves itself, then drops the
 * update found for the previous account and answers with a view built under the store's lock.
 * Locks are taken in the order busy, accounts, update. Picking a skin takes none of them.
 */
#include "accounts/account_commands.hpp"

#include <cstdint>

#include "accounts/refresh.hpp"
#include "base/try.hpp"
#include "core/core.hpp"
#include "core/host.hpp"
#include "fs/files.hpp"
#include "skins/skins.hpp"
#include "text/utf8.hpp"

namespace zorv::accounts {
namespace {

constexpr std::uint64_t max_picked_skin_bytes = 1 << 20;

// A name without a cache path is skipped and failed removals are ignored, so a picture that stays
// behind does not turn a saved removal into an error.
void delete_pictures(std::string_view name) {
    for (const auto& path : {skins::head_cache_path(name), skins::skin_cache_path(name),
                             skins::profile_skin_cache_path(name)}) {
        if (path) static_cast<void>(fs::remove_own_file(*path));
    }
}

}  // namespace

// What a launcher update check found belonged to the account before; one still running drops
// its answer when it sees the generation moved.
void discard_update_check(Core& core) {
    auto update = core.update.lock();
    // One lock covers both changes: a check that noted generation 4 finds 5 and the cleared answer
    // together.
    update->found.reset();
    ++update->generation;
}

Result<AccountsView> add_offline_account(Core& core, std::string_view name,
                                         const std::optional<std::string>& skin_path) {
    if (!is_offline_name(name)) return fail(app_error("login.invalidName"));
    auto busy = core.busy.hold();
    ZORV_TRY_VOID(busy.test(Starter::account_change));
    if (skin_path) {
        // A path cut short at a NUL would name another file than the one the page meant.
        if (skin_path->find('\0') != std::string::npos) return fail(app_error("login.invalidSkin"));
        ZORV_TRY_VOID(skins::store_offline_skin(name, *skin_path));
    }
    auto store = core.accounts.lock();
    ZORV_TRY_VOID(store->add_offline(name));
    discard_update_check(core);
    return AccountsView::build(*store);
}

Result<AccountsView> switch_account(Host& host, const std::shared_ptr<Core>& core, std::string_view name) {
    {
        auto busy = core->busy.hold();
        ZORV_TRY_VOID(busy.test(Starter::account_change));
        ZORV_TRY_VOID(core->accounts.lock()->select(name));
        discard_update_check(*core);
    }
    // The busy hold and the store's lock are released by here. The lock is taken again for the
    // view, which can therefore show states the refresh has already set.
    start_account_refresh(host, core);
    const auto store = core->accounts.lock();
    return AccountsView::build(*store);
}

Result<AccountsView> remove_account(Core& core, std::string_view name) {
    auto busy = core.busy.hold();
    ZORV_TRY_VOID(busy.test(Starter::account_change));
    auto store = core.accounts.lock();
    ZORV_TRY_VOID(store->remove(name));
    discard_update_check(core);
    // Runs after the removal was saved, so a refused change leaves the pictures in place.
    delete_pictures(name);
    return AccountsView::build(*store);
}

Result<std::optional<PickedSkin>> pick_skin(Host& host, const std::string& title) {
    const auto chosen = host.pick_file(title, "PNG", {"png"});
    // A closed dialog is a success holding no skin, not an error.
    if (!chosen) return std::optional<PickedSkin>();
    const std::filesystem::path path(*chosen);
    if (!path.is_absolute()) return fail(app_error("login.invalidSkin"));
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // Only a regular file: a pipe or a device would never end.
    if (error || status.type() != std::filesystem::file_type::regular) return fail(app_error("login.invalidSkin"));
    const auto size = std::filesystem::file_size(path, error);
    // The limit is 1048576 bytes: a file of exactly that size passes, one byte more is refused.
    // The read below is limited again because the file may grow in between.
    if (error || size > max_picked_skin_bytes) return fail(app_error("login.invalidSkin"));
    const auto bytes = fs::read_file_limited(path, max_picked_skin_bytes);
    if (!bytes) return fail(app_error("login.invalidSkin"));
    ZORV_TRY_VOID(skins::check_skin_picture(*bytes));
    return PickedSkin{text::decode_utf8_lossy(path.native()), text::decode_utf8_lossy(path.filename().native())};
}

}  // namespace zorv::accounts
