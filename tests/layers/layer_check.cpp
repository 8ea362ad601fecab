// Holds what a build made to the layers of docs/architecture.md:
//
//   links     each target's sources, objects, dependencies and link lines as CMake generated them
//             (its file API): a library compiles only its own folder's sources and links only what
//             the layers allow;
//   includes  every file the compiler read for each object of a library (Ninja's deps log) belongs
//             to that library or to one it links;
//   symbols   every symbol a library's objects define lies in its folder's namespace, weak copies
//             of inline functions and templates are of libraries it links (the debug information
//             names the file that declared them), and what its objects use from other libraries'
//             objects is of libraries it links.
//
//   zorv-layer-check <build folder> [links] [includes] [symbols]
//
// The layers and folders come from <build>/zorv_layers.json, which zorv_check_layers writes. Exits
// 1 naming each cause of a breach on a line of its own, the first first (tests/layers/refusals.hpp),
// 2 when the build's products can't be read or the build is no Ninja build.

#include <algorithm>
#include <cctype>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "layers/products.hpp"
#include "layers/refusals.hpp"
#include "layers/symbol_names.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using zorv::layers::Codemodel;
using zorv::layers::ObjectFile;
using zorv::layers::Output;
using zorv::layers::Refusal;
using zorv::layers::Refusals;
using zorv::layers::Symbol;
using zorv::layers::is_inside;
using zorv::layers::producer_of;
using zorv::layers::real_path;
using zorv::layers::SymbolScope;
using zorv::layers::Target;

namespace {

struct Library {
    std::string target;  // zorv_<name>
    std::string folder;  // under src/
    std::string space;   // its namespace inside zorv: the top folder's name
    int layer = 0;
    fs::path root;                      // the folder, its links resolved
    std::vector<std::string> declared;  // the libraries its zorv_library line links
};

bool is_source_file(const fs::path& path) {
    static const std::set<std::string> extensions{".c", ".cc", ".cpp", ".cxx", ".S", ".s"};
    return extensions.contains(path.extension().string());
}

// "dir/file.txt:12 (command)" → ("dir/file.txt", 12), for putting causes in the order of the commands.
std::pair<std::string, long> place(const std::string& where) {
    std::size_t colon = where.rfind(':', where.find(" ("));
    if (colon == std::string::npos) return {where, 0};
    return {where.substr(0, colon), std::strtol(where.c_str() + colon + 1, nullptr, 10)};
}

std::string joined(const std::vector<std::string>& names, std::size_t shown = 3) {
    std::string text;
    for (std::size_t at = 0; at < names.size() && at < shown; ++at)
        text += (at == 0 ? "" : at + 1 == names.size() ? " and " : ", ") + names[at];
    if (names.size() > shown) text += " and " + std::to_string(names.size() - shown) + " more";
    return text;
}

class LayerCheck {
public:
    LayerCheck(const json& facts, Codemodel model) : model_(std::move(model)) {
        source_dir_ = real_path(facts["source_dir"].get<std::string>());
        src_ = source_dir_ / "src";
        build_dir_ = real_path(model_.build_dir);
        for (const json& entry : facts["libraries"]) {
            Library library;
            library.target = "zorv_" + entry["name"].get<std::string>();
            library.folder = entry["folder"].get<std::string>();
            library.space = library.folder.substr(0, library.folder.find('/'));
            library.layer = entry["layer"].get<int>();
            library.root = real_path(src_ / library.folder);
            for (const char* scope : {"public", "private"})
                for (const json& used : entry.value(scope, json::array()))
                    library.declared.push_back("zorv_" + used.get<std::string>());
            spaces_.insert(library.space);
            libraries_[library.target] = library;
        }
        for (const json& edge : facts["edges"])
            edges_.insert({"zorv_" + edge[0].get<std::string>(), "zorv_" + edge[1].get<std::string>()});
        for (const auto& [name, target] : model_.targets) {
            if (is_program(target)) programs_.insert(name);
            if (library(name) && !target.artifacts.empty())
                archives_[target.artifacts.front().lexically_normal()] = name;
        }
    }

    const Refusals& refusals() const { return refusals_; }

    void check_links();
    void check_includes(const std::vector<Output>& outputs);
    bool check_symbols(const std::vector<Output>& outputs);

private:
    const Library* library(const std::string& target) const {
        auto found = libraries_.find(target);
        return found == libraries_.end() ? nullptr : &found->second;
    }

    // The library whose folder holds `real` (the innermost: capes/online/ before capes/).
    const Library* owner(const fs::path& real) const {
        const Library* found = nullptr;
        for (const auto& [name, library] : libraries_)
            if (is_inside(real, library.root) &&
                (!found || library.root.string().size() > found->root.string().size()))
                found = &library;
        return found;
    }

    // A program of src/: a target compiling a file of src/ that no library holds (src/main.cpp).
    bool is_program(const Target& target) const {
        if (library(target.name)) return false;
        for (const auto& source : target.sources) {
            fs::path real = real_path(source.path);
            if (source.compiled && is_inside(real, src_) && !owner(real)) return true;
        }
        return false;
    }

    // A file the compiler read, as Ninja logged it: Ninja folds "a/b/../c" to "a/c" as text, so a
    // path through an include root's link and up again (<root>/capes/../packs/packs.hpp) is logged
    // as <root>/packs/packs.hpp. A root holds nothing but its link to src/<folder>, so whatever
    // the path's ".." were, <root>/<path> is src/<path>.
    fs::path read_path(const fs::path& logged) const {
        fs::path path = logged.lexically_normal();
        for (const fs::path& roots : {model_.build_dir / "include-roots", build_dir_ / "include-roots"}) {
            if (!is_inside(path, roots.lexically_normal())) continue;
            fs::path relative = path.lexically_relative(roots.lexically_normal());
            fs::path in_src = src_;
            for (auto part = std::next(relative.begin()); part != relative.end(); ++part) in_src /= *part;
            if (fs::exists(in_src)) return real_path(in_src);
        }
        return real_path(path);
    }

    // Where the project's own files lie, as the compiler may have named them: a declaration
    // anywhere else (the system's headers) is outside code.
    std::vector<fs::path> project_folders() const {
        return {source_dir_, build_dir_, model_.source_dir.lexically_normal(), model_.build_dir.lexically_normal()};
    }

    std::string shown(const fs::path& path) const {
        fs::path real = path.lexically_normal();
        if (is_inside(real, source_dir_)) return real.lexically_relative(source_dir_).string();
        if (is_inside(real, build_dir_)) return "<build>/" + real.lexically_relative(build_dir_).string();
        return real.string();
    }

    // The library whose archive a link line's entry names (CMake's own entry for it: its path).
    const Library* archive_of(const std::string& entry) const {
        fs::path given(entry);
        auto found = archives_.find((given.is_absolute() ? given : model_.build_dir / given).lexically_normal());
        return found == archives_.end() ? nullptr : library(found->second);
    }

    // The link line CMake generated for a target: a library's is its never-built companion
    // program's (zorv_library), as a static library's own description holds no links.
    const Target* link_line(const std::string& target) const {
        auto found = model_.targets.find(library(target) ? target + ".links" : target);
        return found == model_.targets.end() ? nullptr : &found->second;
    }

    // Every library of src/ a target depends on in the build graph, however many steps.
    const std::set<std::string>& depends(const std::string& target) {
        if (auto found = depends_.find(target); found != depends_.end()) return found->second;
        std::set<std::string> reached;
        std::set<std::string> seen{target};
        std::vector<std::string> next{target};
        while (!next.empty()) {
            std::string at = next.back();
            next.pop_back();
            auto found = model_.targets.find(at);
            if (found == model_.targets.end()) continue;
            for (const auto& used : found->second.dependencies) {
                if (!seen.insert(used.target).second) continue;
                if (library(used.target)) reached.insert(used.target);
                next.push_back(used.target);
            }
        }
        return depends_[target] = std::move(reached);
    }

    // Every library of src/ a target reaches through its links: those on its link line, and those
    // it depends on in the build graph ($<TARGET_OBJECTS> too).
    const std::set<std::string>& reach(const std::string& target) {
        if (auto found = reach_.find(target); found != reach_.end()) return found->second;
        std::set<std::string> reached = depends(target);
        if (const Target* line = link_line(target))
            for (const auto& fragment : line->link)
                if (const Library* used = fragment.role == "libraries" ? archive_of(fragment.text) : nullptr)
                    reached.insert(used->target);
        reached.erase(target);
        return reach_[target] = std::move(reached);
    }

    // Why the layers forbid `user` to use `used`, or "" when they allow it: a library uses those of
    // its own layer or below, and within its layer those the listed edges lead to.
    std::string forbidden(const std::string& user, const std::string& used) const {
        const Library* from = library(user);
        const Library* to = library(used);
        if (!from || !to) return "";
        if (to->layer > from->layer)
            return used + " is of layer " + std::to_string(to->layer) + ", above " + user + "'s " +
                   std::to_string(from->layer) + ": a library uses only libraries of its own layer or below";
        if (to->layer < from->layer) return "";
        std::set<std::string> seen{user};
        std::vector<std::string> next{user};
        while (!next.empty()) {
            std::string at = next.back();
            next.pop_back();
            for (const auto& [edge_from, edge_to] : edges_)
                if (edge_from == at && seen.insert(edge_to).second) next.push_back(edge_to);
        }
        if (seen.contains(used)) return "";
        return used + " is of " + user + "'s own layer (" + std::to_string(from->layer) +
               ") and no listed edge leads from \"" + user.substr(5) + "\" to \"" + used.substr(5) +
               "\": within a layer a library uses another only along the edges listed in zorv_check_layers "
               "(src/CMakeLists.txt) and docs/architecture.md";
    }

    // What to say of a use of `used` by `user`, which does not link it.
    std::string unlinked(const std::string& user, const std::string& used) const {
        std::string reason = forbidden(user, used);
        if (!reason.empty()) return reason;
        return "link it in " + user + "'s zorv_library line (src/CMakeLists.txt) and its row of docs/architecture.md";
    }

    // Whether a symbol of these scopes is `library`'s own: its folder's namespace; base/ holds
    // zorv's own names, core/ each feature's state in the feature's namespace.
    bool belongs(const Library& library, const std::vector<std::string>& names) const {
        if (names.empty() || names[0] != "zorv") return false;
        if (library.folder == "core") return true;
        std::string second = names.size() > 1 ? names[1] : "";
        if (library.folder == "base") return second.empty() || second == "base" || !spaces_.contains(second);
        return second == library.space;
    }

    void problem(std::string text) { refusals_.cause(std::move(text)); }

    // One link a CMake command made: `user` links `used`, by a command on `user` (or on a target
    // it links, `through`).
    struct Step {
        std::string user;
        std::string used;
        std::string where;    // the command, when the build says
        std::string through;  // a target in between, when the build says
        bool declared = false;  // by the user's own zorv_library line
    };
    std::vector<Step> link_steps();
    std::string refusal_of(const Step& step) const;

    void check_sources(const Target& target);
    void check_link_flags();
    void check_objects(const std::string& reader, const std::vector<ObjectFile>& objects, bool archive);

    Codemodel model_;
    fs::path source_dir_;
    fs::path src_;
    fs::path build_dir_;
    std::map<std::string, Library> libraries_;
    std::set<std::pair<std::string, std::string>> edges_;
    std::set<std::string> spaces_;
    std::set<std::string> programs_;
    std::map<std::string, std::set<std::string>> depends_;
    std::map<std::string, std::set<std::string>> reach_;
    std::map<fs::path, std::string> archives_;  // a library's archive → the library
    // (target, object file name) → the source it was compiled from, for the messages.
    std::map<std::pair<std::string, std::string>, std::string> object_sources_;
    std::map<std::string, std::string> definitions_;  // a symbol → the library defining it
    Refusals refusals_;
};

void LayerCheck::check_sources(const Target& target) {
    const Library* own = library(target.name);
    for (const auto& source : target.sources) {
        std::string ext = source.path.extension().string();
        if (!source.compiled) {
            std::string producer = producer_of(source.path.string());
            if (own && (ext == ".o" || ext == ".obj") && producer != target.name)
                refusals_.cause({source.where, target.name + " takes the object " + shown(source.path) + " of " + producer +
                        " ($<TARGET_OBJECTS> or an OBJECT library): a library is made of its own folder's sources; "
                        "link the library it uses instead, where the layers allow it"});
            continue;
        }
        fs::path real = real_path(source.path);
        std::string named = shown(source.path);
        if (real != source.path.lexically_normal() && is_inside(real, src_)) named += " (that is " + shown(real) + ")";
        if (is_inside(real, src_)) {
            const Library* holder = owner(real);
            if (own && holder != own)
                refusals_.cause({source.where, target.name + " compiles " + named + ", " +
                        (holder ? "a source of " + holder->target : std::string("a file of src/ no library holds")) +
                        ": a library compiles only the sources in its own folder (src/" + own->folder + "/)"});
            else if (!own && holder)
                refusals_.cause({source.where, target.name + " compiles " + named + ", a source of " + holder->target +
                                                   ": only " + holder->target +
                                                   " compiles the sources in its folder; link it instead"});
            else if (!own && target.type != "EXECUTABLE")
                refusals_.cause({source.where, target.name + " compiles " + named +
                                                   ", a file of src/ no library holds: only the program compiles those "
                                                   "(src/main.cpp)"});
        } else if (own && !source.generated && !is_inside(real, build_dir_)) {
            refusals_.cause({source.where, target.name + " compiles " + named + ", which lies outside src/" +
                                               own->folder +
                                               "/ (through a link or a path to elsewhere): a library compiles only the "
                                               "sources in its own folder"});
        }
    }
}

// A link line that names a library's archive otherwise than as CMake's own entry for a library
// the target links (a path in a link option, a flag): once per command that put it there. The
// file API gives a link option that came with a library the backtrace of the link that brought
// that library, so such an option is put down to the library every target naming it links.
void LayerCheck::check_link_flags() {
    struct Naming {
        std::string file;
        std::vector<std::string> targets;
    };
    std::map<std::tuple<std::string, std::string, std::string>, Naming> named;  // (library, role, command)
    for (const auto& [name, target] : model_.targets) {
        // The commands that linked what the target links.
        std::set<std::string> linking;
        for (const auto& fragment : target.link)
            if (const Library* entry = fragment.role == "libraries" ? archive_of(fragment.text) : nullptr;
                entry && depends(name).contains(entry->target))
                linking.insert(fragment.where);
        for (const auto& step : target.dependencies) linking.insert(step.where);
        for (const auto& fragment : target.link) {
            for (const auto& [archive, library_name] : archives_) {
                std::string file = archive.filename().string();
                std::string flag = "-l" + library_name;
                std::size_t at = fragment.text.find(flag);
                std::size_t after = at + flag.size();
                auto is_name = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
                bool named_by_flag =
                    at != std::string::npos && (after == fragment.text.size() || !is_name(fragment.text[after]));
                if (fragment.text.find(file) == std::string::npos && !named_by_flag) continue;
                // CMake's own entry for a library the target links: its archive, alone.
                const Library* entry = fragment.role == "libraries" ? archive_of(fragment.text) : nullptr;
                if (entry && entry->target == library_name && depends(name).contains(library_name)) continue;
                std::string command = linking.contains(fragment.where) ? "" : fragment.where;
                Naming& naming = named[{library_name, fragment.role, command}];
                naming.file = file;
                if (std::find(naming.targets.begin(), naming.targets.end(), name) == naming.targets.end())
                    naming.targets.push_back(name);
            }
        }
    }
    for (const auto& [key, naming] : named) {
        const auto& [library_name, role, command] = key;
        // A target naming it and what it reaches: a library's companion stands for the library.
        auto stands_for = [&](const std::string& target) {
            std::string base = target.ends_with(".links") ? target.substr(0, target.size() - 6) : target;
            return library(base) ? base : target;
        };
        auto reaches = [&](const std::string& target, const std::string& other) {
            std::string self = stands_for(target);
            return self == other || reach(self).contains(other) || depends(target).contains(other);
        };
        // The library every target naming it links: the one whose link options carry it.
        std::string origin;
        for (const auto& candidate : naming.targets) {
            std::string carrier = stands_for(candidate);
            if (!library(carrier)) continue;
            if (std::all_of(naming.targets.begin(), naming.targets.end(),
                            [&](const std::string& target) { return reaches(target, carrier); })) {
                origin = carrier;
                break;
            }
        }
        std::vector<std::string> whose;
        for (const auto& target : naming.targets) whose.push_back(stands_for(target));
        std::string text;
        if (!origin.empty() && command.empty())
            text = origin + " passes " + naming.file + " of " + library_name + " on to the link of whatever links it, in its " +
                   role + " (a link option: target_link_options(" + origin +
                   " INTERFACE …) or its INTERFACE_LINK_OPTIONS)";
        else if (!origin.empty())
            text = "the link of whatever links " + origin + " names " + naming.file + " of " + library_name + " in its " + role;
        else
            text = "the link of " + joined(whose) + " names " + naming.file + " of " + library_name + " in its " + role;
        refusals_.cause({command, text + ": a library is linked by target_link_libraries (its zorv_library line), so the "
                                         "layers see which library uses it"});
        if (!origin.empty())
            for (const auto& target : naming.targets)
                if (stands_for(target) != origin) refusals_.follows(target + " names " + naming.file + " in its " + role);
    }
}

std::vector<LayerCheck::Step> LayerCheck::link_steps() {
    std::vector<Step> steps;
    std::set<std::tuple<std::string, std::string, std::string>> known;
    auto add = [&](Step step) {
        if (step.user == step.used || !library(step.used)) return;
        if (known.insert({step.user, step.used, step.where}).second) steps.push_back(std::move(step));
    };
    // The libraries reached from one along the steps, but for those one command made.
    auto reached = [&](const std::string& start, const std::string& leaving_out) {
        std::set<std::string> seen;
        std::vector<std::string> next{start};
        while (!next.empty()) {
            std::string at = next.back();
            next.pop_back();
            for (const auto& step : steps)
                if (step.user == at && step.where != leaving_out && seen.insert(step.used).second)
                    next.push_back(step.used);
        }
        return seen;
    };
    // A target in between that the build graph shows: a static library or an OBJECT library.
    auto through = [&](const std::string& user, const std::string& used) -> std::string {
        auto found = model_.targets.find(user);
        if (found == model_.targets.end()) return "";
        for (const auto& step : found->second.dependencies)
            if (!library(step.target) && reach(step.target).contains(used)) return step.target;
        return "";
    };

    // Its own zorv_library line: the command that made the library's target.
    std::map<std::string, std::string> made_by;  // the command → the library
    for (const auto& [name, own] : libraries_) {
        auto found = model_.targets.find(name);
        std::string where = found == model_.targets.end() ? "" : found->second.where;
        if (!where.empty()) made_by[where] = name;
        for (const auto& used : own.declared) add({name, used, where, "", true});
    }
    // Every library on a link line came by a command: a zorv_library line's is its library's link;
    // any other's is of a library whose line holds it, one that reaches no other such library.
    std::map<std::pair<std::string, std::string>, std::set<std::string>> carried;  // (used, command) → libraries
    for (const auto& [name, own] : libraries_) {
        const Target* line = link_line(name);
        if (!line) continue;
        for (const auto& fragment : line->link) {
            const Library* used = fragment.role == "libraries" ? archive_of(fragment.text) : nullptr;
            if (!used || used->target == name) continue;
            if (auto maker = made_by.find(fragment.where); maker != made_by.end())
                add({maker->second, used->target, fragment.where, "", true});
            else
                carried[{used->target, fragment.where}].insert(name);
        }
    }
    std::size_t settled = steps.size();
    for (int round = 0; round < 2; ++round) {
        std::vector<Step> found;
        for (const auto& [key, carriers] : carried) {
            std::vector<std::string> first;
            for (const auto& carrier : carriers) {
                auto from = reached(carrier, key.second);
                if (std::none_of(carriers.begin(), carriers.end(), [&](const std::string& other) {
                        return other != carrier && from.contains(other);
                    }))
                    first.push_back(carrier);
            }
            if (first.empty()) first.assign(carriers.begin(), carriers.end());
            for (const auto& user : first) found.push_back({user, key.first, key.second, through(user, key.first), false});
        }
        // Once more with what the first round found: a library that reaches the command's
        // library through another such command is not its user.
        steps.resize(settled);
        known.clear();
        for (const auto& step : steps) known.insert({step.user, step.used, step.where});
        for (auto& step : found) add(std::move(step));
    }
    // What the build graph adds besides the links: a target's objects ($<TARGET_OBJECTS>), an
    // order dependency.
    for (const auto& [name, own] : libraries_) {
        auto found = model_.targets.find(name);
        if (found == model_.targets.end()) continue;
        std::set<std::string> on_line;
        if (const Target* line = link_line(name))
            for (const auto& fragment : line->link)
                if (const Library* used = fragment.role == "libraries" ? archive_of(fragment.text) : nullptr)
                    on_line.insert(used->target);
        for (const auto& step : found->second.dependencies) {
            if (library(step.target)) {
                if (!on_line.contains(step.target)) add({name, step.target, step.where, "", false});
                continue;
            }
            for (const auto& used : reach(step.target))
                if (!on_line.contains(used)) add({name, used, step.where, step.target, false});
        }
    }
    return steps;
}

// Why the layers refuse a link a command made, or "".
std::string LayerCheck::refusal_of(const Step& step) const {
    std::string reason = forbidden(step.user, step.used);
    if (!reason.empty() || !step.declared) return reason;
    // A zorv_library line links one of its own layer only along an edge of its own.
    const Library* from = library(step.user);
    const Library* to = library(step.used);
    if (!from || !to || from->layer != to->layer || edges_.contains({step.user, step.used})) return "";
    return step.used + " is of " + step.user + "'s own layer (" + std::to_string(from->layer) + "), but \"" +
           step.user.substr(5) + " -> " + step.used.substr(5) +
           "\" is no listed edge: within a layer a library's zorv_library line links another only along an edge "
           "listed in zorv_check_layers (src/CMakeLists.txt) and docs/architecture.md";
}

void LayerCheck::check_links() {
    for (const auto& [name, declared] : libraries_)
        if (!model_.targets.contains(name) || !link_line(name))
            problem(name + " is declared, but CMake generated no such target or no link line for it");

    // Each link a command made, and what the layers say of it.
    std::vector<Step> steps = link_steps();
    std::map<const Step*, std::string> refused;
    for (const auto& step : steps)
        if (std::string reason = refusal_of(step); !reason.empty()) refused[&step] = reason;
    auto closure = [&](const std::string& start, bool allowed_only) {
        std::set<std::string> seen;
        std::vector<std::string> next{start};
        while (!next.empty()) {
            std::string at = next.back();
            next.pop_back();
            for (const auto& step : steps)
                if (step.user == at && !(allowed_only && refused.contains(&step)) && seen.insert(step.used).second)
                    next.push_back(step.used);
        }
        return seen;
    };
    // The shortest way along the steps from one library back to another (to itself: around the
    // cycle), as "a -> b (command) -> c (command)".
    auto way = [&](const std::string& from, const std::string& to) {
        std::map<std::string, const Step*> came;
        std::vector<std::string> next{from};
        for (std::size_t at = 0; at < next.size() && !came.contains(to); ++at)
            for (const auto& step : steps)
                if (step.user == next[at] && !came.contains(step.used)) {
                    came[step.used] = &step;
                    next.push_back(step.used);
                }
        std::vector<const Step*> path;
        for (std::string at = to; came.contains(at);) {
            path.push_back(came[at]);
            at = came[at]->user;
            if (at == from) break;
        }
        std::string text = from;
        for (auto step = path.rbegin(); step != path.rend(); ++step)
            text += " -> " + (*step)->used + ((*step)->where.empty() ? "" : " (" + (*step)->where + ")");
        return text;
    };

    // The causes: each refused link, in the order of the commands that made them.
    std::vector<const Step*> causes;
    for (const auto& [step, reason] : refused) causes.push_back(step);
    std::sort(causes.begin(), causes.end(), [](const Step* a, const Step* b) {
        return std::make_tuple(a->where.empty(), place(a->where), a->user, a->used) <
               std::make_tuple(b->where.empty(), place(b->where), b->user, b->used);
    });
    for (const Step* step : causes) {
        std::string text = step->user + " links " + step->used +
                           (step->through.empty() ? "" : " through " + step->through) + ": " + refused[step];
        if (closure(step->used, false).contains(step->user))
            text += "; and it closes a cycle: " + step->user + " -> " + way(step->used, step->user);
        refusals_.cause({step->where, text});
    }

    // What a library reaches: a refused link's consequence, or a use no command shows.
    for (const auto& [name, declared] : libraries_) {
        std::set<std::string> all = closure(name, false);
        std::set<std::string> allowed = closure(name, true);
        for (const auto& used : reach(name)) {
            std::string reason = forbidden(name, used);
            if (reason.empty()) continue;
            bool direct = std::any_of(refused.begin(), refused.end(), [&](const auto& entry) {
                return entry.first->user == name && entry.first->used == used;
            });
            if (direct) continue;
            if (all.contains(used) && !allowed.contains(used)) {
                refusals_.follows(name + " reaches " + used);
                continue;
            }
            std::string how;
            if (auto found = model_.targets.find(name); found != model_.targets.end())
                for (const auto& step : found->second.dependencies) {
                    if (step.target == used) {
                        how = step.where.empty() ? "" : " (" + step.where + ")";
                        break;
                    }
                    if (!library(step.target) && reach(step.target).contains(used)) how = " through " + step.target;
                }
            problem(name + " links " + used + how + ": " + reason);
        }
    }

    // The listed edges: each a link, and no cycle among them.
    for (const auto& [user, used] : edges_)
        if (std::none_of(steps.begin(), steps.end(),
                         [&](const Step& step) { return step.user == user && step.used == used; }))
            problem("The edge \"" + user.substr(5) + " -> " + used.substr(5) +
                    "\" is listed in zorv_check_layers, but " + user + " does not link " + used +
                    ": drop it or link them");
    bool edges_cycle = false;
    std::set<std::string> done;
    std::vector<std::string> trail;
    std::function<void(const std::string&)> visit = [&](const std::string& at) {
        if (auto loop = std::find(trail.begin(), trail.end(), at); loop != trail.end()) {
            std::string path;
            for (auto step = loop; step != trail.end(); ++step) path += step->substr(5) + " -> ";
            problem("The edges listed in zorv_check_layers form a cycle: " + path + at.substr(5));
            edges_cycle = true;
            return;
        }
        if (!done.insert(at).second) return;
        trail.push_back(at);
        for (const auto& [edge_from, edge_to] : edges_)
            if (edge_from == at) visit(edge_to);
        trail.pop_back();
    };
    for (const auto& [user, used] : edges_) visit(user);

    // Cycles among the libraries: CMake links static libraries around one by repeating them. One
    // that a refused link closes, or the listed edges', goes with that cause; any other is one.
    std::set<std::string> in_cycle;
    for (const auto& [name, declared] : libraries_) {
        if (in_cycle.contains(name) || !closure(name, false).contains(name)) continue;
        std::vector<std::string> members;
        bool closed_by_refusal = false;
        for (const auto& [other, library] : libraries_)
            if (other == name || (closure(name, false).contains(other) && closure(other, false).contains(name))) {
                members.push_back(other);
                in_cycle.insert(other);
            }
        for (const auto& [step, reason] : refused)
            closed_by_refusal = closed_by_refusal ||
                                (std::find(members.begin(), members.end(), step->user) != members.end() &&
                                 std::find(members.begin(), members.end(), step->used) != members.end());
        if (closed_by_refusal || edges_cycle)
            refusals_.follows("the cycle of " + joined(members, members.size()));
        else
            problem("The libraries form a cycle: " + way(name, name) + ": a library never reaches itself through its links");
    }
    // One its link line repeats, where no command shows the cycle.
    for (const auto& [name, declared] : libraries_) {
        const Target* line = link_line(name);
        if (!line || in_cycle.contains(name)) continue;
        int times = 0;
        for (const auto& fragment : line->link)
            if (const Library* used = fragment.role == "libraries" ? archive_of(fragment.text) : nullptr)
                times += used->target == name;
        if (times > 1)
            problem("The libraries form a cycle through " + name +
                    " (its link line repeats it to link around it): a library never reaches itself through its links");
    }

    for (const auto& [name, target] : model_.targets) check_sources(target);
    check_link_flags();
}

void LayerCheck::check_includes(const std::vector<Output>& outputs) {
    // Who reads what a target's compiler read: a library, a program of src/, and every library that
    // takes the objects or the precompiled headers of a target that is neither (an OBJECT library,
    // zorv_pch).
    std::map<std::string, std::set<std::string>> readers;
    for (const auto& [name, declared] : libraries_) {
        readers[name].insert(name);
        auto found = model_.targets.find(name);
        if (found == model_.targets.end()) continue;
        for (const auto& source : found->second.sources)
            if (!source.compiled) readers[producer_of(source.path.string())].insert(name);
        for (const auto& option : found->second.compile_options)
            if (std::string producer = producer_of(option); !producer.empty()) readers[producer].insert(name);
    }
    for (const auto& program : programs_) readers[program].insert(program);

    std::map<std::string, std::set<fs::path>> compiled;  // target → its sources now
    for (const auto& [name, target] : model_.targets)
        for (const auto& source : target.sources)
            if (source.compiled) compiled[name].insert(real_path(source.path));
    std::map<std::string, std::set<fs::path>> built;  // target → the sources its outputs were made from
    for (const auto& output : outputs) {
        std::string target = producer_of(output.path);
        auto reading = readers.find(target);
        if (reading == readers.end() || output.inputs.empty()) continue;
        fs::path own = real_path(output.inputs.front());
        // The log keeps what was made of a source since removed; precompiled headers come from a
        // source CMake writes.
        if (!compiled[target].contains(own) && !output.path.ends_with(".gch")) continue;
        if (output.current) built[target].insert(own);
        std::string object = is_inside(own, source_dir_) ? shown(own) : output.path;
        for (std::size_t index = 1; index < output.inputs.size(); ++index) {
            fs::path real = read_path(output.inputs[index]);
            // What each reader is refused for this file: one line for all (the precompiled headers
            // or an OBJECT library's objects read once, for every library that takes them).
            std::vector<std::string> refused;
            std::string tail;
            bool same = true;
            auto refuse = [&](const std::string& reader, const std::string& text) {
                same = same && (refused.empty() || text == tail);
                refused.push_back(reader);
                tail = refused.size() == 1 || same ? text : tail;
            };
            const std::string file = shown(real);
            const Library* holder = nullptr;
            if (!fs::exists(real) && (is_inside(real, source_dir_) || is_inside(real, build_dir_))) {
                for (const auto& reader : reading->second)
                    refuse(reader, ", a path the build's log no longer finds (a link followed by \"..\", which Ninja "
                                   "folds as text): include a header by its path from src/");
            } else if (is_inside(real, src_)) {
                holder = owner(real);
                for (const auto& reader : reading->second) {
                    if (!holder) {
                        refuse(reader, ", a file of src/ no library holds: a library reads only the files in its own "
                                       "folder and in those of the libraries it links");
                    } else if (holder->target == reader) {
                        continue;
                    } else if (is_source_file(real)) {
                        refuse(reader, ", a source of " + holder->target +
                                           ": a library compiles only its own sources; link the library instead");
                    } else if (!reach(reader).contains(holder->target)) {
                        refuse(reader, ", a header of " + holder->target + ", which " + reader +
                                           " does not link: " + unlinked(reader, holder->target) +
                                           " (a library reads only its own headers and those of the libraries it "
                                           "links, each by its path from src/)");
                    }
                }
            }
            if (refused.size() == 1 || (!refused.empty() && same))
                problem(joined(refused) + ": " + object + " read " + file + tail);
            else if (!refused.empty())
                problem(joined(refused) + ": " + object + " read " + file + ", a header of " + holder->target +
                        ", which they do not link: a library reads only its own headers and those of the libraries "
                        "it links, each by its path from src/");
        }
    }

    // A verdict on what was not built would be no verdict: said first, once.
    std::vector<std::string> unbuilt;
    for (const auto& [name, target] : model_.targets) {
        if (!readers.contains(name)) continue;
        for (const auto& source : target.sources)
            if (source.compiled && !built[name].contains(real_path(source.path)))
                unbuilt.push_back(shown(source.path) + " (" + name + ")");
    }
    if (!unbuilt.empty())
        refusals_.cause_first({"", joined(unbuilt) + (unbuilt.size() == 1 ? " has" : " have") +
                                       " no current dependency list in the build: build first (the check reads "
                                       "what the last build's compiler read)"});
}

void LayerCheck::check_objects(const std::string& reader, const std::vector<ObjectFile>& objects, bool archive) {
    const Library* own = library(reader);
    // The source an object was made from: the reader's own, or another target's it took whole.
    auto object_named = [&](const std::string& member) {
        if (auto found = object_sources_.find({reader, member}); found != object_sources_.end()) return found->second;
        if (auto target = model_.targets.find(reader); target != model_.targets.end())
            for (const auto& source : target->second.sources)
                if (!source.compiled && source.path.filename() == member)
                    if (auto found = object_sources_.find({producer_of(source.path.string()), member});
                        found != object_sources_.end())
                        return found->second;
        return (archive ? "its object " : "") + member;
    };

    for (const auto& object : objects) {
        // Without debug information a weak copy could not say whose it is.
        bool weak_copies = std::any_of(object.symbols.begin(), object.symbols.end(),
                                       [](const Symbol& symbol) { return symbol.kind == Symbol::Kind::weak; });
        if (weak_copies && !object.described)
            problem(reader + ": " + object_named(object.member) +
                    " has no debug information, which names the file that declared each weak copy: a test build "
                    "compiles the libraries with -g1 (cmake/modules.cmake); build them so");
        else if (weak_copies && object.split)
            problem(reader + ": " + object_named(object.member) +
                    " keeps its debug information, which names the file that declared each weak copy, in a file of "
                    "its own (-gsplit-dwarf), which the check does not read: a test build compiles the libraries "
                    "with -g1 (cmake/modules.cmake) and without -gsplit-dwarf; build them so");
        auto declared_in = [&](const std::string& name, const SymbolScope& scope) -> std::optional<fs::path> {
            auto look = [&](const std::string& key) -> std::optional<fs::path> {
                auto found = object.declarations.find(key);
                if (found == object.declarations.end()) return std::nullopt;
                return found->second;
            };
            if (auto found = look(scope.declared)) return found;
            if (auto found = look(name.substr(0, name.find('.')))) return found;
            // A static or a lambda of a function: Z <function> E <entity>; the function declared it.
            if (scope.declared.starts_with("_ZZ"))
                for (std::size_t end = scope.declared.size(); end-- > 3;)
                    if (scope.declared[end] == 'E')
                        if (auto found = look("_Z" + scope.declared.substr(3, end - 3))) return found;
            // A reference temporary: GR <name> [<number>] _.
            if (name.starts_with("_ZGR"))
                for (std::size_t end = scope.declared.size(); end-- > 2;)
                    if (auto found = look(scope.declared.substr(0, end))) return found;
            return std::nullopt;
        };

        // What the object uses of each library its reader does not link: one line a library.
        std::vector<std::pair<std::string, std::vector<std::string>>> unlinked_uses;
        for (const auto& symbol : object.symbols) {
            if (symbol.kind == Symbol::Kind::undefined) {
                auto defined = definitions_.find(symbol.name);
                if (defined == definitions_.end() || defined->second == reader ||
                    reach(reader).contains(defined->second))
                    continue;
                auto uses = std::find_if(unlinked_uses.begin(), unlinked_uses.end(),
                                         [&](const auto& entry) { return entry.first == defined->second; });
                if (uses == unlinked_uses.end()) uses = unlinked_uses.insert(uses, {defined->second, {}});
                uses->second.push_back(zorv::layers::demangle(symbol.name));
                continue;
            }
            if (symbol.kind == Symbol::Kind::local) continue;
            bool weak = symbol.kind == Symbol::Kind::weak;

            std::string who = reader + ": " + object_named(object.member) + " defines ";
            SymbolScope scope = zorv::layers::read_symbol_scope(symbol.name);
            if (!scope.mangled) {
                // The compiler's own references to a personality routine or a typeinfo.
                if (symbol.name.starts_with("DW.ref.")) continue;
                if (!own && symbol.name == "main") continue;
                // A weak copy of an outside library's inline C function (Boost.Asio's thread entry).
                auto declared = declared_in(symbol.name, scope);
                if (weak && (!declared || !is_inside(real_path(*declared), src_))) continue;
                problem(who + symbol.name + ", a name in no namespace (C linkage or assembler): " +
                        (own ? "a library's code lives in zorv::" + own->space
                             : std::string("the program defines main alone")));
                continue;
            }
            std::string named = zorv::layers::demangle(symbol.name);
            if (!weak) {
                if (!own)
                    problem(who + named + ": the program's own files define main alone; its code lives in a library");
                else if (!belongs(*own, scope.names))
                    problem(who + named + ", which is not in zorv::" + own->space +
                            ": a folder's code lives in its own namespace (docs/architecture.md)");
                continue;
            }
            // A weak copy: of an inline function, a template or a class's vtable, its own or of
            // another library it links. The debug information says which file declared it.
            auto declared = declared_in(symbol.name, scope);
            fs::path real = declared ? real_path(*declared) : fs::path();
            if (declared && is_inside(real, src_)) {
                const Library* holder = owner(real);
                bool outside = scope.names.empty() || scope.names[0] != "zorv";
                if (!holder) {
                    problem(who + named + ", declared in " + shown(real) + ", a file of src/ no library holds");
                } else if (holder != own && !reach(reader).contains(holder->target)) {
                    problem(who + named + ", an inline function or template of " + holder->target + " (declared in " +
                            shown(real) + "), which " + reader + " does not link: " + unlinked(reader, holder->target));
                } else if (outside ? !scope.templated : !belongs(*holder, scope.names)) {
                    // Outside zorv only a specialization of an outside template (std::hash<...>).
                    problem(who + named + ", declared in " + shown(real) + " of " + holder->target +
                            ", which is not in zorv::" + holder->space +
                            ": a folder's code lives in its own namespace (docs/architecture.md)");
                }
                continue;
            }
            if (scope.names.empty() || scope.names[0] != "zorv" || (own && belongs(*own, scope.names))) continue;
            // No declaring file in src/ (a class's vtable or typeinfo): its namespace says whose it is.
            std::string holders;
            bool linked = false;
            for (const auto& [name, library] : libraries_) {
                if (name == reader || !belongs(library, scope.names)) continue;
                if (holders.empty()) holders = name;
                linked = linked || reach(reader).contains(name);
            }
            if (linked) continue;
            std::string where = holders.empty() ? "no library's namespace" : "the namespace of " + holders;
            problem(who + named + ", in " + where + ", which " + reader +
                    " does not link: a folder's code lives in its own namespace, and a copy of another library's "
                    "inline function or template is of a library it links");
        }
        for (const auto& [used, names] : unlinked_uses)
            problem(reader + ": " + object_named(object.member) + " uses " + joined(names) + " of " + used + ", which " +
                    reader + " does not link: " + unlinked(reader, used));
    }
}

bool LayerCheck::check_symbols(const std::vector<Output>& outputs) {
    std::map<std::string, std::vector<fs::path>> program_objects;
    for (const auto& output : outputs) {
        std::string target = producer_of(output.path);
        if (output.inputs.empty() || target.empty()) continue;
        fs::path object(output.path);
        object_sources_[{target, object.filename().string()}] = shown(real_path(output.inputs.front()));
        if (programs_.contains(target) && object.extension() == ".o")
            program_objects[target].push_back(real_path(build_dir_ / object));
    }

    // Every library's objects, read a few archives at a time, and what each defines for the uses
    // of the others.
    std::vector<std::pair<std::string, fs::path>> files;
    std::vector<std::string> unbuilt;
    for (const auto& [name, declared] : libraries_) {
        auto found = model_.targets.find(name);
        if (found == model_.targets.end() || found->second.artifacts.empty()) continue;
        fs::path archive = found->second.artifacts.front();
        if (fs::exists(archive))
            files.emplace_back(name, archive);
        else
            unbuilt.push_back(shown(archive) + " (" + name + ")");
    }
    if (!unbuilt.empty())
        refusals_.cause_first({"", joined(unbuilt) + (unbuilt.size() == 1 ? " is" : " are") + " not built: build first"});
    std::vector<std::expected<std::vector<ObjectFile>, std::string>> read(files.size());
    std::atomic<std::size_t> next = 0;
    {
        std::vector<std::jthread> readers;
        for (int worker = 0; worker < 3; ++worker)
            readers.emplace_back([&] {
                for (std::size_t at; (at = next++) < files.size();)
                    read[at] = zorv::layers::read_objects(files[at].second, project_folders());
            });
    }
    std::map<std::string, std::vector<ObjectFile>> archives;
    for (std::size_t at = 0; at < files.size(); ++at) {
        if (!read[at]) {
            std::cerr << read[at].error() << "\n";
            return false;
        }
        // An archive holds what the library compiles and the objects it takes, nothing put in after.
        std::set<std::string> made;
        for (const auto& [key, source] : object_sources_)
            if (key.first == files[at].first) made.insert(key.second);
        for (const auto& source : model_.targets[files[at].first].sources)
            if (!source.compiled) made.insert(source.path.filename().string());
        for (const auto& object : *read[at])
            if (!made.contains(object.member))
                problem(files[at].first + ": its archive " + shown(files[at].second) + " holds " + object.member +
                        ", which the library neither compiles nor takes: a library's archive is what CMake makes of "
                        "its sources");
        for (const auto& object : *read[at])
            for (const auto& symbol : object.symbols)
                if (symbol.kind == Symbol::Kind::defined) definitions_.emplace(symbol.name, files[at].first);
        archives[files[at].first] = std::move(*read[at]);
    }
    for (const auto& [name, objects] : archives) check_objects(name, objects, true);
    for (const auto& [name, files] : program_objects)
        for (const auto& file : files) {
            auto objects = zorv::layers::read_objects(file, project_folders());
            if (!objects) {
                std::cerr << objects.error() << "\n";
                return false;
            }
            check_objects(name, *objects, false);
        }
    return true;
}

std::optional<json> read_facts(const fs::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    json facts = json::parse(in, nullptr, false);
    if (facts.is_discarded()) return std::nullopt;
    return facts;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: zorv-layer-check <build folder> [links] [includes] [symbols]\n";
        return 2;
    }
    fs::path build = argv[1];
    std::set<std::string> checks(argv + 2, argv + argc);
    if (checks.empty()) checks = {"links", "includes", "symbols"};

    auto facts = read_facts(build / "zorv_layers.json");
    if (!facts) {
        std::cerr << "cannot read " << (build / "zorv_layers.json").string() << " (written by zorv_check_layers)\n";
        return 2;
    }
    auto model = zorv::layers::read_codemodel(build);
    if (!model) {
        std::cerr << model.error() << "\n";
        return 2;
    }
    // Every check reads what CMake generated for Ninja (its targets' link lines, Ninja's log of the
    // compiler's dependency lists); another generator's build reads as a different one.
    if (model->generator != "Ninja") {
        std::cerr << "zorv-layer-check reads a build CMake generated for Ninja; " << build.string() << " is "
                  << (model->generator.empty() ? std::string("another generator's") : "a \"" + model->generator + "\"")
                  << " build: configure it with -G Ninja, as scripts/build does\n";
        return 2;
    }
    LayerCheck check(*facts, std::move(*model));
    if (checks.contains("links")) check.check_links();
    if (checks.contains("includes") || checks.contains("symbols")) {
        auto outputs = zorv::layers::read_dependency_lists(build);
        if (!outputs) {
            std::cerr << outputs.error() << "\n";
            return 2;
        }
        if (checks.contains("includes")) check.check_includes(*outputs);
        if (checks.contains("symbols") && !check.check_symbols(*outputs)) return 2;
    }
    if (check.refusals().empty()) return 0;
    check.refusals().print(std::cout);
    return 1;
}
