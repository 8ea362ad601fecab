#pragma once

// libzip for reading archives, with ownership; private to src/game.

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <zip.h>

namespace zorv::game::detail {

struct ZipArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }  // read-only: nothing to write back
};
using ZipArchive = std::unique_ptr<zip_t, ZipArchiveCloser>;

struct ZipEntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using ZipEntry = std::unique_ptr<zip_file_t, ZipEntryCloser>;

// Why an archive could not be opened: the file itself (io set) or its central directory.
struct ZipOpenFailure {
    std::error_code io;
    std::string message;
};

// Duplicate names are tolerated, so each copy of a name stays visible by its index.
[[nodiscard]] std::expected<ZipArchive, ZipOpenFailure> open_zip(const std::filesystem::path& path);

[[nodiscard]] inline std::string zip_message(zip_t* archive) { return zip_strerror(archive); }
[[nodiscard]] inline std::string zip_entry_message(zip_file_t* entry) { return zip_file_strerror(entry); }

}  // namespace zorv::game::detail
