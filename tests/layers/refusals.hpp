#pragma once

// What the layer checks refuse, and how it is said: one line per cause, the first cause first,
// each with what made it (the CMake command, or the library and the object), and nothing of what
// only follows from a cause already given (every library that reaches a refused link through its
// own links, the cycle it closes). A mistake shows as its cause, not as the flood it sets off.
// Every check adds its refusals here; only print() writes them.

#include <cstddef>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zorv::layers {

struct Refusal {
    // What made it, when the build says: the CMake command, "src/CMakeLists.txt:12 (zorv_library)".
    std::string where;
    // Who does what, why the layers forbid it, and the fix, in one line.
    std::string text;
};

class Refusals {
public:
    // A cause, printed on a line of its own in the order given (the checks give the first cause
    // first); the same line twice is one.
    void cause(Refusal refusal);
    void cause(std::string text) { cause(Refusal{"", std::move(text)}); }
    // A cause that makes the others moot (the build is not current): printed before them.
    void cause_first(Refusal refusal);

    // A refusal that follows from a cause given: counted in the last line, not printed (printed
    // as a cause after all should no cause be given).
    void follows(const std::string& text);

    [[nodiscard]] bool empty() const { return causes_.empty() && following_.empty(); }
    [[nodiscard]] const std::vector<Refusal>& causes() const { return causes_; }

    // The causes, one a line ("<where>: <text>"), then one line naming the rule broken and
    // counting what was left out. Nothing when there is no cause.
    void print(std::ostream& out,
               std::string_view rule = "the layers (docs/architecture.md, \"The C++ layers\")") const;

private:
    std::vector<Refusal> causes_;
    std::set<std::string> given_;
    std::vector<std::string> following_;
    std::set<std::string> followed_;
};

}  // namespace zorv::layers
