/*
 * Reads one entry out of a zip archive and keeps the last archive open between calls. Each call
 * opens the file and takes its stamp before it waits for its turn; if the stamp equals the kept
 * one, the open archive is used again, otherwise the old one is dropped and the new file opened in
 * its place. The lock is held until the entry has been read, as the archive handle is shared.
 */
#include "capes/jar.hpp"

#include <cstdio>
#include <memory>
#include <mutex>
#include <tuple>

#include <sys/stat.h>
#include <zip.h>

#include "fs/files.hpp"

namespace zorv::capes {

namespace {

struct ZipClose {
    // Discarding frees the archive without writing anything back.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// What tells one jar file from the next one put in its place.
struct JarStamp {
    std::filesystem::path path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified_ns = 0;
    bool operator==(const JarStamp&) const = default;
};

// The one open jar; libzip's handle is not for concurrent use, so readers take turns. Entries are
// small pictures, so a turn is short.
struct OpenJar {
    std::mutex mutex;
    JarStamp stamp;
    std::unique_ptr<zip_t, ZipClose> archive;
};

OpenJar& open_jar() {
    static OpenJar jar;
    return jar;
}

AppError cape_archive_error(zip_error_t* error) {
    return app_error_with_detail("cape.unavailable", zip_error_strerror(error));
}

}  // namespace

Result<std::string> read_jar_entry(const std::filesystem::path& jar, std::string_view entry, std::uint64_t limit) {
    auto file = fs::open_regular_file(jar);
    if (!file) return fail(app_error_from_io("cape.unavailable", file.error()));
    struct stat info {};
    if (::fstat(file->get(), &info) != 0) return fail(app_error_from_io("cape.unavailable", std::error_code(errno, std::generic_category())));
    // The stamp comes from the open descriptor, so it describes the very file libzip would read,
    // even if the path is replaced meanwhile.
    const JarStamp stamp{jar, info.st_dev, info.st_ino, info.st_size,
                         static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};

    OpenJar& open = open_jar();
    std::lock_guard turn(open.mutex);
    if (!open.archive || !(open.stamp == stamp)) {
        // Dropped first, so a failure below leaves no archive and the next call opens afresh.
        open.archive.reset();
        zip_error_t error;
        zip_error_init(&error);
        FILE* stream = ::fdopen(file->get(), "rb");
        if (stream == nullptr) return fail(app_error_from_io("cape.unavailable", std::error_code(errno, std::generic_category())));
        (void)file->release();  // the stream owns the descriptor now
        zip_source_t* source = zip_source_filep_create(stream, 0, -1, &error);
        if (source == nullptr) {
            ::fclose(stream);
            // The text belongs to the error object, so the failure is built before zip_error_fini
            // frees it.
            AppError failure = cape_archive_error(&error);
            zip_error_fini(&error);
            return fail(std::move(failure));
        }
        zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
        if (archive == nullptr) {
            // A failed open leaves the source with the caller; freeing it also closes the stream.
            zip_source_free(source);
            AppError failure = cape_archive_error(&error);
            zip_error_fini(&error);
            return fail(std::move(failure));
        }
        zip_error_fini(&error);
        open.archive.reset(archive);
        open.stamp = stamp;
    }
    zip_t* archive = open.archive.get();
    const std::string name(entry);
    // The name must match the archive's raw bytes; no character set conversion is tried.
    const zip_int64_t index = zip_name_locate(archive, name.c_str(), ZIP_FL_ENC_RAW);
    if (index < 0) return fail(cape_archive_error(zip_get_error(archive)));
    // Declared after the lock, so the entry is closed before the next reader's turn.
    std::unique_ptr<zip_file_t, ZipFileClose> stream(zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0));
    if (!stream) return fail(cape_archive_error(zip_get_error(archive)));
    std::string bytes;
    char buffer[65536];
    while (true) {
        const zip_int64_t n = zip_fread(stream.get(), buffer, sizeof buffer);
        if (n < 0) return fail(app_error_with_detail("io", zip_error_strerror(zip_file_get_error(stream.get()))));
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        // Checked after each piece, so no more than one buffer of 65536 bytes is held beyond the
        // limit.
        if (bytes.size() > limit) return fail(app_error_with_detail("cape.unavailable", "picture over its limit"));
    }
    return bytes;
}

}  // namespace zorv::capes
