#pragma once

// The upload of a skin picture as the profile's skin: a multipart form to the Minecraft services.

#include <optional>
#include <string>
#include <string_view>

#include "accounts/microsoft/chain.hpp"
#include "base/error.hpp"

namespace zorv::accounts::microsoft {

// "----ZorvLauncher" and 16 lower-case hex digits, new each time.
[[nodiscard]] std::string new_upload_boundary();

// The form's bytes: the "variant" part ("slim" or "classic"), then the picture as "skin.png".
[[nodiscard]] std::string skin_upload_body(std::string_view boundary, std::string_view picture, bool slim);

// POST /minecraft/profile/skins with the Minecraft token. The active skin's address of the answer
// when it tells one; "skin.rejected" (400, 413, 415), "skin.expired" (401), "skin.tooOften" (429),
// "skin.uploadFailed" "HTTP <status>", "login.network". Redirects are followed as the shared client
// follows them (the token only within its origin): 301, 302, 307 and 308 send the picture again,
// 303 asks for the outcome with a GET.
[[nodiscard]] Result<std::optional<std::string>> upload_profile_skin(const Services& services,
                                                                     std::string_view access_token,
                                                                     std::string_view picture, bool slim);

}  // namespace zorv::accounts::microsoft
