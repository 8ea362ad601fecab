/*
 * Each test starts its own fake service over plain IPv4 HTTP, generates a release into its
 * temporary folder, has the service load and select it, and parses the same manifest with the
 * running mirror's origin filled in. The helpers look a path up in that parsed manifest to give
 * its URL path, its expected bytes or a ready download job, so no hash has to be written into a
 * test. A separate recorder collects a download's progress calls and pauses under one mutex.
 */
#pragma once

// A fresh fake files mirror per test, serving the tiny generated release as the stable one.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fakes/fake_services.hpp"
#include "fakes/game_release.hpp"
#include "game/fake_fixture.hpp"
#include "game/files/download.hpp"
#include "game/manifest/manifest.hpp"
#include "net/net.hpp"
#include "testing/testing.hpp"

namespace zorv::game {

// The client jar the mirror serves (5,000 bytes).
inline constexpr std::string_view jar = "minecraft/1.8.9.jar";

class MirrorTest : public FakeServicesTest {
protected:
    void SetUp() override {
        fakes::FakeOptions options;
        options.https = false;
        options.ipv6 = false;
        // A fatal assertion returns only from the function it stands in, so this wrapper is what
        // ends SetUp when the fakes did not start.
        ASSERT_NO_FATAL_FAILURE(start_fakes(options));

        auto generated = fakes::generate_release(folder / "release", fakes::ReleaseOptions{});
        ASSERT_TRUE(generated) << generated.error();
        ASSERT_EQ(control("POST", "/_control/game/load", {{"name", "tiny"}, {"dir", (folder / "release").string()}}).status, 200);
        ASSERT_EQ(control("POST", "/_control/game/select", {{"stable", "tiny"}}).status, 200);
        const std::string served = testing::read_file(folder / "release" / "manifest.json");
        auto parsed = manifest_from_json(fakes::fill_origin(served, fake->http_origin()));
        ASSERT_TRUE(parsed) << parsed.error();
        manifest = std::move(*parsed);
    }

    // The reference points into `manifest` and holds only as long as that list is unchanged. An
    // unknown path throws and so fails the test.
    [[nodiscard]] const ManifestFile& file(std::string_view path) const {
        for (const auto& entry : manifest.files)
            if (entry.path == path) return entry;
        throw std::runtime_error("no such file in the tiny release: " + std::string(path));
    }

    // The URL path the file is served at.
    [[nodiscard]] std::string served_path(std::string_view path) const {
        // Objects lie in folders named after the first two digits of their hash: ab12... is served
        // at /objects/ab/ab12...
        return "/objects/" + file(path).sha256.substr(0, 2) + "/" + file(path).sha256;
    }

    [[nodiscard]] std::string content(std::string_view path) const {
        const std::string& sha = file(path).sha256;
        return testing::read_file(folder / "release" / "objects" / sha.substr(0, 2) / sha);
    }

    [[nodiscard]] DownloadJob job_for(std::string_view path) const {
        const ManifestFile& entry = file(path);
        return DownloadJob{*sync::resolve_file_url(entry.url, manifest), root() / entry.path, entry.sha256,
                           entry.path, entry.size};
    }

    [[nodiscard]] std::filesystem::path root() const { return folder / "root"; }

    Manifest manifest;
};

// Progress calls and pauses as a download made them; pauses are recorded, not slept.
struct DownloadRecorder {
    std::mutex mutex;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    std::vector<std::chrono::milliseconds> pauses;
    download::DownloadSeams seams;

    DownloadRecorder() {
        // The lambda keeps `this`, so the recorder must outlive every download that uses its
        // seams.
        seams.pause = [this](std::chrono::milliseconds duration) {
            std::lock_guard lock(mutex);
            pauses.push_back(duration);
        };
    }

    [[nodiscard]] download::Progress on_progress() {
        return [this](std::uint64_t done, std::uint64_t total) {
            std::lock_guard lock(mutex);
            progress.emplace_back(done, total);
        };
    }
};

}  // namespace zorv::game
