/*
 * Puts a small archive on disk through libzip for a test to open, queueing the items in order and
 * writing them out in zip_close, with a std::runtime_error on failure.
 */
#pragma once

// Small hand-made ZIP archives for tests.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <zip.h>

namespace zorv::game {

struct ZipItem {
    std::string name;  // a name ending in "/" is a folder entry
    std::string content;
};

// Entries in order, deflated, names exactly as given.
inline void write_zip(const std::filesystem::path& path, const std::vector<ZipItem>& items) {
    std::filesystem::create_directories(path.parent_path());
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) throw std::runtime_error("cannot create " + path.string());
    for (const auto& item : items) {
        zip_int64_t index = -1;
        if (item.name.ends_with('/')) {
            index = zip_dir_add(archive, item.name.c_str(), ZIP_FL_ENC_RAW);
        } else {
            // The last argument 0 leaves the bytes with the item: libzip reads them in zip_close,
            // so items must live until then.
            zip_source_t* source = zip_source_buffer(archive, item.content.data(), item.content.size(), 0);
            index = zip_file_add(archive, item.name.c_str(), source, ZIP_FL_ENC_RAW);
            // Only a successful zip_file_add takes the source over.
            if (index < 0) zip_source_free(source);
        }
        if (index < 0) {
            zip_discard(archive);
            throw std::runtime_error("cannot add " + item.name);
        }
    }
    if (zip_close(archive) != 0) {
        // A failed zip_close leaves the archive open.
        zip_discard(archive);
        throw std::runtime_error("cannot write " + path.string());
    }
}

}  // namespace zorv::game
