// The fake Minecraft session service: the join a client makes before a server (here the beta
// service) lets it in.

#include <cctype>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "fakes/fake_services.hpp"
#include "fakes/minecraft_sessions.hpp"

namespace zorv::fakes {

using nlohmann::json;

// Drops each "-" and lower-cases the rest without checking length or digits: "5A9C-0E7B" becomes
// "5a9c0e7b". The cast to unsigned char is needed because tolower is undefined for negative char
// values.
std::string compact_uuid_text(std::string_view uuid) {
    std::string out;
    for (const char c : uuid)
        if (c != '-') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Replaces the whole list. Joins recorded earlier hold their own copies of the account, so they
// stay as they were.
void MinecraftSessions::set_accounts(std::vector<MinecraftAccount> accounts) {
    std::lock_guard lock(mutex_);
    accounts_ = std::move(accounts);
}

// The name must match exactly, case included, and among duplicates the first wins. The answer is a
// copy, so it stays valid after the lock is released.
std::optional<MinecraftAccount> MinecraftSessions::account_named(std::string_view name) const {
    std::lock_guard lock(mutex_);
    for (const auto& account : accounts_)
        if (account.name == name) return account;
    return std::nullopt;
}

// Token and profile must belong to the same account; a refused join changes nothing.
std::optional<MinecraftAccount> MinecraftSessions::join(std::string_view access_token, std::string_view profile,
                                                        const std::string& server_id) {
    std::lock_guard lock(mutex_);
    for (const auto& account : accounts_) {
        // Only the stored UUID is normalised, so a profile sent with "-" or in upper case does not
        // match.
        if (account.access_token != access_token || compact_uuid_text(account.uuid) != profile) continue;
        // A second join for the same server id replaces the account but still counts: two joins
        // for one id leave one entry and joins_ at 2.
        joined_[server_id] = account;
        ++joins_;
        return account;
    }
    return std::nullopt;
}

// Looking a join up does not use it up; it stays until a reset or a later join for the same id.
std::optional<MinecraftAccount> MinecraftSessions::joined(const std::string& server_id) const {
    std::lock_guard lock(mutex_);
    const auto found = joined_.find(server_id);
    if (found == joined_.end()) return std::nullopt;
    return found->second;
}

std::uint64_t MinecraftSessions::joins() const {
    std::lock_guard lock(mutex_);
    return joins_;
}

// Forgets the joins and their count but keeps accounts_, so the configured accounts can join again
// at once.
void MinecraftSessions::reset() {
    std::lock_guard lock(mutex_);
    joined_.clear();
    joins_ = 0;
}

// A value that is not an array gives an empty list; entries that are not objects are skipped, and
// a missing field becomes "".
std::vector<MinecraftAccount> minecraft_accounts_from_json(const json& list) {
    std::vector<MinecraftAccount> accounts;
    if (!list.is_array()) return accounts;
    for (const auto& item : list) {
        if (!item.is_object()) continue;
        accounts.push_back(
            MinecraftAccount{item.value("name", ""), item.value("uuid", ""), item.value("accessToken", "")});
    }
    return accounts;
}

ServiceModule session_module() {
    ServiceModule module;
    module.name = "session";
    module.routes_help =
        "  POST /session/minecraft/join {\"accessToken\",\"selectedProfile\",\"serverId\"}\n"
        "       204 when the token is a configured account's and selectedProfile its UUID without \"-\" in\n"
        "       lower case (the join is recorded for the server id); 403 otherwise; 400 for another body\n"
        "  POST /_control/session/accounts [{\"name\",\"uuid\",\"accessToken\"}]   the accounts known\n"
        "  GET  /_control/session                                      {\"joins\":N}\n";

    module.install = [](Router& router) {
        auto sessions = router.shared<MinecraftSessions>("minecraft-sessions");
        router.on_reset([sessions] { sessions->reset(); });

        router.post("/session/minecraft/join", [sessions](const httplib::Request& request, httplib::Response& response) {
            // With exceptions off, malformed JSON gives a discarded value, which is not an object
            // and so ends in the 400 below.
            const json body = json::parse(request.body, nullptr, false);
            // Points into body instead of copying, so null means "missing or not a string" while
            // an empty string still counts as given. The contains() test must come first:
            // operator[] on a const json needs the key to exist.
            const auto text = [&](const char* key) -> const std::string* {
                if (!body.is_object() || !body.contains(key) || !body[key].is_string()) return nullptr;
                return &body[key].get_ref<const std::string&>();
            };
            const std::string* token = text("accessToken");
            const std::string* profile = text("selectedProfile");
            const std::string* server_id = text("serverId");
            if (!token || !profile || !server_id)
                return reply_json(response, 400, {{"error", "IllegalArgumentException"}});
            if (!sessions->join(*token, *profile, *server_id))
                return reply_json(response, 403, {{"error", "ForbiddenOperationException"}});
            response.status = 204;
        });

        router.control("POST", "session/accounts", [sessions](const httplib::Request& request, httplib::Response& response) {
            const json body = json::parse(request.body, nullptr, false);
            // Checked before set_accounts, because the conversion would turn another kind of body
            // into an empty list and wipe the known accounts.
            if (!body.is_array()) return reply_json(response, 400, {{"error", "needs [{\"name\",\"uuid\",\"accessToken\"}]"}});
            sessions->set_accounts(minecraft_accounts_from_json(body));
            reply_json(response, 200, {{"accounts", body.size()}});
        });
        router.control("GET", "session", [sessions](const httplib::Request&, httplib::Response& response) {
            reply_json(response, 200, {{"joins", sessions->joins()}});
        });
    };
    return module;
}

}  // namespace zorv::fakes
