/*
 * Runs Config::sanitize on records with good and bad values and compares the outcome with the
 * record expected. Each row holds two functions, one that spoils a default record and one that
 * turns another default record into the expected result, so a row names only the keys that matter
 * to it. Unless the row says otherwise, the result is sanitised again to show that repaired values
 * are themselves acceptable.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "config/config.hpp"

namespace zorv::config {
namespace {

TEST(ConfigSanitize, RepairsEveryKeyIntoItsRange) {
    struct Row {
        const char* name;
        std::function<void(Config&)> given;
        std::function<void(Config&)> expected;  // applied to the defaults
        // False only for the title that is cut after a space. Its outer spaces go first, which
        // leaves 66 characters: 63 letters, a space and "yz". The cut at 64 keeps the letters and
        // the space, and a second pass would trim that space away.
        bool settles = true;                     // a second pass changes nothing
    };
    // Declared before the rows because one of their functions refers to it and must not outlive
    // it.
    const std::string seventy(70, 'x');
    // Two kinds of repair appear here. Memory, glass and foot positions move to the nearest limit,
    // so memory 9 becomes 8, while an unknown theme, language, channel or avatar action goes back
    // to its default. The window size is judged as a pair: 100 x 100 is raised to 320 x 240, but a
    // zero or negative side resets both. Text limits count characters: 600 é are 1200 bytes and
    // are cut to 512 characters, or 1024 bytes.
    const Row rows[] = {
        {"defaults stay", [](Config&) {}, [](Config&) {}},
        {"memory 0 -> 1", [](Config& c) { c.memoryGb = 0; }, [](Config& c) { c.memoryGb = 1; }},
        {"memory 9 -> 8", [](Config& c) { c.memoryGb = 9; }, [](Config& c) { c.memoryGb = 8; }},
        {"memory -3 -> 1", [](Config& c) { c.memoryGb = -3; }, [](Config& c) { c.memoryGb = 1; }},
        {"memory i64 min -> 1", [](Config& c) { c.memoryGb = INT64_MIN; }, [](Config& c) { c.memoryGb = 1; }},
        {"theme 7 -> 0", [](Config& c) { c.themeId = 7; }, [](Config&) {}},
        {"theme -1 -> 0", [](Config& c) { c.themeId = -1; }, [](Config&) {}},
        {"theme 6 stays", [](Config& c) { c.themeId = 6; }, [](Config& c) { c.themeId = 6; }},
        {"glass 250 -> 200", [](Config& c) { c.glassStrength = 250; }, [](Config& c) { c.glassStrength = 200; }},
        {"glass -5 -> 0", [](Config& c) { c.glassStrength = -5; }, [](Config& c) { c.glassStrength = 0; }},
        {"language in capitals", [](Config& c) { c.language = "EN_US"; }, [](Config&) {}},
        {"language as two letters", [](Config& c) { c.language = "en"; }, [](Config&) {}},
        {"language padded is not trimmed", [](Config& c) { c.language = " ja_jp"; }, [](Config&) {}},
        {"language kept", [](Config& c) { c.language = "zh_tw"; }, [](Config& c) { c.language = "zh_tw"; }},
        {"game root trimmed", [](Config& c) { c.gameRoot = " \t/srv/games dir \n"; },
         [](Config& c) { c.gameRoot = "/srv/games dir"; }},
        {"relative game root", [](Config& c) { c.gameRoot = "games"; }, [](Config&) {}},
        {"tilde game root", [](Config& c) { c.gameRoot = "~/games"; }, [](Config&) {}},
        {"drive-letter game root", [](Config& c) { c.gameRoot = "C:\\Games"; }, [](Config&) {}},
        {"channel with a capital", [](Config& c) { c.gameChannel = "Beta"; c.launcherChannel = "STABLE"; },
         [](Config&) {}},
        {"channels kept", [](Config& c) { c.gameChannel = "beta"; c.launcherChannel = "beta"; },
         [](Config& c) { c.gameChannel = "beta"; c.launcherChannel = "beta"; }},
        {"avatar with a capital", [](Config& c) { c.avatarAction = "Dance"; }, [](Config&) {}},
        {"avatar kept", [](Config& c) { c.avatarAction = "elytra"; }, [](Config& c) { c.avatarAction = "elytra"; }},
        {"window 100 x 100", [](Config& c) { c.windowWidth = 100; c.windowHeight = 100; },
         [](Config& c) { c.windowWidth = 320; c.windowHeight = 240; }},
        {"window 10000 x 5000", [](Config& c) { c.windowWidth = 10000; c.windowHeight = 5000; },
         [](Config& c) { c.windowWidth = 7680; c.windowHeight = 4320; }},
        {"window 1280 x 0", [](Config& c) { c.windowWidth = 1280; }, [](Config&) {}},
        {"window 0 x 720", [](Config& c) { c.windowHeight = 720; }, [](Config&) {}},
        {"window -5 x 720", [](Config& c) { c.windowWidth = -5; c.windowHeight = 720; }, [](Config&) {}},
        {"window 1280 x 720 kept", [](Config& c) { c.windowWidth = 1280; c.windowHeight = 720; },
         [](Config& c) { c.windowWidth = 1280; c.windowHeight = 720; }},
        {"jvm args lose line breaks, tabs and C1 controls",
         [](Config& c) { c.jvmArgs = " -Xss1M\n-XX:+UseG1GC\u0085\t"; },
         [](Config& c) { c.jvmArgs = "-Xss1M-XX:+UseG1GC"; }},
        {"jvm args cut at 512 characters",
         [](Config& c) { c.jvmArgs = std::string(600, 'a'); },
         [](Config& c) { c.jvmArgs = std::string(512, 'a'); }},
        {"jvm args counted in characters, not bytes",
         [](Config& c) { for (int i = 0; i < 600; ++i) c.jvmArgs += "é"; },
         [](Config& c) { for (int i = 0; i < 512; ++i) c.jvmArgs += "é"; }},
        {"title of 70 letters keeps 64", [&](Config& c) { c.gameWindowTitle = seventy; },
         [](Config& c) { c.gameWindowTitle = std::string(64, 'x'); }},
        {"title of spaces only", [](Config& c) { c.gameWindowTitle = "   \u3000"; }, [](Config&) {}},
        {"title cut may end in a space",
         [](Config& c) { c.gameWindowTitle = "  " + std::string(63, 'x') + " yz"; },
         [](Config& c) { c.gameWindowTitle = std::string(63, 'x') + " "; }, false},
        {"foot 1.5 and 0", [](Config& c) { c.backdropFootX = 1.5; c.backdropFootY = 0; },
         [](Config& c) { c.backdropFootX = 0.95; c.backdropFootY = 0.05; }},
        {"foot not finite",
         [](Config& c) {
             // Infinity is not treated as a very large number: 1.5 is pulled to 0.95, but this
             // must give the default.
             c.backdropFootX = std::numeric_limits<double>::infinity();
             // NaN fails every ordered comparison, so a plain range check could let it through
             // unchanged.
             c.backdropFootY = std::nan("");
         },
         [](Config&) {}},
        {"booleans untouched",
         [](Config& c) { c.fullscreen = c.lowSpec = c.capeAccent = c.welcomed = true; c.sceneDaylight = c.siteScene = c.tunedGc = false; },
         [](Config& c) { c.fullscreen = c.lowSpec = c.capeAccent = c.welcomed = true; c.sceneDaylight = c.siteScene = c.tunedGc = false; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Config config;
        row.given(config);
        config.sanitize();
        // Starts from the defaults, so a key that sanitize altered without need shows up as a
        // difference too.
        Config expected;
        row.expected(expected);
        // Compares the JSON forms, which means a row is judged by what would be saved.
        EXPECT_EQ(config.to_json(), expected.to_json());
        if (row.settles) {
            // The second pass works on a copy, so the result of the first remains to compare with.
            Config again = config;
            again.sanitize();
            EXPECT_EQ(again.to_json(), config.to_json()) << "a second pass changes nothing";
        }
    }
}

}  // namespace
}  // namespace zorv::config
