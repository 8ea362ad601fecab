/*
 * Turns what CMake, Ninja and readelf say about a build into plain structures: targets, dependency
 * lists, and symbols and declarations per object. CMake's part is JSON, followed from the newest
 * index to the codemodel and on to one file per target. The other two run a command and take its
 * output line by line; for readelf a state machine gathers one object's entries and line tables,
 * and resolves them when the next object starts or the output ends. When a command fails, what was
 * gathered from it is dropped and an error text returned.
 */
#include "layers/products.hpp"

#include <sys/wait.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zorv::layers {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Makes one shell word of a path, as popen() runs its command through the shell. Within single
// quotes only the quote itself is special, so each one closes the word, adds an escaped quote and
// opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Hands each line of the command's standard output to `take` as it comes (a library's debug
// information runs to a hundred megabytes of text); its errors are dropped.
std::expected<void, std::string> read_lines(const std::string& command,
                                            const std::function<void(std::string_view)>& take) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen((command + " 2>/dev/null").c_str(), "r"), ::pclose);
    if (!pipe) return std::unexpected("could not start: " + command);
    char* line = nullptr;
    std::size_t capacity = 0;
    // getline() reuses one buffer and grows it as needed, so a view holds only until the next
    // line: `take` must copy what it keeps.
    for (ssize_t length; (length = ::getline(&line, &capacity, pipe.get())) >= 0;) {
        std::string_view view(line, static_cast<std::size_t>(length));
        if (view.ends_with('\n')) view.remove_suffix(1);
        take(view);
    }
    std::free(line);
    // release() takes the pipe from the smart pointer, so that it is closed once, here, where the
    // exit status can be seen.
    int status = ::pclose(pipe.release());
    // The status comes after the last line, so `take` has already seen the output of a command
    // that fails; callers must discard what they built from it.
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::unexpected("failed: " + command);
    return {};
}

std::expected<json, std::string> read_json(const fs::path& file) {
    std::ifstream in(file);
    if (!in) return std::unexpected("cannot read " + file.string());
    // With exceptions turned off, a syntax error gives a discarded value, which the next line
    // turns into an error.
    json value = json::parse(in, nullptr, false);
    if (value.is_discarded()) return std::unexpected(file.string() + " is no JSON");
    return value;
}

fs::path under(const fs::path& folder, const std::string& path) {
    fs::path given(path);
    return given.is_absolute() ? given : folder / given;
}

// "file:line (command)" of the call a CMakeLists.txt wrote: the outermost one, past the include()
// or add_subdirectory() that read the file it is in.
std::string where(const json& graph, const json& index, const fs::path& source_dir) {
    // Callers pass a null value for an item without a backtrace; it leaves here, before the graph
    // is touched.
    if (!index.is_number_unsigned()) return "";
    const json& nodes = graph["nodes"];
    std::vector<const json*> calls;  // innermost first
    // Each node points to its parent by index; the walk ends at the node that has none. Nodes
    // without a line and a command stand for no call and are passed over.
    for (std::size_t at = index.get<std::size_t>(); at < nodes.size();) {
        const json& node = nodes[at];
        if (node.contains("line") && node.contains("command")) calls.push_back(&node);
        if (!node.contains("parent")) break;
        at = node["parent"].get<std::size_t>();
    }
    static const std::set<std::string> reading{"include", "add_subdirectory", "cmake_language"};
    // From the outermost call inwards. With calls {add_library, include}, include is skipped
    // because a call remains inside it, and add_library is reported. A reading command that is
    // itself the innermost call is still reported, so the empty result below means there were no
    // calls.
    for (auto call = calls.rbegin(); call != calls.rend(); ++call) {
        const json& node = **call;
        // A node holds its command and its file as indexes into the graph's own lists.
        std::string command = graph["commands"][node["command"].get<std::size_t>()].get<std::string>();
        if (reading.contains(command) && std::next(call) != calls.rend()) continue;
        fs::path file = under(source_dir, graph["files"][node["file"].get<std::size_t>()].get<std::string>());
        return file.lexically_relative(source_dir).string() + ":" + std::to_string(node["line"].get<int>()) + " (" +
               command + ")";
    }
    return "";
}

std::string trimmed(std::string_view text) {
    std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return "";
    std::size_t end = text.find_last_not_of(" \t\r");
    return std::string(text.substr(start, end - start + 1));
}

// readelf writes a value after its form and, for a string, where the string is kept:
// "(data1) 2", "(strp) (offset: 0x5c): _ZN4zorv3low4baseEv", "(indirect string, offset: 0x1431): x".
std::string attribute_text(std::string_view value) {
    // Drops one leading "(...)" per round. For "(strp) (offset: 0x5c): x" the first group is
    // followed by a space and goes; the second ends in "): ", so what follows it, "x", is the
    // value. "(data1) 2" loses its group and leaves "2".
    for (;;) {
        // find_first_not_of() gives npos for blank text; the min() turns that into the end of the
        // text, where substr() would otherwise throw.
        value = value.substr(std::min(value.size(), value.find_first_not_of(" \t")));
        if (!value.starts_with("(")) break;
        std::size_t close = value.find(')');
        if (close == std::string_view::npos) break;
        if (value.substr(close).starts_with("): ")) return trimmed(value.substr(close + 3));
        value = value.substr(close + 1);
    }
    return trimmed(value);
}

// "  <1><80>: Abbrev Number: 23 (DW_TAG_subprogram)": the entry's offset.
std::optional<long> entry_offset(std::string_view line) {
    if (line.find("Abbrev Number") == std::string_view::npos) return std::nullopt;
    // The "><" lies between the nesting depth and the offset. In "<1><80>" the text after it up to
    // the next '>' is "80", read as hexadecimal: 128.
    std::size_t open = line.find("><");
    std::size_t close = open == std::string_view::npos ? open : line.find('>', open + 2);
    if (close == std::string_view::npos) return std::nullopt;
    return std::strtol(std::string(line.substr(open + 2, close - open - 2)).c_str(), nullptr, 16);
}

}  // namespace

std::expected<Codemodel, std::string> read_codemodel(const fs::path& build) {
    fs::path reply = build / ".cmake" / "api" / "v1" / "reply";
    std::vector<fs::path> indexes;
    std::error_code error;
    // With an error code given, a missing reply folder does not throw: the loop runs zero times
    // and the message below answers for it.
    for (const auto& entry : fs::directory_iterator(reply, error))
        if (entry.path().filename().string().starts_with("index-")) indexes.push_back(entry.path());
    if (indexes.empty())
        return std::unexpected("no CMake file API reply in " + reply.string() +
                               ": configure once more (the first configure of a build folder writes the query; "
                               "scripts/build writes it before)");
    // Index names carry their time: the last one is the current reply.
    std::sort(indexes.begin(), indexes.end());
    auto index = read_json(indexes.back());
    if (!index) return std::unexpected(index.error());
    std::string model_file;
    for (const json& object : (*index)["objects"])
        if (object["kind"] == "codemodel") model_file = object["jsonFile"].get<std::string>();
    if (model_file.empty()) return std::unexpected("the file API reply holds no codemodel");
    auto model = read_json(reply / model_file);
    if (!model) return std::unexpected(model.error());

    Codemodel codemodel;
    if (index->contains("cmake")) codemodel.generator = (*index)["cmake"]["generator"].value("name", "");
    codemodel.source_dir = (*model)["paths"]["source"].get<std::string>();
    codemodel.build_dir = (*model)["paths"]["build"].get<std::string>();
    // Only the first configuration is read, so a generator with several shows just that one.
    const json& configuration = (*model)["configurations"][0];
    // Dependencies name targets by id, and may name one listed later, so the names of all targets
    // are gathered before any target is read.
    std::map<std::string, std::string> names;
    for (const json& entry : configuration["targets"])
        names[entry["id"].get<std::string>()] = entry["name"].get<std::string>();
    for (const json& entry : configuration["targets"]) {
        auto loaded = read_json(reply / entry["jsonFile"].get<std::string>());
        if (!loaded) return std::unexpected(loaded.error());
        const json& description = *loaded;
        const json& graph = description["backtraceGraph"];
        Target target;
        target.name = description["name"].get<std::string>();
        target.type = description["type"].get<std::string>();
        target.where = where(graph, description.value("backtrace", json()), codemodel.source_dir);
        // Optional lists default to an empty array, so a target without sources, such as a
        // utility, passes through these loops. A source counts as compiled when it belongs to a
        // compile group.
        for (const json& source : description.value("sources", json::array()))
            target.sources.push_back({under(codemodel.source_dir, source["path"].get<std::string>()),
                                      source.contains("compileGroupIndex"), source.value("isGenerated", false),
                                      where(graph, source.value("backtrace", json()), codemodel.source_dir)});
        for (const json& used : description.value("dependencies", json::array()))
            target.dependencies.push_back({names[used["id"].get<std::string>()],
                                           where(graph, used.value("backtrace", json()), codemodel.source_dir)});
        // Artifact paths are relative to the build folder, unlike the sources, which are relative
        // to the source folder.
        for (const json& artifact : description.value("artifacts", json::array()))
            target.artifacts.push_back(under(codemodel.build_dir, artifact["path"].get<std::string>()));
        // The groups are flattened into one list: an option shared by two groups appears twice,
        // and which group it came from is not kept.
        for (const json& group : description.value("compileGroups", json::array())) {
            for (const json& fragment : group.value("compileCommandFragments", json::array()))
                target.compile_options.push_back(fragment["fragment"].get<std::string>());
            for (const json& header : group.value("precompileHeaders", json::array()))
                target.compile_options.push_back(header["header"].get<std::string>());
        }
        if (description.contains("link"))
            for (const json& fragment : description["link"].value("commandFragments", json::array()))
                target.link.push_back({fragment.value("role", ""), fragment["fragment"].get<std::string>(),
                                       where(graph, fragment.value("backtrace", json()), codemodel.source_dir)});
        // std::move() is a mere cast here: the key is read from target.name before the assignment
        // empties it.
        codemodel.targets[target.name] = std::move(target);
    }
    return codemodel;
}

std::expected<std::vector<Output>, std::string> read_dependency_lists(const fs::path& build) {
    // Checked first so that a build made by another generator is named as such, rather than
    // reported as a failed command.
    if (!fs::exists(build / "build.ninja")) return std::unexpected(build.string() + " is no Ninja build");
    std::vector<Output> outputs;
    // "<output>: #deps 29, deps mtime 1797478449398530381 (VALID)", then one input per indented line.
    // -n: Ninja then only reads its logs, as it may otherwise compact them while the build is read.
    auto read = read_lines("ninja -C " + quoted(build.string()) + " -n -t deps", [&](std::string_view line) {
        if (line.empty()) return;
        // An indented line is an input of the output named last; one that comes before any output
        // is ignored.
        if (line.front() == ' ') {
            if (!outputs.empty()) outputs.back().inputs.push_back(under(build, trimmed(line)));
            return;
        }
        // Searched from the end, so a colon within the output's path does no harm. "a.o: #deps 29,
        // deps mtime 1 (VALID)" gives the path "a.o", current; any other ending gives an output
        // that is not current. Lines without the mark are skipped.
        std::size_t mark = line.rfind(": #deps ");
        if (mark == std::string_view::npos) return;
        outputs.push_back({std::string(line.substr(0, mark)), line.ends_with("(VALID)"), {}});
    });
    if (!read) return std::unexpected(read.error());
    return outputs;
}

namespace {

// Reads `readelf --wide --syms --debug-dump=info --debug-dump=line` of an object or an archive: per
// object ("File: lib.a(x.o)"), its symbol table, then its debug information's entries and line
// tables. An entry names its declaring file by a number in its unit's line table, or takes it from
// the declaration it completes (DW_AT_specification, DW_AT_abstract_origin).
class ReadelfReader {
public:
    ReadelfReader(const fs::path& file, const std::vector<fs::path>& declared_under)
        : file_(file), declared_under_(declared_under) {}

    // Headings choose what the following lines mean, and are tested before the state so that a
    // heading ends the section above it. Lines that match no heading go to the reader for the
    // present state, or nowhere in state `other`.
    void read(std::string_view line) {
        if (line.starts_with("File: ")) {
            // Must come before the push: finish() writes to the last object, which is still the
            // one whose lines have just ended.
            finish();
            std::size_t open = line.rfind('(');
            // "File: lib.a(x.o)" has its parenthesis at 11 and a length of 16, so 16 - 11 - 2 = 3
            // characters are the member, "x.o". Without parentheses the file name after "File: "
            // is used.
            objects_.push_back({line.ends_with(")") && open != std::string_view::npos
                                    ? std::string(line.substr(open + 1, line.size() - open - 2))
                                    : fs::path(std::string(line.substr(6))).filename().string(),
                                {},
                                {},
                                false,
                                false});
            reading_ = Reading::other;
        } else if (line.starts_with("Symbol table '.symtab'")) {
            reading_ = Reading::symbols;
        } else if (line.find("Compilation Unit @ offset") != std::string_view::npos) {
            object().described = true;
            // The unit's place in this list is what ties its entries and its line table to it.
            units_.emplace_back();
            reading_ = Reading::info;
        } else if (line.find("The Directory Table") != std::string_view::npos) {
            ++tables_;
            reading_ = Reading::folders;
        } else if (line.find("The File Name Table") != std::string_view::npos) {
            reading_ = Reading::files;
        } else if (line.starts_with("Contents of the") || line.starts_with("Raw dump of debug contents") ||
                   line.find("Line Number Statements") != std::string_view::npos) {
            // The statements that follow a file table would otherwise be read as more of its rows.
            reading_ = Reading::other;
        } else if (reading_ == Reading::symbols) {
            read_symbol(line);
        } else if (reading_ == Reading::folders || reading_ == Reading::files) {
            read_table_entry(line);
        } else if (reading_ == Reading::info) {
            read_entry(line);
        }
    }

    // No "File: " line follows the last object, so it is finished here. The method needs an rvalue
    // because it moves the list out and leaves the reader spent.
    std::vector<ObjectFile> objects() && {
        finish();
        return std::move(objects_);
    }

private:
    // One debug entry; -1 marks what its lines have not given. `file` is a number in the line
    // table of `unit`, and means nothing without it.
    struct Entry {
        int unit = -1;
        long file = -1;
        long origin = -1;  // DW_AT_specification or DW_AT_abstract_origin
        std::string name;  // DW_AT_name
        // Set once a linkage name is recorded, so that finish() does not also record the plain
        // name.
        bool linkage = false;
    };
    struct Unit {
        fs::path compile_dir;
        std::map<long, fs::path> folders;
        std::map<long, std::pair<long, std::string>> files;  // folder, name
    };
    enum class Reading { symbols, info, folders, files, other };

    // Output that starts without a "File: " line still needs an object to fill, so one is made on
    // demand and named after the file itself.
    ObjectFile& object() {
        if (objects_.empty()) objects_.push_back({file_.filename().string(), {}, {}, false, false});
        return objects_.back();
    }

    // "    12: 0000000000000000    11 FUNC    GLOBAL DEFAULT    2 _ZN4zorv3low4baseEv"
    void read_symbol(std::string_view line) {
        std::vector<std::string_view> fields;
        for (std::size_t at = line.find_first_not_of(' '); at != std::string_view::npos && fields.size() < 8;) {
            std::size_t end = std::min(line.size(), line.find(' ', at));
            fields.push_back(line.substr(at, end - at));
            at = line.find_first_not_of(' ', end);
        }
        // Rows without a name have seven fields and stop here. The column heading has eight and
        // passes, but its "Bind" matches no binding, so it stays local and is dropped below.
        if (fields.size() < 8 || !fields[0].ends_with(":")) return;
        std::string_view bind = fields[4];
        Symbol symbol;
        symbol.name = fields[7];
        // A weak reference is a use as much as a strong one: it is the same call, made to a
        // function that may be missing.
        if (fields[6] == "UND")
            symbol.kind = bind == "GLOBAL" || bind == "WEAK" ? Symbol::Kind::undefined : Symbol::Kind::local;
        else if (bind == "GLOBAL")
            symbol.kind = Symbol::Kind::defined;
        else if (bind == "WEAK" || bind == "UNIQUE")
            symbol.kind = Symbol::Kind::weak;
        if (symbol.kind != Symbol::Kind::local) object().symbols.push_back(std::move(symbol));
    }

    // "  0\t(line_strp)\t(offset: 0x39): /tmp/build", "  1\t(udata)\t2\t(line_strp)\t(offset: 0x9c): low.hpp",
    // or "  1\t2\t(indirect line string, offset: 0x83): low.hpp"
    void read_table_entry(std::string_view line) {
        std::string entry = trimmed(line);
        // The last two tests keep `tables_ - 1` within units_: a table that has no unit is
        // ignored.
        if (entry.empty() || entry.starts_with("Entry") || tables_ == 0 || tables_ > units_.size()) return;
        std::vector<std::string> fields;
        std::istringstream split(entry);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        if (fields.size() < 2) return;
        Unit& unit = units_[tables_ - 1];
        long number = std::strtol(fields[0].c_str(), nullptr, 10);
        if (reading_ == Reading::folders) {
            unit.folders[number] = attribute_text(fields.back());
            return;
        }
        long folder = 0;
        // The folder is the first column of digits alone between the entry number and the name:
        // "2" in both forms shown above, whether or not a "(udata)" column precedes it. Without
        // one, folder 0 stands.
        for (std::size_t at = 1; at + 1 < fields.size(); ++at)
            if (!fields[at].empty() && fields[at].find_first_not_of("0123456789") == std::string::npos) {
                folder = std::strtol(fields[at].c_str(), nullptr, 10);
                break;
            }
        unit.files[number] = {folder, attribute_text(fields.back())};
    }

    // " <1><2a>: Abbrev Number: 2 (DW_TAG_subprogram)", then "    <2f>   DW_AT_decl_file   : (data1) 2"...
    void read_entry(std::string_view line) {
        // An entry's first line makes it current, and the attribute lines after it add to it.
        if (auto offset = entry_offset(line)) {
            current_ = *offset;
            entries_[current_].unit = static_cast<int>(units_.size()) - 1;
            if (line.find("(DW_TAG_skeleton_unit)") != std::string_view::npos) object().split = true;
            return;
        }
        std::size_t name_at = line.find("DW_AT_");
        std::size_t colon = name_at == std::string_view::npos ? name_at : line.find(": ", name_at);
        // Attributes before the object's first entry have nowhere to go.
        if (colon == std::string_view::npos || current_ < 0) return;
        std::string attribute = trimmed(line.substr(name_at, colon - name_at));
        std::string_view value = line.substr(colon + 2);
        Entry& entry = entries_[current_];
        if (attribute == "DW_AT_linkage_name" || attribute == "DW_AT_MIPS_linkage_name") {
            // emplace() keeps the first entry when a name comes again within the object.
            named_.emplace(attribute_text(value), current_);
            entry.linkage = true;
        } else if (attribute == "DW_AT_name") {
            entry.name = attribute_text(value);
        } else if (attribute == "DW_AT_decl_file") {
            entry.file = std::strtol(attribute_text(value).c_str(), nullptr, 10);
        } else if (attribute == "DW_AT_specification" || attribute == "DW_AT_abstract_origin") {
            // The reference "<0x5c>" is read up to its '>', giving 92, the same number
            // entry_offset() gives for the entry it points to.
            std::size_t hex = value.find("<0x");
            if (hex != std::string_view::npos)
                entry.origin = std::strtol(std::string(value.substr(hex + 3)).c_str(), nullptr, 16);
        } else if (attribute == "DW_AT_dwo_name" || attribute == "DW_AT_GNU_dwo_name") {
            object().split = true;
        } else if (attribute == "DW_AT_comp_dir" && !units_.empty()) {
            units_.back().compile_dir = attribute_text(value);
        }
    }

    // The object's declarations, kept where they lie in one of the folders asked about.
    void finish() {
        // A C function or variable has no linkage name: its name is its symbol.
        for (const auto& [offset, entry] : entries_)
            if (!entry.linkage && !entry.name.empty()) named_.emplace(entry.name, offset);
        // Resolved only now, as an entry gives its file as a number and the line table that
        // explains it may come later in the output.
        for (const auto& [name, offset] : named_)
            if (auto path = declared_in(offset))
                for (const fs::path& under : declared_under_) {
                    // Below "/src/low", "/src/low/a.hpp" is "a.hpp"; seen from "/src/high" it is
                    // "../low/a.hpp" and is refused. An empty result means no relative path could
                    // be formed.
                    auto relative = path->lexically_relative(under);
                    if (!relative.empty() && *relative.begin() != "..") {
                        object().declarations[name] = *path;
                        break;
                    }
                }
        // Offsets, units and tables are counted afresh for the next object; anything left over
        // would tie its entries to the wrong files.
        entries_.clear();
        named_.clear();
        units_.clear();
        tables_ = 0;
        current_ = -1;
    }

    std::optional<fs::path> declared_in(long offset) const {
        // Follows an entry without a file to the one it completes, as a definition to its
        // declaration. Eight entries at most are looked at, so references in a circle end too.
        for (int step = 0; step < 8 && offset >= 0; ++step) {
            auto entry = entries_.find(offset);
            if (entry == entries_.end()) return std::nullopt;
            if (entry->second.file < 0) {
                offset = entry->second.origin;
                continue;
            }
            auto unit_at = static_cast<std::size_t>(entry->second.unit);
            if (entry->second.unit < 0 || unit_at >= units_.size()) return std::nullopt;
            // The unit is that of the entry which gave the file number, not of the entry the
            // search began with.
            const Unit& unit = units_[unit_at];
            auto named_file = unit.files.find(entry->second.file);
            if (named_file == unit.files.end()) return std::nullopt;
            fs::path folder = unit.compile_dir;
            // A relative folder starts from the compile folder: "/tmp/build", "../src" and
            // "low.hpp" give "/tmp/src/low.hpp". If the folder is not in the table, the compile
            // folder serves.
            if (auto dir = unit.folders.find(named_file->second.first); dir != unit.folders.end())
                folder = dir->second.is_absolute() ? dir->second : unit.compile_dir / dir->second;
            fs::path path(named_file->second.second);
            // Normalised because finish() compares paths as text, where a ".." left in the middle
            // would mislead it.
            return (path.is_absolute() ? path : folder / path).lexically_normal();
        }
        return std::nullopt;
    }

    fs::path file_;
    std::vector<fs::path> declared_under_;
    std::vector<ObjectFile> objects_;
    // By offset within the object, the number that references between entries use.
    std::map<long, Entry> entries_;
    // From a symbol's name to the offset of the entry that describes it.
    std::map<std::string, long> named_;
    std::vector<Unit> units_;
    std::size_t tables_ = 0;  // line tables read so far: the n-th belongs to the n-th unit
    Reading reading_ = Reading::other;
    long current_ = -1;
};

}  // namespace

std::expected<std::vector<ObjectFile>, std::string> read_objects(const fs::path& file,
                                                                 const std::vector<fs::path>& declared_under) {
    ReadelfReader reader(file, declared_under);
    // Only the object's own debug information: a split object's .dwo file is refused, not read
    // (readelf 2.40 misreads its strings).
    auto read = read_lines("readelf --wide --syms --debug-dump=info --debug-dump=line --debug-dump=no-follow-links " +
                               quoted(file.string()),
                           [&](std::string_view line) { reader.read(line); });
    if (!read) return std::unexpected(read.error());
    // objects() can be called on an rvalue only, hence the move.
    return std::move(reader).objects();
}

fs::path real_path(const fs::path& path) {
    std::error_code error;
    // canonical() needs the path to exist; one that does not is merely normalised, with its links
    // unresolved.
    fs::path real = fs::canonical(path, error);
    return error ? path.lexically_normal() : real;
}

bool is_inside(const fs::path& path, const fs::path& folder) {
    // Compared by components, so "/src/lowlands" is not inside "/src/low", though its text begins
    // the same. The folder itself gives "." and counts as inside.
    auto relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

std::string producer_of(const std::string& path) {
    std::size_t start = path.find("CMakeFiles/");
    if (start == std::string::npos) return "";
    // Skips the 11 characters of "CMakeFiles/": "src/CMakeFiles/low.dir/a.cpp.o" gives "low".
    start += 11;
    std::size_t end = path.find(".dir/", start);
    return end == std::string::npos ? "" : path.substr(start, end - start);
}

}  // namespace zorv::layers
