#pragma once

// The fake game that releases of the fake mirror carry as java/bin/java, so a launch from the fake
// mirror ends in a running "game" whose output, exit and files a test chooses (FAKEGAME_*
// variables, listed at the top of the script).

#include <string>
#include <string_view>

namespace zorv::fakes {

// Variant A: a bash script that prints what the game would and behaves as told.
[[nodiscard]] std::string_view fake_game_script();

// Variant B: a java/bin/java that hands everything to a real Java runtime, for the few tests that
// prove a JVM takes the launcher's command line.
[[nodiscard]] std::string jvm_wrapper_script(std::string_view java);

}  // namespace zorv::fakes
