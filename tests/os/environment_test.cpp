#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "os/environment.hpp"

namespace zorv::os {
namespace {

TEST(CleanAppImageEnv, StripsTheImageFromAChildsEnvironment) {
    struct Row {
        const char* name;
        Environment given;
        Environment expected;
    };
    const Row rows[] = {
        {"outside an image nothing changes",
         {{"PATH", "/tmp/.mount_x/usr/bin::/usr/bin"}, {"APPIMAGE", "/x.AppImage"}},
         {{"PATH", "/tmp/.mount_x/usr/bin::/usr/bin"}, {"APPIMAGE", "/x.AppImage"}}},
        {"an empty APPDIR counts as absent",
         {{"APPDIR", ""}, {"ARGV0", "x"}},
         {{"APPDIR", ""}, {"ARGV0", "x"}}},
        {"image variables go, lists lose entries inside and empty ones",
         {{"APPDIR", "/tmp/.mount_x"},
          {"APPIMAGE", "/home/p/Zorv.AppImage"},
          {"ARGV0", "Zorv.AppImage"},
          {"OWD", "/home/p"},
          {"PATH", "/tmp/.mount_x/usr/bin::/usr/bin"},
          {"HOME", "/home/p"}},
         {{"PATH", "/usr/bin"}, {"HOME", "/home/p"}}},
        {"a list with only entries inside is removed",
         {{"APPDIR", "/tmp/.mount_x"}, {"LD_LIBRARY_PATH", "/tmp/.mount_x/usr/lib:/tmp/.mount_x/lib"}},
         {}},
        {"inside means whole path components, in any variable",
         {{"APPDIR", "/tmp/.mount_m1"},
          {"XDG_DATA_DIRS", "/tmp/.mount_m12/share:/tmp/.mount_m1/share:/usr/share"},
          {"PYTHONPATH", "/tmp/.mount_m1//lib/./py:/opt/lib"}},
         {{"XDG_DATA_DIRS", "/tmp/.mount_m12/share:/usr/share"}, {"PYTHONPATH", "/opt/lib"}}},
        {"a value without the APPDIR text keeps its empty entries",
         {{"APPDIR", "/tmp/.mount_x"}, {"PATH", "/usr/bin::/bin"}},
         {{"PATH", "/usr/bin::/bin"}}},
        {"the APPDIR text inside a longer entry keeps that entry",
         {{"APPDIR", "/tmp/.mount_x"}, {"NOTE", "see /var/tmp/.mount_x/log"}},
         {{"NOTE", "see /var/tmp/.mount_x/log"}}},
        {"variables that are not UTF-8 are left alone",
         {{"APPDIR", "/tmp/.mount_x"}, {"ODD", "/tmp/.mount_x/bin:\xFF"}},
         {{"ODD", "/tmp/.mount_x/bin:\xFF"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Environment environment = row.given;
        clean_appimage_env(environment);
        EXPECT_EQ(environment, row.expected);
    }
}

TEST(CleanAppImageEnv, CurrentEnvironmentIsACopy) {
    setenv("ZORV_ENV_PROBE", "a=b", 1);
    Environment environment = current_environment();
    unsetenv("ZORV_ENV_PROBE");
    EXPECT_NE(std::find(environment.begin(), environment.end(), std::pair<std::string, std::string>{"ZORV_ENV_PROBE", "a=b"}),
              environment.end());
}

// A test build's own variables read as every other: a value of blanks counts as unset.
TEST(EnvString, BlanksCountAsUnsetForEveryVariableAndValuesAreTrimmed) {
    struct Row {
        const char* value;
        std::optional<std::string> expected;
    };
    const Row rows[] = {
        {"", std::nullopt}, {" ", std::nullopt}, {" \t\n ", std::nullopt}, {" x ", "x"}, {"a b", "a b"}};
    for (const Row& row : rows) {
        setenv("ZORV_TEST_ENV_PROBE", row.value, 1);
        EXPECT_EQ(env_string("ZORV_TEST_ENV_PROBE"), row.expected) << '"' << row.value << '"';
        EXPECT_EQ(test_build_override("ZORV_TEST_ENV_PROBE"), row.expected) << '"' << row.value << '"';
    }
    unsetenv("ZORV_TEST_ENV_PROBE");
    EXPECT_EQ(test_build_override("ZORV_TEST_ENV_PROBE"), std::nullopt);
}

// A list in one variable: its items trimmed as a value is, blank ones left out.
TEST(EnvList, ItemsAreTrimmedAsValuesAre) {
    struct Row {
        const char* value;
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        {"launching,directory", {"launching", "directory"}},
        {"launching, directory", {"launching", "directory"}},
        {" launching ,\tdirectory\n", {"launching", "directory"}},
        {"session,, ,repair,", {"session", "repair"}},
        {"a b, c", {"a b", "c"}},
        {" , ", {}},
        {"", {}},
    };
    for (const Row& row : rows) {
        setenv("ZORV_TEST_ENV_PROBE", row.value, 1);
        EXPECT_EQ(env_list("ZORV_TEST_ENV_PROBE", ','), row.expected) << '"' << row.value << '"';
    }
    unsetenv("ZORV_TEST_ENV_PROBE");
    EXPECT_TRUE(env_list("ZORV_TEST_ENV_PROBE", ',').empty());
}

}  // namespace
}  // namespace zorv::os
