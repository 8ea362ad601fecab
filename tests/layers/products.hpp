#pragma once

// What a build made, as the tools that made it recorded it: CMake's file API (the targets, their
// sources, dependencies and link lines), Ninja's log of the compiler's dependency lists, and the
// objects' symbol tables and debug information (binutils' readelf, one run per file).

#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zorv::layers {

struct Target {
    struct Source {
        std::filesystem::path path;
        bool compiled = false;   // false for an object file taken whole ($<TARGET_OBJECTS>, an OBJECT library)
        bool generated = false;  // made by the build
        std::string where;       // the CMake command that added it, "file:line (command)", when known
    };
    struct Use {
        std::string target;
        std::string where;  // the CMake command that made it, "file:line (command)", when known
    };
    struct Fragment {
        std::string role;  // "libraries", "flags", "linkPath"...
        std::string text;
        std::string where;
    };
    std::string name;
    std::string type;   // STATIC_LIBRARY, EXECUTABLE, OBJECT_LIBRARY, UTILITY...
    std::string where;  // the CMake command that made the target, "file:line (command)", when known
    std::vector<Source> sources;
    std::vector<Use> dependencies;
    std::vector<std::filesystem::path> artifacts;
    std::vector<Fragment> link;
    // What its compile commands add besides sources and include folders: options, and the
    // precompiled headers it uses (its own or another target's, as zorv_pch's).
    std::vector<std::string> compile_options;
};

struct Codemodel {
    std::string generator;  // "Ninja", "Unix Makefiles"...
    std::filesystem::path source_dir;
    std::filesystem::path build_dir;
    std::map<std::string, Target> targets;
};

// The codemodel-v2 reply of the last generate step.
[[nodiscard]] std::expected<Codemodel, std::string> read_codemodel(const std::filesystem::path& build);

// One output of the build (an object, a precompiled header) and the files the compiler read to
// make it, its own source first.
struct Output {
    std::string path;  // as Ninja names it, from the build folder
    bool current = false;
    std::vector<std::filesystem::path> inputs;
};

[[nodiscard]] std::expected<std::vector<Output>, std::string> read_dependency_lists(const std::filesystem::path& build);

struct Symbol {
    std::string name;  // mangled
    enum class Kind { defined, weak, undefined, local } kind = Kind::local;
};

// One object file, alone or in an archive: its symbol table, and the file that declared each
// entity with a linkage name (or a C name), as its debug information says, where that file lies in
// one of the folders asked about.
struct ObjectFile {
    std::string member;  // the object's name in its archive, or the object file's own name
    std::vector<Symbol> symbols;
    std::map<std::string, std::filesystem::path> declarations;
    bool described = false;  // it has debug information at all
    bool split = false;      // kept in a file of its own (-gsplit-dwarf): here only a skeleton
};

[[nodiscard]] std::expected<std::vector<ObjectFile>, std::string> read_objects(
    const std::filesystem::path& file, const std::vector<std::filesystem::path>& declared_under);

// The path with its links resolved, or as written (normalised) when it cannot be.
[[nodiscard]] std::filesystem::path real_path(const std::filesystem::path& path);

// Whether the path lies below the folder (both as written).
[[nodiscard]] bool is_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

// The target a build output belongs to, from its "CMakeFiles/<target>.dir/"; empty when none.
[[nodiscard]] std::string producer_of(const std::string& path);

}  // namespace zorv::layers
