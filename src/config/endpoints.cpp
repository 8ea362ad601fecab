/*
 * Fills the record of service addresses with the built-in ones, then replaces each address for
 * which os::test_build_override yields a value.
 */
#include "config/endpoints.hpp"

#include "os/environment.hpp"

namespace zorv::config {

// Designated initialisers must follow the member order of Endpoints, and a member left out would
// silently be an empty string.
Endpoints built_in_endpoints() {
    return Endpoints{
        .microsoft_account = "https://login.live.com",
        .xbox_user = "https://user.auth.xboxlive.com",
        .xsts = "https://xsts.auth.xboxlive.com",
        .minecraft_services = "https://api.minecraftservices.com",
        .session_join = "https://sessionserver.mojang.com/session/minecraft/join",
        .beta_service = "https://beta.zorvclient.net/",
        .texture_service = "https://textures.minecraft.net",
    };
}

Endpoints endpoints() {
    Endpoints record = built_in_endpoints();
    // The pointers lead into the local record, so the loop changes it in place. A new address
    // needs a row here to be replaceable.
    const std::pair<const char*, std::string*> overrides[] = {
        {"ZORV_TEST_MICROSOFT_URL", &record.microsoft_account},
        {"ZORV_TEST_XBOX_USER_URL", &record.xbox_user},
        {"ZORV_TEST_XSTS_URL", &record.xsts},
        {"ZORV_TEST_MINECRAFT_SERVICES_URL", &record.minecraft_services},
        {"ZORV_TEST_SESSION_JOIN_URL", &record.session_join},
        {"ZORV_TEST_BETA_URL", &record.beta_service},
        {"ZORV_TEST_TEXTURE_URL", &record.texture_service},
    };
    for (const auto& [variable, field] : overrides)
        if (auto value = os::test_build_override(variable)) *field = std::move(*value);
    return record;
}

}  // namespace zorv::config
