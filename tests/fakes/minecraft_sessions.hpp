#pragma once

// What the fake Minecraft session service knows: the accounts whose tokens it accepts and the
// joins it has seen. Services that check a player's join (the beta service) read it.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zorv::fakes {

struct MinecraftAccount {
    std::string name;
    std::string uuid;  // as configured, dashed or not
    std::string access_token;
};

// [{"name","uuid","accessToken"}], as the control API takes them.
[[nodiscard]] std::vector<MinecraftAccount> minecraft_accounts_from_json(const nlohmann::json& list);

// "-" removed and letters lowered.
[[nodiscard]] std::string compact_uuid_text(std::string_view uuid);

class MinecraftSessions {
public:
    void set_accounts(std::vector<MinecraftAccount> accounts);
    [[nodiscard]] std::optional<MinecraftAccount> account_named(std::string_view name) const;
    // The account of the token when its compact UUID is the profile; the join is recorded.
    [[nodiscard]] std::optional<MinecraftAccount> join(std::string_view access_token, std::string_view profile,
                                                       const std::string& server_id);
    // The account that joined under the server id, if any.
    [[nodiscard]] std::optional<MinecraftAccount> joined(const std::string& server_id) const;
    [[nodiscard]] std::uint64_t joins() const;
    // Forgets the joins, keeps the accounts.
    void reset();

private:
    mutable std::mutex mutex_;
    std::vector<MinecraftAccount> accounts_;
    std::map<std::string, MinecraftAccount> joined_;  // server id → account
    std::uint64_t joins_ = 0;
};

}  // namespace zorv::fakes
