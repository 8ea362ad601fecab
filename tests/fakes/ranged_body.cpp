/*
 * Answers HTTP requests for a file or an in-memory string, whole or as a single byte range. Both
 * entry points first let answer_range choose the status, the headers and the part to send, which
 * in turn relies on single_range to read the request. They then register a content provider that
 * httplib calls for piece after piece, with offsets counted from the start of that part. The data
 * source therefore has to outlive the function call: the descriptor is closed by a release
 * callback, and the string is held by a shared pointer.
 */
#include "fakes/ranged_body.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>

namespace zorv::fakes {
namespace {

// "bytes=N-" or "bytes=N-M"; anything else (several ranges, suffix ranges) is served whole.
std::optional<std::pair<std::uint64_t, std::optional<std::uint64_t>>> single_range(const httplib::Request& request) {
    // "bytes=100-199" gives 100 and 199, and "bytes=100-" gives 100 and no end. "bytes=-500" has
    // its dash at position 0 and counts as no range.
    if (!request.has_header("Range")) return std::nullopt;
    const std::string value = request.get_header_value("Range");
    if (!value.starts_with("bytes=") || value.find(',') != std::string::npos) return std::nullopt;
    const std::string bounds = value.substr(6);
    const auto dash = bounds.find('-');
    if (dash == std::string::npos || dash == 0) return std::nullopt;
    try {
        const std::uint64_t first = std::stoull(bounds.substr(0, dash));
        if (dash + 1 == bounds.size()) return std::pair{first, std::optional<std::uint64_t>()};
        return std::pair{first, std::optional<std::uint64_t>(std::stoull(bounds.substr(dash + 1)))};
    } catch (...) {
        // stoull throws on text without a leading number and on values beyond 64 bits; both are
        // treated as if no range was asked for.
        return std::nullopt;
    }
}

// Sets the status and the range headers. The part of the body to send (first byte, length), or
// nothing when no body goes out.
std::optional<std::pair<std::uint64_t, std::uint64_t>> answer_range(const httplib::Request& request,
                                                                    httplib::Response& response, std::uint64_t size) {
    // The test for zero keeps size - 1 from wrapping around to a huge number.
    std::uint64_t first = 0, last = size == 0 ? 0 : size - 1;
    response.set_header("Accept-Ranges", "bytes");
    if (const auto range = single_range(request)) {
        // With size 1000, "bytes=1000-" and "bytes=20-10" both get 416. For an empty body, any
        // parsed range ends here, so the size - 1 below cannot wrap.
        if (range->first >= size || (range->second && *range->second < range->first)) {
            response.status = 416;
            response.set_header("Content-Range", "bytes */" + std::to_string(size));
            return std::nullopt;
        }
        first = range->first;
        // An end beyond the body is cut to its last byte: for size 1000, "bytes=900-5000" sends
        // 900 to 999, which is 100 bytes.
        last = std::min(range->second.value_or(size - 1), size - 1);
        response.status = 206;
        response.set_header("Content-Range",
                            "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
    } else {
        response.status = 200;
    }
    if (size == 0) {
        response.set_content("", "application/octet-stream");
        return std::nullopt;
    }
    return std::pair{first, last - first + 1};
}

}  // namespace

void serve_file(const std::filesystem::path& path, const httplib::Request& request, httplib::Response& response) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    // The size is taken from the open descriptor, so it belongs to the file that will be read even
    // if the path is replaced meanwhile.
    if (fd < 0 || ::fstat(fd, &status) != 0) {
        if (fd >= 0) ::close(fd);
        response.status = 404;
        response.set_content("no such file\n", "text/plain");
        return;
    }
    const auto part = answer_range(request, response, static_cast<std::uint64_t>(status.st_size));
    if (!part) {
        ::close(fd);
        return;
    }
    const std::uint64_t first = part->first;
    response.set_content_provider(
        static_cast<std::size_t>(part->second), "application/octet-stream",
        [fd, first](std::size_t offset, std::size_t wanted, httplib::DataSink& sink) {
            char buffer[256 * 1024];
            const std::size_t n = std::min(wanted, sizeof buffer);
            // offset is relative to the part, so first is added. A call delivers at most 256 KiB,
            // and httplib asks again from the new offset.
            const ssize_t got = ::pread(fd, buffer, n, static_cast<off_t>(first + offset));
            // Covers a read error and a file that has become shorter than announced; returning
            // false aborts the response.
            if (got <= 0) return false;
            return sink.write(buffer, static_cast<std::size_t>(got));
        },
        [fd](bool) { ::close(fd); });
}

void serve_bytes(std::shared_ptr<const std::string> bytes, const httplib::Request& request,
                 httplib::Response& response) {
    const auto part = answer_range(request, response, bytes->size());
    if (!part) return;
    const std::uint64_t first = part->first;
    response.set_content_provider(
        static_cast<std::size_t>(part->second), "application/octet-stream",
        [bytes, first](std::size_t offset, std::size_t wanted, httplib::DataSink& sink) {
            const std::size_t start = static_cast<std::size_t>(first) + offset;
            return sink.write(bytes->data() + start, std::min<std::size_t>(wanted, 64 * 1024));
        });
}

}  // namespace zorv::fakes
