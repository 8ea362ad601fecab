#pragma once

// Where a symbol's entity lives, read from its mangled (Itanium C++ ABI) name: the names of the
// scopes around it, outermost first. Only the leading scopes are read; the rest of the name
// (parameters, template arguments) says nothing of where the code belongs.

#include <string>
#include <string_view>
#include <vector>

namespace zorv::layers {

struct SymbolScope {
    bool mangled = false;
    // The leading names: {"zorv", "capes", "Cape"} for zorv::capes::Cape::name() and for its vtable,
    // guard variables, thunks and the lambdas and statics inside its functions; {"std"} for std::.
    // Empty for an entity of the global namespace that is no plain name (operator new).
    std::vector<std::string> names;
    // Template arguments follow one of the names: an instantiation or a specialization.
    bool templated = false;
    // The mangled name of the declared entity whose debug information says where it was declared:
    // the function a guard variable, thunk, static or lambda belongs to, or the symbol itself.
    std::string declared;
};

[[nodiscard]] SymbolScope read_symbol_scope(std::string_view symbol);

// The demangled name, or the symbol itself when it is no C++ name.
[[nodiscard]] std::string demangle(const std::string& symbol);

}  // namespace zorv::layers
