#pragma once

namespace zorv::program {

// The program: loads the state, hands the command dispatcher and the picture scheme to the shell,
// opens the page in the hidden main window and runs until the launcher exits. Gives the exit status.
[[nodiscard]] int run(int argc, char** argv);

}  // namespace zorv::program
