// The home backdrop: setting it from a screenshot or the file dialog, clearing, finding, its version.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "scene/backdrop.hpp"
#include "testing/test_host.hpp"
#include "testing/testing.hpp"

namespace zorv::scene {
namespace {

namespace fs = std::filesystem;
using zorv::testing::read_file;
using zorv::testing::ScopedEnv;
using zorv::testing::TempDir;
using zorv::testing::TestHost;
using zorv::testing::write_file;

// Each test gets its own folder tree. folder_ comes first because the members after it are built
// from it, and it is destroyed last.
class Backdrop : public ::testing::Test {
protected:
    std::vector<std::string> backdrop_files() const {
        std::vector<std::string> names;
        std::error_code error;
        // The error_code form turns a missing folder into an empty list instead of an exception.
        // The sort is needed because directory order is unspecified.
        for (const auto& entry : fs::directory_iterator(folder_ / "data" / "backdrop", error))
            names.push_back(entry.path().filename().string());
        std::ranges::sort(names);
        return names;
    }

    TempDir folder_;
    fs::path root_ = folder_ / "root";
    fs::path shots_ = root_ / "game" / "screenshots";
    // The calls without a folder argument, such as find_backdrop() and clear_backdrop(), reach the
    // test's folder through this variable, so it must be set before they run.
    ScopedEnv data_root_{"ZORV_DATA_ROOT", (folder_ / "data").string()};
    TestHost host_;
};

TEST_F(Backdrop, ADialogChoiceIsCopiedUnderItsLowerCaseExtension) {
    write_file(folder_ / "Sunset.JPG", "jpeg");
    host_.answer_file_dialog((folder_ / "Sunset.JPG").string());
    // Without a path, set_backdrop asks the file dialog. The result is true when a picture was
    // set, false when the dialog was cancelled, and an error code when the picture was refused.
    ASSERT_EQ(set_backdrop(host_, root_, std::nullopt, "Choose a background picture").value(), true);
    EXPECT_EQ(host_.file_dialogs_shown().back(),
              (std::pair<std::string, std::vector<std::string>>{"Image", {"png", "jpg", "jpeg", "webp"}}));
    EXPECT_EQ(host_.dialog_titles(), std::vector<std::string>{"Choose a background picture"});
    EXPECT_EQ(backdrop_files(), std::vector<std::string>{"photo.jpg"});
    EXPECT_EQ(backdrop_data_url(), "data:image/jpeg;base64,anBlZw==");

    // A screenshot replaces it; a cancelled dialog keeps it.
    write_file(shots_ / "a.png", "png");
    ASSERT_EQ(set_backdrop(host_, root_, (shots_ / "a.png").string(), "").value(), true);
    // The new file has another name, so copying alone would leave photo.jpg beside it; the listing
    // proves the old one is gone.
    EXPECT_EQ(backdrop_files(), std::vector<std::string>{"photo.png"});
    host_.answer_file_dialog(std::nullopt);
    EXPECT_EQ(set_backdrop(host_, root_, std::nullopt, "").value(), false);
    EXPECT_EQ(read_file(folder_ / "data" / "backdrop" / "photo.png"), "png");
}

TEST_F(Backdrop, RefusedPicturesKeepTheOldBackdrop) {
    write_file(folder_ / "data" / "backdrop" / "photo.webp", "old");
    write_file(folder_ / "huge.png", "");
    // Growing an empty file gives it the size without writing 30 MB of data.
    fs::resize_file(folder_ / "huge.png", 30'000'000);
    write_file(folder_ / "anim.gif", "gif");
    struct Case {
        std::optional<std::string> dialog;
        std::optional<std::string> path;
        std::string code;
    };
    // The same huge.png is shot.tooLarge from the dialog but shot.gone as a path, where it lies
    // outside the screenshots folder.
    const std::vector<Case> cases = {{(folder_ / "huge.png").string(), std::nullopt, "shot.tooLarge"},
                                     {(folder_ / "anim.gif").string(), std::nullopt, "shot.unreadable"},
                                     {"file:///not/a/path.png", std::nullopt, "shot.unreadable"},
                                     {std::nullopt, (folder_ / "huge.png").string(), "shot.gone"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        if (c.dialog) host_.answer_file_dialog(c.dialog);
        const auto answer = set_backdrop(host_, root_, c.path, "");
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error().code, c.code);
        // Checked after each refusal: the old photo is still there and no partial copy lies next
        // to it.
        EXPECT_EQ(backdrop_files(), std::vector<std::string>{"photo.webp"});
    }
}

TEST_F(Backdrop, ClearingRemovesOnlyPhotosAndAPhotoWithoutExtensionCounts) {
    // Nothing has created the backdrop folder yet, and clearing still succeeds.
    EXPECT_TRUE(clear_backdrop().has_value());
    EXPECT_EQ(find_backdrop(), std::nullopt);
    EXPECT_EQ(current_backdrop_version(), std::nullopt);
    write_file(folder_ / "data" / "backdrop" / "notes.txt", "keep");
    write_file(folder_ / "data" / "backdrop" / "photo", "raw");
    EXPECT_EQ(find_backdrop(), folder_ / "data" / "backdrop" / "photo");
    // With no extension to go by, the type falls back to image/png; cmF3 is "raw" in base64.
    EXPECT_EQ(backdrop_data_url(), "data:image/png;base64,cmF3");
    ASSERT_TRUE(clear_backdrop().has_value());
    EXPECT_EQ(backdrop_files(), std::vector<std::string>{"notes.txt"});

    // A folder in a photo's place stays, and the refusal names it.
    fs::create_directories(folder_ / "data" / "backdrop" / "photo.png");
    const auto refused = clear_backdrop();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), app_error_with_string("store.folder", (folder_ / "data" / "backdrop" / "photo.png").string()));
}

TEST_F(Backdrop, TheVersionIsTheSizeXorTheModificationTime) {
    write_file(folder_ / "data" / "backdrop" / "photo.png", std::string(1000, 'x'));
    // utimensat takes the access time first, then the modification time. Fixed whole seconds make
    // the version predictable.
    const timespec times[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder_ / "data" / "backdrop" / "photo.png").c_str(), times, 0), 0);
    // The time counts in milliseconds. Its low eleven bits are zero here, so the XOR with 1000
    // gives 1,700,000,001,000.
    EXPECT_EQ(current_backdrop_version(), 1000u ^ 1'700'000'000'000u);
}

}  // namespace
}  // namespace zorv::scene
