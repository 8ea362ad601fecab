#pragma once

// Deterministic game releases for the fake files mirror: a manifest, its files stored by content
// and a full-package ZIP, made from a seed and a size profile.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zorv::fakes {

struct ReleaseOptions {
    // "tiny": 12 small files for tests; "realistic": about 3,000 files and 1 GiB at scale 1.
    std::string profile = "tiny";
    std::uint64_t seed = 1;
    double scale = 1.0;  // multiplies the realistic profile's file counts and large sizes
    std::string channel = "stable-runtime";
    std::string version;  // default: "<profile>-<seed>"
    bool bootstrap = true;
    bool absolute_urls = false;  // file URLs absolute instead of relative to baseUrl
    // Bytes a test chooses, by manifest path, in place of the profile's (or added to them). Every
    // profile's java/bin/java is the fake game unless given here.
    std::map<std::string, std::string> contents;
    std::set<std::string> without;  // manifest paths of the profile left out
};

// Written into the release folder:
//   manifest.json   the manifest, with "{{origin}}" where the serving origin goes
//   objects/<aa>/<sha256>, bootstrap/<sha256>.zip
//   SHA256SUMS      "<sha256>  <manifest path>" for sha256sum -c inside a game root
//   urls.curl       a curl config ("url" and "output" per file), "{{origin}}" as above
//   release.json    {"version","files","bytes","package":{"sha256","size"} or null}
// java/bin/java is the fake game (fake_game.hpp), executable.
[[nodiscard]] std::expected<nlohmann::json, std::string> generate_release(const std::filesystem::path& folder,
                                                                          const ReleaseOptions& options);

// The bytes of one generated file; the same seed and path always give the same bytes.
[[nodiscard]] std::string release_file_bytes(std::uint64_t seed, std::string_view path, std::uint64_t size);

// The text with every "{{origin}}" replaced.
[[nodiscard]] std::string fill_origin(std::string text, std::string_view origin);

}  // namespace zorv::fakes
