#pragma once

namespace zorv::game {

// The beta channel's access: the beta service, the signed-in account and its cached grant.
// Only its place in the signatures exists so far; the beta service client fills it in. Until then
// a task given an access answers as if the beta service were unreachable.
struct BetaAccess {};

}  // namespace zorv::game
