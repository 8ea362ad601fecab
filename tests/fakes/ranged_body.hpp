#pragma once

// Bodies served as a CDN serves them: 200 with the whole body, 206 for one satisfiable range
// ("bytes=N-" or "bytes=N-M"), 416 with "bytes */size" for one that starts past the end.

#include <filesystem>
#include <memory>
#include <string>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace zorv::fakes {

// 404 when the file cannot be opened.
void serve_file(const std::filesystem::path& path, const httplib::Request& request, httplib::Response& response);
void serve_bytes(std::shared_ptr<const std::string> bytes, const httplib::Request& request,
                 httplib::Response& response);

}  // namespace zorv::fakes
