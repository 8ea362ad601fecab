/*
 * Builds a ZIP archive in memory and hands its bytes back as a string, so nothing touches the
 * disk. Entries are queued on a libzip archive backed by a growable buffer; closing the archive
 * writes the real bytes, and the buffer is then reopened and read from start to end.
 */
#pragma once

#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace zorv::testing {

using Entries = std::vector<std::pair<std::string, std::string>>;

// A ZIP with the entries in order; stored (not deflated) unless asked.
inline std::string zip_bytes(const Entries& entries, bool deflate = false) {
    if (entries.empty()) return std::string("PK\x05\x06", 4) + std::string(18, '\0');  // libzip writes no empty archive
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    // zip_close drops the archive's reference to the buffer, so this extra one keeps it alive for
    // the reading below.
    zip_source_keep(target);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    for (const auto& [name, bytes] : entries) {
        if (name.ends_with('/')) {
            zip_dir_add(archive, name.substr(0, name.size() - 1).c_str(), ZIP_FL_ENC_RAW);
            continue;
        }
        // libzip releases this block with free() (last argument 1), hence malloc; an empty entry
        // still gets one byte.
        auto* copy = static_cast<char*>(std::malloc(std::max<std::size_t>(bytes.size(), 1)));
        std::memcpy(copy, bytes.data(), bytes.size());
        zip_source_t* source = zip_source_buffer(archive, copy, bytes.size(), 1);
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    }
    zip_close(archive);
    zip_source_open(target);
    zip_source_seek(target, 0, SEEK_END);
    const auto size = zip_source_tell(target);
    zip_source_seek(target, 0, SEEK_SET);
    std::string out(static_cast<std::size_t>(size), '\0');
    zip_source_read(target, out.data(), static_cast<zip_uint64_t>(size));
    zip_source_close(target);
    zip_source_free(target);
    return out;
}

}  // namespace zorv::testing
