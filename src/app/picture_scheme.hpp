#pragma once

// The "zorv" URI scheme: pictures from the disk for the main page as ordinary image addresses
// ("/shot", "/thumb", "/cover" with the query key "path", and "/backdrop").

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "shell/scheme_request.hpp"
#include "shots/shots.hpp"

namespace zorv {
struct Core;
class Host;
}  // namespace zorv

namespace zorv::app {

// Who makes each route's picture; tests put their own in.
struct PictureProducers {
    std::function<Result<shots::Picture>(const std::filesystem::path& game_root, const std::string& path)> shot;
    std::function<Result<shots::Picture>(const std::filesystem::path& game_root, const std::string& path)> thumb;
    std::function<Result<shots::Picture>(const std::filesystem::path& game_root, const std::string& path)> cover;
    std::function<Result<shots::Picture>()> backdrop;
};

// The media subsystem's producers.
[[nodiscard]] PictureProducers media_producers();

// The decoded value of the first usable "path" pair of a query. Stricter than the form decoder:
// "+" stays "+", and a bad "%" escape or a value that is not UTF-8 makes the pair unusable.
[[nodiscard]] std::optional<std::string> read_path_query(std::string_view query);

// Builds the answer of one request (blocking: reads files). 200 with exactly the headers
// Content-Type, Access-Control-Allow-Origin and Cache-Control; 400 without a needed "path";
// 404 for other routes and for any producer failure; 500 when the answer cannot be built.
[[nodiscard]] shell::SchemeResponse serve_picture_request(Core& core, const PictureProducers& producers,
                                                           std::string_view path, std::string_view query);

// The scheme handler, on the main thread: 403 at once to every web view but "main"; otherwise the
// answer is built on the blocking pool.
void handle_picture_request(Host& host, const std::shared_ptr<Core>& core, const std::shared_ptr<const PictureProducers>& producers,
                     const std::shared_ptr<shell::SchemeRequest>& request);

}  // namespace zorv::app
