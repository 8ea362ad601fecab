// Holds what a build made to the file rule of docs/architecture.md: only src/fs/ (and the places
// that page names under "Files made, changed and removed outside src/fs/") calls a primitive that
// creates, truncates, renames or removes a file. Read from the symbol tables of the libraries'
// archives and the program's objects (binutils' readelf), so no spelling in the sources walks
// around it: what counts is each object's undefined symbols, the calls it makes into the C
// library, the C++ library and the other libraries the launcher links.
//
//   zorv-file-writers-check <build folder>
//
// Exits 1 naming every breach, 2 when the build's products or the page can't be read.

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "layers/products.hpp"
#include "layers/refusals.hpp"
#include "layers/symbol_names.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using zorv::layers::ObjectFile;
using zorv::layers::Symbol;
using zorv::layers::is_inside;
using zorv::layers::producer_of;
using zorv::layers::real_path;

namespace {

constexpr std::string_view rule_heading = "### Files made, changed and removed outside `src/fs/`";

// C functions that create, truncate, rename or remove a file, and those that cannot be told from
// them by their symbol: an open with O_CREAT or O_TRUNC is the same symbol as one for reading, an
// fopen with "w" as one with "r", and a function looked up by its name may be any. (syscall is not
// among them: the C++ library's own inline code calls it to wait on an atomic, so its use says
// nothing, and docs/architecture.md says so.)
// Folders don't count: a new one never takes a name that is there, and rmdir takes only an empty one.
const std::map<std::string, std::string, std::less<>> c_primitives = {
    {"open", "opens a file, which may create or truncate it"},
    {"open64", "opens a file, which may create or truncate it"},
    {"openat", "opens a file, which may create or truncate it"},
    {"openat64", "opens a file, which may create or truncate it"},
    {"__open_2", "opens a file, which may create or truncate it"},
    {"__open64_2", "opens a file, which may create or truncate it"},
    {"__openat_2", "opens a file, which may create or truncate it"},
    {"__openat64_2", "opens a file, which may create or truncate it"},
    {"creat", "creates or truncates a file"},
    {"creat64", "creates or truncates a file"},
    {"fopen", "opens a file, which may create or truncate it"},
    {"fopen64", "opens a file, which may create or truncate it"},
    {"freopen", "opens a file, which may create or truncate it"},
    {"freopen64", "opens a file, which may create or truncate it"},
    {"tmpfile", "creates a file"},
    {"tmpfile64", "creates a file"},
    {"mkstemp", "creates a file"},
    {"mkstemp64", "creates a file"},
    {"mkstemps", "creates a file"},
    {"mkstemps64", "creates a file"},
    {"mkostemp", "creates a file"},
    {"mkostemp64", "creates a file"},
    {"mkostemps", "creates a file"},
    {"mkostemps64", "creates a file"},
    {"mknod", "creates a file"},
    {"mknodat", "creates a file"},
    {"mkfifo", "creates a file"},
    {"mkfifoat", "creates a file"},
    {"link", "creates a file's name"},
    {"linkat", "creates a file's name"},
    {"symlink", "creates a link"},
    {"symlinkat", "creates a link"},
    {"rename", "renames a file"},
    {"renameat", "renames a file"},
    {"renameat2", "renames a file"},
    {"unlink", "removes a file"},
    {"unlinkat", "removes a file"},
    {"remove", "removes a file"},
    {"truncate", "truncates a file"},
    {"truncate64", "truncates a file"},
    {"ftruncate", "truncates a file"},
    {"ftruncate64", "truncates a file"},
    {"dlsym", "looks a function up by its name, which may be any of these"},
    {"dlvsym", "looks a function up by its name, which may be any of these"},
    // GLib's and libzip's own ways to the same.
    {"g_open", "opens a file, which may create or truncate it"},
    {"g_creat", "creates or truncates a file"},
    {"g_fopen", "opens a file, which may create or truncate it"},
    {"g_freopen", "opens a file, which may create or truncate it"},
    {"g_rename", "renames a file"},
    {"g_remove", "removes a file"},
    {"g_unlink", "removes a file"},
    {"g_mkstemp", "creates a file"},
    {"g_mkstemp_full", "creates a file"},
    {"g_file_open_tmp", "creates a file"},
    {"g_file_set_contents", "replaces a file"},
    {"g_file_set_contents_full", "replaces a file"},
    {"zip_open", "opens an archive, which may create or truncate it"},
};

// GLib's GFile calls that write, by the start of their names.
constexpr std::string_view gfile_writers[] = {"g_file_replace", "g_file_create", "g_file_delete", "g_file_trash",
                                              "g_file_move", "g_file_copy", "g_file_make_symbolic_link",
                                              "g_file_make_directory_with_parents"};

// std::filesystem's functions that create, rename or remove a file (by their qualified names).
const std::set<std::string, std::less<>> filesystem_writers = {
    "remove", "remove_all", "rename", "copy", "copy_file", "copy_symlink", "create_symlink",
    "create_directory_symlink", "create_hard_link", "resize_file"};

// What the symbol does that the rule is about, or none.
std::optional<std::string> primitive(const std::string& symbol) {
    const std::string name = symbol.substr(0, symbol.find('@'));  // a versioned name: "open@GLIBC_2.2.5"
    if (auto found = c_primitives.find(name); found != c_primitives.end()) return found->second;
    for (std::string_view prefix : gfile_writers)
        if (name.starts_with(prefix)) return "changes a file through GLib";
    if (!name.starts_with("_Z")) return std::nullopt;
    std::string demangled = zorv::layers::demangle(name);
    for (std::size_t at; (at = demangled.find("__cxx11::")) != std::string::npos;) demangled.erase(at, 9);
    const std::string qualified = demangled.substr(0, demangled.find('('));
    for (std::string_view space : {"std::filesystem::", "std::experimental::filesystem::v1::"})
        if (qualified.starts_with(space) && filesystem_writers.contains(qualified.substr(space.size())))
            return "creates, renames or removes a file (std::filesystem)";
    // The file streams: a stream or buffer opened on a name may create or truncate the file, whichever
    // mode the caller gives (std::ifstream with std::ios::out|std::ios::trunc as well).
    for (std::string_view stream : {"std::basic_ofstream<", "std::basic_fstream<", "std::basic_ifstream<",
                                    "std::basic_filebuf<"}) {
        if (!qualified.starts_with(stream)) continue;
        const std::size_t close = qualified.find(">::");
        if (close == std::string::npos) continue;
        const std::string member = qualified.substr(close + 3);
        const std::string own = std::string(stream.substr(5, stream.size() - 6));  // "basic_ofstream"
        const bool named_open = member == "open";
        const bool constructor_with_name = member == own && demangled.find('(') != std::string::npos &&
                                           demangled.substr(demangled.find('(')) != "()" &&
                                           demangled.find("&&") == std::string::npos;
        if (named_open || constructor_with_name) return "opens a file stream, which may create or truncate the file";
    }
    return std::nullopt;
}

// The places the page names, each a file or a folder ("…/") of the project: the list items under
// the rule's heading that start with a path in backticks, up to the next heading.
std::expected<std::vector<std::string>, std::string> named_places(const fs::path& page) {
    std::ifstream in(page);
    if (!in) return std::unexpected("cannot read " + page.string());
    std::vector<std::string> places;
    bool inside = false;
    bool found = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("#")) {
            inside = line == rule_heading;
            found = found || inside;
            continue;
        }
        if (!inside || !line.starts_with("- `src/")) continue;
        // "- `src/a.cpp`, `src/b.cpp`: why": every path before the colon.
        const std::string named = line.substr(0, line.find("`:") == std::string::npos ? line.size() : line.find("`:") + 1);
        for (std::size_t start = named.find('`'); start != std::string::npos; start = named.find('`', start)) {
            const std::size_t end = named.find('`', start + 1);
            if (end == std::string::npos) break;
            places.push_back(named.substr(start + 1, end - start - 1));
            start = end + 1;
        }
    }
    if (!found) return std::unexpected(page.string() + " has no heading \"" + std::string(rule_heading) + "\"");
    return places;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: zorv-file-writers-check <build folder>\n";
        return 2;
    }
    const fs::path build = argv[1];
    std::ifstream facts_file(build / "zorv_layers.json");
    const json facts = json::parse(facts_file, nullptr, false);
    if (!facts_file || facts.is_discarded()) {
        std::cerr << "cannot read " << (build / "zorv_layers.json").string() << " (written by zorv_check_layers)\n";
        return 2;
    }
    auto model = zorv::layers::read_codemodel(build);
    if (!model) {
        std::cerr << model.error() << "\n";
        return 2;
    }
    auto outputs = zorv::layers::read_dependency_lists(build);
    if (!outputs) {
        std::cerr << outputs.error() << "\n";
        return 2;
    }
    const fs::path source_dir = real_path(facts["source_dir"].get<std::string>());
    const fs::path src = source_dir / "src";
    const fs::path build_dir = real_path(model->build_dir);
    auto places = named_places(source_dir / "docs" / "architecture.md");
    if (!places) {
        std::cerr << places.error() << "\n";
        return 2;
    }
    const auto shown = [&](const fs::path& path) {
        const fs::path real = path.lexically_normal();
        return is_inside(real, source_dir) ? real.lexically_relative(source_dir).string() : real.string();
    };
    // src/fs/ and the named places may; every other file of src/ may not.
    const auto allowed = [&](const std::string& source) {
        if (source.starts_with("src/fs/")) return true;
        return std::ranges::any_of(*places, [&](const std::string& place) {
            return place.ends_with('/') ? source.starts_with(place) : source == place;
        });
    };

    // The files read: each library's archive and each program's own objects of src/.
    std::set<std::string> libraries;
    for (const json& entry : facts["libraries"]) libraries.insert("zorv_" + entry["name"].get<std::string>());
    std::map<std::pair<std::string, std::string>, std::string> sources;  // (target, object's name) -> its source
    std::vector<std::pair<std::string, fs::path>> files;
    for (const auto& output : *outputs) {
        const std::string target = producer_of(output.path);
        if (output.inputs.empty() || target.empty()) continue;
        const fs::path source = real_path(output.inputs.front());
        sources[{target, fs::path(output.path).filename().string()}] = shown(source);
        const auto found = model->targets.find(target);
        if (found != model->targets.end() && found->second.type == "EXECUTABLE" && is_inside(source, src) &&
            fs::path(output.path).extension() == ".o")
            files.emplace_back(target, real_path(build_dir / output.path));
    }
    for (const std::string& name : libraries) {
        const auto found = model->targets.find(name);
        if (found == model->targets.end() || found->second.artifacts.empty()) continue;
        files.emplace_back(name, found->second.artifacts.front());
    }

    std::vector<std::expected<std::vector<ObjectFile>, std::string>> read(files.size());
    std::atomic<std::size_t> next = 0;
    {
        std::vector<std::jthread> readers;
        for (int worker = 0; worker < 3; ++worker)
            readers.emplace_back([&] {
                for (std::size_t at; (at = next++) < files.size();)
                    read[at] = fs::exists(files[at].second)
                                   ? zorv::layers::read_objects(files[at].second, {})
                                   : std::unexpected(files[at].first + ": " + shown(files[at].second) +
                                                     " is not built: build first");
            });
    }

    zorv::layers::Refusals refusals;
    for (std::size_t at = 0; at < files.size(); ++at) {
        if (!read[at]) {
            std::cerr << read[at].error() << "\n";
            return 2;
        }
        const std::string& target = files[at].first;
        for (const ObjectFile& object : *read[at]) {
            const auto source = sources.find({target, object.member});
            const std::string named = source != sources.end() ? source->second : "its object " + object.member;
            if (source != sources.end() && allowed(source->second)) continue;
            std::set<std::string> said;
            for (const Symbol& symbol : object.symbols) {
                if (symbol.kind != Symbol::Kind::undefined) continue;
                const auto what = primitive(symbol.name);
                if (!what) continue;
                const std::string called = symbol.name.starts_with("_Z") ? zorv::layers::demangle(symbol.name) : symbol.name;
                if (!said.insert(called).second) continue;
                refusals.cause({target + ": " + named, "calls " + called + ", which " + *what +
                                                   ": only src/fs/ and the places docs/architecture.md names under "
                                                   "\"Files made, changed and removed outside src/fs/\" may; use "
                                                   "src/fs/'s functions"});
            }
        }
    }
    if (refusals.empty()) return 0;
    refusals.print(std::cout, "the file rule (docs/architecture.md, \"Files made, changed and removed outside src/fs/\")");
    return 1;
}
