/*
 * Checks how web addresses and folders are handed to the desktop, inside an AppImage and outside
 * one. Inside, the fixture points the environment at a temporary folder where a fake opener writes
 * down its arguments and environment, and the tests read that record back once it appears.
 * Outside, requests must reach the test host, which keeps them in a list. The inside tests also
 * check that this list stays empty or that the image's decoy never ran, so a request cannot take
 * the wrong way unnoticed.
 */
#include <gtest/gtest.h>

#include "app/system_commands.hpp"
#include "core/desktop.hpp"
#include "testing/test_host.hpp"
#include "testing/testing.hpp"

namespace zorv::app {
namespace {

using zorv::testing::read_file;
using zorv::testing::ScopedEnv;
using zorv::testing::TempDir;
using zorv::testing::wait_until;
using zorv::testing::write_file;

void write_script(const std::filesystem::path& path, const std::string& body) {
    write_file(path, "#!/bin/sh\n" + body);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// A final line break adds no empty line: "a\nb\n" gives "a" and "b", as does "a\nb".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        // Needed before the step below: npos + 1 wraps round to 0 and the loop would start over
        // for ever.
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

// Inside an AppImage the browser is started by a fake "xdg-open" that notes its arguments and
// environment; the image's own decoy on the PATH must never run.
class InsideAppImage : public ::testing::Test {
protected:
    InsideAppImage() {
        write_script(appdir_ / "usr" / "bin" / "xdg-open", "echo decoy > '" + (folder_ / "decoy").string() + "'\n");
        // Writes to record.tmp and renames it, so "record" appears only when complete and a
        // waiting test cannot read half of it. env and mv are called by full path because the PATH
        // set below has no system folders.
        write_script(folder_ / "bin" / "xdg-open", "{ for a in \"$@\"; do echo \"arg $a\"; done; /usr/bin/env; } > '" +
                                                      (folder_ / "record.tmp").string() + "' && /bin/mv '" +
                                                      (folder_ / "record.tmp").string() + "' '" + record_.string() +
                                                      "'\n");
    }

    std::vector<std::string> recorded() {
        EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(record_); }));
        return lines_of(read_file(record_));
    }

    // Must stay the first member, since the paths and variables below are built from it; it is
    // also destroyed last.
    TempDir folder_;
    std::filesystem::path appdir_ = folder_ / ".mount_x";
    std::filesystem::path record_ = folder_ / "record";
    ScopedEnv appdir_env_{"APPDIR", appdir_.string()};
    ScopedEnv appimage_{"APPIMAGE", (folder_ / "Zorv.AppImage").string()};
    ScopedEnv argv0_{"ARGV0", "Zorv.AppImage"};
    ScopedEnv owd_{"OWD", folder_.path().string()};
    // Nothing of the system's own: a missing fake must not reach a real desktop opener.
    ScopedEnv path_{"PATH", (appdir_ / "usr" / "bin").string() + "::" + (folder_ / "bin").string() + ":" +
                                (folder_ / "empty").string()};
    ScopedEnv libraries_{"LD_LIBRARY_PATH", (appdir_ / "usr" / "lib").string()};
    // Looks much like the image's mount folder but lies outside it, so it has to survive the
    // clean-up.
    ScopedEnv kept_{"ZORV_KEPT", "/opt/.mount_x2/bin"};
    zorv::testing::TestHost host_;
};

TEST_F(InsideAppImage, OpenUrlStartsXdgOpenWithTheImageTakenOut) {
    ASSERT_TRUE(open_url(host_, "https://").has_value());
    const auto lines = recorded();
    EXPECT_EQ(lines.front(), "arg https://");
    // Exactly one argument, so no option or second address was slipped in.
    EXPECT_EQ(std::ranges::count_if(lines, [](const std::string& line) { return line.starts_with("arg "); }), 1);
    const auto has = [&](const std::string& line) { return std::ranges::find(lines, line) != lines.end(); };
    // The PATH was set as image folder, empty entry, "bin", "empty". Both the image's folder and
    // the empty entry, which would mean the current directory, are gone, and the rest keeps its
    // order.
    EXPECT_TRUE(has("PATH=" + (folder_ / "bin").string() + ":" + (folder_ / "empty").string()));
    EXPECT_TRUE(has("ZORV_KEPT=/opt/.mount_x2/bin"));
    // LD_LIBRARY_PATH had no entry outside the image, so the whole variable goes instead of
    // staying behind empty.
    for (const char* gone : {"APPDIR=", "APPIMAGE=", "ARGV0=", "OWD=", "LD_LIBRARY_PATH="}) {
        SCOPED_TRACE(gone);
        EXPECT_TRUE(std::ranges::none_of(lines, [&](const std::string& line) { return line.starts_with(gone); }));
    }
    EXPECT_FALSE(std::filesystem::exists(folder_ / "decoy"));
    EXPECT_TRUE(host_.opened().empty());  // not the shell's opener
}

TEST_F(InsideAppImage, RevealOpensTheFolderOfTheFile) {
    ASSERT_TRUE(reveal_in_file_manager(host_, folder_ / "shots" / "a.png").has_value());
    EXPECT_EQ(recorded().front(), "arg " + (folder_ / "shots").string());
    EXPECT_TRUE(host_.opened().empty());
}

TEST_F(InsideAppImage, MissingOpenerIsReportedWithItsText) {
    // The decoy is now the only xdg-open on the PATH, so a search that still included the image's
    // folder would find it and report success.
    std::filesystem::remove(folder_ / "bin" / "xdg-open");
    const auto opened = open_url(host_, "https://example.invalid/");
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().code, "open.failed");
    ASSERT_TRUE(opened.error().detail.has_value());
    EXPECT_NE(opened.error().detail->find("os error"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "decoy"));
}

TEST(OutsideAppImage, TheShellsOpenerAndFileManagerAreUsed) {
    // An empty APPDIR counts as not being in an image, and setting it hides any value the test run
    // itself inherited.
    ScopedEnv appdir("APPDIR", "");
    zorv::testing::TestHost host;
    ASSERT_TRUE(open_with_desktop(host, "https://example.invalid/").has_value());
    ASSERT_TRUE(reveal_in_file_manager(host, "/tmp/shots/a.png").has_value());
    // The host gets the whole file path to reveal, whereas inside an image the opener gets just
    // the folder.
    EXPECT_EQ(host.opened(), (std::vector<std::string>{"https://example.invalid/", "reveal:/tmp/shots/a.png"}));
}

}  // namespace
}  // namespace zorv::app
