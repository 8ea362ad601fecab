// Opening a pack and reading single files out of it, within byte limits.

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <zip.h>

#include <cerrno>

#include "base/file_descriptor.hpp"
#include "fs/files.hpp"
#include "packs/packs.hpp"
#include "text/base64.hpp"

namespace zorv::packs {
namespace {

// Discarding closes the archive without writing anything back to the pack.
struct ZipClose {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Opens a path beneath the folder without leaving it: a link (or "..") that points outside the
// pack is refused, so the page never gets bytes of a file the pack does not hold.
int open_beneath(int folder, std::string_view name) {
    open_how how{};
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; callers then turn away
    // whatever is not a regular file.
    how.flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const std::string path(name);
    return static_cast<int>(syscall(SYS_openat2, folder, path.c_str(), &how, sizeof how));
}

}  // namespace

// One of the two is set, by open_pack or open_archive: an open `folder` means a pack in a folder,
// otherwise `zip` holds the archive. The methods choose their branch by folder() alone, so `zip`
// must not be null when `folder` is closed.
struct OpenPack::State {
    FileDescriptor folder;
    std::unique_ptr<zip_t, ZipClose> zip;
};

OpenPack::OpenPack(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here, where State is complete, because unique_ptr needs the full type to destroy it.
OpenPack::~OpenPack() = default;
OpenPack::OpenPack(OpenPack&&) noexcept = default;
OpenPack& OpenPack::operator=(OpenPack&&) noexcept = default;

bool OpenPack::folder() const { return state_->folder.is_open(); }

// Gives the whole file or nothing; a file of exactly `limit` bytes still passes. Absent, too large
// and damaged all look the same to the caller.
std::optional<std::string> OpenPack::read(std::string_view name, std::uint64_t limit) const {
    // The name goes on as a C string, which would end at an embedded NUL and so name a different
    // file.
    if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
    if (folder()) {
        const FileDescriptor file(open_beneath(state_->folder.get(), name));
        if (!file.is_open()) return std::nullopt;
        struct stat info{};
        if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
        if (static_cast<std::uint64_t>(info.st_size) > limit) return std::nullopt;
        std::string bytes;
        // One byte more than the recorded size, so that growth shows. With size and limit both 10,
        // the buffer holds 11; if an eleventh byte arrives, `got` exceeds the limit and the read
        // is refused.
        bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(file.get(), bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return std::nullopt;
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (got > limit) return std::nullopt;  // grew while read
        bytes.resize(got);
        return bytes;
    }
    zip_t* archive = state_->zip.get();
    // A name that ends in a separator stands for a folder in the archive, not for a file with
    // bytes.
    if (name.back() == '/' || name.back() == '\\') return std::nullopt;
    const std::string entry(name);
    // Raw matching compares the name's bytes as stored, with no guess at the archive's character
    // encoding.
    const zip_int64_t index = zip_name_locate(archive, entry.c_str(), ZIP_FL_ENC_RAW);
    if (index < 0) return std::nullopt;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0) return std::nullopt;
    if ((stat.valid & ZIP_STAT_SIZE) == 0 || stat.size > limit) return std::nullopt;
    std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0));
    if (!file) return std::nullopt;
    // The recorded size may lie (a bomb): never take more than the limit out of the inflater.
    std::string bytes;
    // The size was checked against the limit above, so a false record can't reserve more than
    // that.
    bytes.reserve(static_cast<std::size_t>(stat.size));
    char buffer[65536];
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
        if (n < 0) return std::nullopt;  // damaged data or a failed checksum
        if (n == 0) break;
        // Checked before appending, so `bytes` never grows past the limit, whatever size was
        // recorded.
        if (bytes.size() + static_cast<std::uint64_t>(n) > limit) return std::nullopt;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

// Looks only at whether the entry is there, not at its size or contents, so read can still give
// nothing for a name this accepts. read_pack_files relies on it to take an animation from the same
// source as its picture.
bool OpenPack::has_file(std::string_view name) const {
    if (name.empty() || name.find('\0') != std::string_view::npos) return false;
    if (folder()) {
        const FileDescriptor file(open_beneath(state_->folder.get(), name));
        struct stat info{};
        return file.is_open() && fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode);
    }
    const std::string entry(name);
    return zip_name_locate(state_->zip.get(), entry.c_str(), ZIP_FL_ENC_RAW) >= 0;
}

std::optional<OpenPack> open_pack(const std::filesystem::path& path) {
    std::error_code error;
    // A path that can't be examined counts as no folder here and goes on to open_archive, which
    // reports the failure.
    if (std::filesystem::is_directory(path, error)) {
        auto state = std::make_unique<OpenPack::State>();
        state->folder = FileDescriptor(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!state->folder.is_open()) return std::nullopt;
        return OpenPack(std::move(state));
    }
    return open_archive(path);
}

std::optional<OpenPack> open_archive(const std::filesystem::path& path) {
    // The archive is read from the file checked here, never from whatever the name holds later.
    auto file = fs::open_regular_file(path);
    if (!file) return std::nullopt;
    int code = 0;
    // libzip takes over the descriptor only on success. Until then `file` owns it and closes it on
    // the early return; releasing it any later than the next step would close it twice.
    zip_t* archive = zip_fdopen(file->get(), 0, &code);
    if (archive == nullptr) return std::nullopt;
    (void)file->release();  // the archive's now, closed with it
    auto state = std::make_unique<OpenPack::State>();
    state->zip.reset(archive);
    return OpenPack(std::move(state));
}

std::optional<std::string> read_pack_entry(const OpenPack& pack, std::string_view name, std::uint64_t limit) {
    return pack.read(name, limit);
}

std::string png_data_url(std::string_view bytes) { return "data:image/png;base64," + text::base64_encode(bytes); }

// The result is a view into `bytes`, so it lives no longer than they do.
std::string_view strip_utf8_bom(std::string_view bytes) {
    return bytes.starts_with("\xEF\xBB\xBF") ? bytes.substr(3) : bytes;
}

}  // namespace zorv::packs
