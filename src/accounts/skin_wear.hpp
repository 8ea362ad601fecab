#pragma once

// Wearing a library skin: uploaded as the profile's skin for a Microsoft account, kept as the
// chosen picture for an offline one; either way the account's pictures follow and the page hears
// "accounts-changed".

#include <string_view>

#include "accounts/microsoft/chain.hpp"
#include "base/error.hpp"
#include "skins/library.hpp"

namespace zorv {
struct Core;
class Host;
}  // namespace zorv

namespace zorv::accounts {

// The body of "skin_wear". Refused while a launch is starting; a running game does not stop it.
[[nodiscard]] Result<skins::SkinState> wear_skin(Host& host, Core& core, std::string_view id,
                                                 const microsoft::Services& services = microsoft::default_services());

}  // namespace zorv::accounts
