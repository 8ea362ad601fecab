// Installing a dropped ZIP: its kind from its entry names, a safe file name, and a place in the
// pack folder that never replaces a different existing file.

#include <sys/stat.h>
#include <unistd.h>

#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "base/file_descriptor.hpp"
#include "base/try.hpp"
#include "fs/files.hpp"
#include "packs/internal.hpp"
#include "packs/packs.hpp"
#include "text/utf8.hpp"

namespace zorv::packs {
namespace {

constexpr int max_numbered_names = 999;
// fs::create_unique_file adds six ASCII letters or digits.
constexpr std::string_view part_file_prefix = ".zorv-pack-";
// Must match the length of the random part exactly, or is_part_file_name stops recognising
// leftover files.
constexpr std::size_t part_file_random_chars = 6;
constexpr std::size_t max_name_chars = 80;
constexpr std::string_view zip_ending = ".zip";

// Changes A to Z only; the bytes of other UTF-8 characters stay as they are, and so does the
// length.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Call it straight after the failed call, since a later one may overwrite errno.
std::error_code last_error_code() { return {errno, std::generic_category()}; }

// Deletes the part file on every way out of install_pack_file. Clearing `path` disarms it once the
// file has become the installed pack.
struct PartRemover {
    std::filesystem::path path;
    ~PartRemover() {
        if (!path.empty()) (void)fs::remove_own_file(path);
    }
};

// Whether two files hold the same bytes (their sizes already match).
bool same_bytes(const std::filesystem::path& a, const std::filesystem::path& b) {
    const auto left = fs::open_regular_file(a);
    const auto right = fs::open_regular_file(b);
    if (!left || !right) return false;
    std::array<char, 1 << 16> x{};
    std::array<char, 1 << 16> y{};
    for (;;) {
        const ssize_t n = ::read(left->get(), x.data(), x.size());
        if (n < 0) return false;
        std::size_t got = 0;
        // A read may return fewer bytes than asked for, so the right side is read until it has as
        // many as the left side gave; only then do the two buffers cover the same stretch.
        while (got < static_cast<std::size_t>(n)) {
            const ssize_t m = ::read(right->get(), y.data() + got, static_cast<std::size_t>(n) - got);
            if (m <= 0) return false;
            got += static_cast<std::size_t>(m);
        }
        // The left file has ended; they are equal only if the right one ends here as well.
        if (n == 0) return ::read(right->get(), y.data(), 1) == 0;
        if (std::memcmp(x.data(), y.data(), static_cast<std::size_t>(n)) != 0) return false;
    }
}

// `taken` lets the caller compare the file in the way or try the next name, while `failed` ends
// the install with the error.
enum class Placed { placed, taken, failed };

// Moves the finished part file to the target only when nothing is there.
Placed place_without_replacing(const std::filesystem::path& part, const std::filesystem::path& target,
                               std::error_code& error) {
    const auto renamed = fs::rename_no_replace(part, target);
    if (renamed) return Placed::placed;
    if (renamed.error() == std::errc::file_exists) return Placed::taken;
    error = renamed.error();
    return Placed::failed;
}

}  // namespace

// Decides by entry names, in order: a readable "pack.mcmeta" at the top makes a resource pack,
// even when there is a shaders folder too; next, anything under "shaders/" makes a shader pack.
// What is left is an error, which says whether a pack seems to sit one folder too deep.
Result<std::string> pack_kind(const std::filesystem::path& zip_file) {
    auto file = fs::open_regular_file(zip_file);
    if (!file) return fail(app_error("pack.invalid"));
    int code = 0;
    zip_t* archive = zip_fdopen(file->get(), 0, &code);
    if (archive == nullptr) return fail(app_error("pack.invalid"));
    (void)file->release();  // the archive's now, closed with it
    // Names are copied because libzip's strings belong to the archive, which is discarded before
    // they are used.
    std::vector<std::string> raw_names;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (name != nullptr) raw_names.emplace_back(name);
    }
    zip_discard(archive);
    // A resource pack is what the listing will show: "pack.mcmeta" by exactly that name, readable.
    for (const std::string& name : raw_names) {
        if (name != "pack.mcmeta") continue;
        const auto pack = open_pack(zip_file);
        // An entry that can't be read, or exceeds the limit, doesn't end the search: the file may
        // still pass as a shader pack.
        if (pack && pack->read("pack.mcmeta", max_mcmeta_bytes)) return std::string("resourcePack");
    }
    std::vector<std::string> names;
    for (std::string name : raw_names) {
        for (char& c : name)
            if (c == '\\') c = '/';
        // Leading separators go, so "\shaders\a.fsh" is seen as "shaders/a.fsh". A name made of
        // separators alone becomes empty and matches nothing.
        const auto first = name.find_first_not_of('/');
        names.push_back(first == std::string::npos ? std::string() : name.substr(first));
    }
    for (const std::string& name : names)
        if (ascii_lower(name).starts_with("shaders/")) return std::string("shaderPack");
    std::set<std::string> top_folders;
    bool inner_pack = false;
    for (const std::string& name : names) {
        const auto slash = name.find('/');
        if (slash == std::string::npos) continue;
        top_folders.insert(name.substr(0, slash));
        const std::string rest = ascii_lower(std::string_view(name).substr(slash + 1));
        if (rest == "pack.mcmeta" || rest.starts_with("shaders/")) inner_pack = true;
    }
    // "My/pack.mcmeta" with "My/assets/a.png" has one top folder and gives "pack.nested"; add
    // "Other/b.txt" and it gives "pack.invalid". Files lying at the top level don't count as
    // folders.
    return fail(app_error(top_folders.size() == 1 && inner_pack ? "pack.nested" : "pack.invalid"));
}

// Turns whatever name came with the file into one plain file name that ends in ".zip". For
// example, "C:\x\My:Pack.ZIP" loses its folders, becomes "My_Pack.ZIP", then "My_Pack", and comes
// out as "My_Pack.zip".
std::string pack_file_name(std::string_view received) {
    const auto cut = received.find_last_of("/\\");
    if (cut != std::string_view::npos) received.remove_prefix(cut + 1);
    std::string cleaned;
    for (std::size_t at = 0; at < received.size();) {
        const std::size_t begin = at;
        const char32_t c = next_scalar(received, at);
        const bool control = c <= 0x1F || (c >= 0x7F && c <= 0x9F);
        // The range check comes first because the cast to char would turn a larger character into
        // an unrelated one.
        const bool reserved = c < 0x80 && std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos;
        if (control || reserved) {
            cleaned += '_';
        } else if (c == 0xFFFD && received.substr(begin, at - begin) != "\xEF\xBF\xBD") {
            // The decoder gave the replacement character though the input doesn't spell it, so the
            // malformed bytes are swapped for its proper encoding.
            cleaned += "\xEF\xBF\xBD";
        } else {
            cleaned += received.substr(begin, at - begin);
        }
    }
    std::string text(text::trim_whitespace(cleaned));
    while (text.ends_with('.')) text.pop_back();
    // One ending is removed in any letter case, and the return adds it back in lower case;
    // "a.zip.zip" therefore stays as it is.
    if (ascii_lower(text).ends_with(".zip")) text.resize(text.size() - 4);
    // Trimmed again, since removing the ending can bare a blank: "Pack .zip" leaves "Pack " at
    // this point.
    text = std::string(text::take_scalars(text::trim_whitespace(text), max_name_chars));
    // With ".zip" after it, the name must still fit the file system.
    text = std::string(text::take_bytes(text, fs::max_file_name_bytes - zip_ending.size()));
    const std::string upper = [&] {
        std::string out(text);
        for (char& c : out)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return out;
    }();
    // Windows reserves these names for devices, whatever the letter case. A name of only dots or
    // blanks is empty by now and becomes "pack.zip" too.
    if (text.empty() || upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" || upper == "COM1" ||
        upper == "LPT1")
        text = "pack";
    return text + ".zip";
}

Result<PartFile> create_part_file(const std::filesystem::path& game) {
    std::error_code error;
    std::filesystem::create_directories(game, error);
    if (error) return fail(app_error_from_io("pack.saveFailed", error));
    auto made = fs::create_unique_file(game, part_file_prefix);
    if (!made) return fail(app_error_from_io("pack.saveFailed", made.error()));
    // The descriptor is released to the caller, who must close it and also see to the file at
    // `path`.
    return PartFile{std::move(made->path), made->file.release()};
}

// Accepts the prefix plus exactly six letters or digits, such as ".zorv-pack-a1B2c3", so that the
// clean-up passes over files with other names.
bool is_part_file_name(std::string_view file_name) {
    if (file_name.size() != part_file_prefix.size() + part_file_random_chars || !file_name.starts_with(part_file_prefix))
        return false;
    return std::ranges::all_of(file_name.substr(part_file_prefix.size()), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

std::size_t remove_stale_part_files(const std::filesystem::path& game, std::chrono::system_clock::time_point before) {
    return fs::remove_stale_files(game, before, is_part_file_name);
}

Result<Installed> install_pack_file(const std::filesystem::path& game, std::string_view name,
                                    const std::filesystem::path& part) {
    // Set up before the first check, so the part file is gone after any failure, and also when an
    // identical pack is found already installed. The caller must not use `part` afterwards.
    PartRemover remover{part};
    struct stat part_info{};
    if (::stat(part.c_str(), &part_info) != 0) return fail(app_error_from_io("pack.saveFailed", last_error_code()));
    if (static_cast<std::uint64_t>(part_info.st_size) > max_install_bytes) return fail(app_error("pack.tooLarge"));
    Installed installed;
    installed.kind = ZORV_TRY(pack_kind(part));
    const auto folder = game / (installed.kind == "resourcePack" ? "resourcepacks" : "shaderpacks");
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return fail(app_error_from_io("pack.saveFailed", error));

    const std::string file = pack_file_name(name);
    std::string stem = file;
    while (stem.ends_with(".zip")) stem.resize(stem.size() - 4);
    // fit_file_name gets the stem and the numbered ending apart, so the number and ".zip" are not
    // simply cut off a long name.
    const auto numbered = [&](auto n) { return fs::fit_file_name(stem, " (" + std::to_string(n) + ").zip"); };
    for (int n = 1; n <= max_numbered_names + 1; ++n) {
        // For "Pack.zip" the tries are "Pack.zip", "Pack (2).zip" up to "Pack (999).zip", and last
        // one with the process id as its number.
        const std::string target_name = n == 1 ? file : n <= max_numbered_names ? numbered(n) : numbered(::getpid());
        const auto target = folder / target_name;
        struct stat info{};
        // lstat looks at the name itself, so even a link that leads nowhere counts as occupied.
        // The answer can be out of date at once, which is why the move below refuses to replace
        // anything.
        if (::lstat(target.c_str(), &info) != 0) {
            std::error_code place_error;
            switch (place_without_replacing(part, target, place_error)) {
                case Placed::placed:
                    remover.path.clear();
                    installed.name = target_name;
                    return installed;
                case Placed::failed: return fail(app_error_from_io("pack.saveFailed", place_error));
                case Placed::taken:
                    // Another install took it a moment ago: it may be this very file.
                    if (::lstat(target.c_str(), &info) != 0) continue;
                    // Leaves only the switch: `info` now describes the file that got there first,
                    // and the comparison below decides. Had that file vanished again, `continue`
                    // would have gone on to the next name.
                    break;
            }
        }
        // The same pack installed twice keeps its first name instead of gaining a numbered copy.
        // The cheap size check comes first, and same_bytes depends on it having matched.
        if (S_ISREG(info.st_mode) && info.st_size == part_info.st_size && same_bytes(part, target)) {
            installed.name = target_name;
            return installed;
        }
    }
    return fail(app_error_with_detail("pack.saveFailed", "every file name for this pack is taken"));
}

Result<Installed> install_pack_zip(const std::filesystem::path& game, std::string_view name, std::string_view bytes) {
    // Checked before anything is created, so a refused pack leaves no file behind.
    if (bytes.size() > max_install_bytes) return fail(app_error("pack.tooLarge"));
    const PartFile part = ZORV_TRY(create_part_file(game));
    FileDescriptor fd(part.fd);
    // The bytes are flushed to disk before install_pack_file gives the file its final name, so a
    // crash is less likely to leave a truncated pack under that name.
    if (auto written = write_all(fd.get(), bytes); !written || ::fsync(fd.get()) != 0) {
        const auto error = written ? last_error_code() : written.error();
        (void)fs::remove_own_file(part.path);
        // `error` was saved before the part file was removed, because that removal can change
        // errno.
        return fail(app_error_from_io("pack.saveFailed", error));
    }
    // From here the part file is install_pack_file's to move or delete, so no clean-up follows.
    return install_pack_file(game, name, part.path);
}

}  // namespace zorv::packs
