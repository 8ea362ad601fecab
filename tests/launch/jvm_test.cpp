// The launcher's command line against a real Java runtime (Debian's OpenJDK): a class of the
// game's main name prints what the JVM made of the options and arguments.

#include <cstdlib>

#include <gtest/gtest.h>

#include "fakes/fake_game.hpp"
#include "launch_fixture.hpp"

namespace zorv::launch {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view jdk = "/usr/lib/jvm/java-17-openjdk-amd64";

constexpr std::string_view main_class = R"java(package net.minecraft.launchwrapper;

public class Launch {
    public static void main(String[] args) {
        System.out.println("maxMemory=" + Runtime.getRuntime().maxMemory());
        System.out.println("language=" + System.getProperty("zorv.launcher.language"));
        System.out.println("myProp=" + System.getProperty("my.prop"));
        System.out.println("collector=" + java.lang.management.ManagementFactory.getGarbageCollectorMXBeans().get(0).getName());
        System.out.println("args=" + String.join("|", args));
    }
}
)java";

class JvmTest : public LaunchTest {
protected:
    // The main class in a jar, compiled now; empty when the JDK is not there.
    std::string compiled_jar() {
        const fs::path source = folder / "src" / "net" / "minecraft" / "launchwrapper" / "Launch.java";
        testing::write_file(source, std::string(main_class));
        const std::string build = "cd '" + folder.path().string() + "' && '" + std::string(jdk) + "/bin/javac' -d classes '" +
                                  source.string() + "' && '" + std::string(jdk) + "/bin/jar' cf game.jar -C classes .";
        if (std::system(build.c_str()) != 0) return {};
        return testing::read_file(folder / "game.jar");
    }
};

TEST_F(JvmTest, ARealJvmTakesTheWholeCommandLine) {
    if (!fs::exists(fs::path(jdk) / "bin" / "javac")) GTEST_SKIP() << "needs openjdk-17-jdk-headless (" << jdk << ")";
    const std::string jar = compiled_jar();
    ASSERT_FALSE(jar.empty());
    // Every jar on the classpath is a real one; the main class is found in 1.8.9.jar.
    fakes::ReleaseOptions release;
    release.version = "jvm";
    for (const char* path : {"libraries/a/a.jar", "libraries/b/b.jar", "libraries/c/c.jar", "minecraft/1.8.9.jar",
                             "minecraft/ZorvClient_special.jar"})
        release.contents[path] = jar;
    release.contents["java/bin/java"] = fakes::jvm_wrapper_script(std::string(jdk) + "/bin/java");
    ASSERT_NO_FATAL_FAILURE(load_release("jvm", release));
    select("jvm");
    config.memoryGb = 1;
    config.jvmArgs = "\"-Dmy.prop=a b\"";
    config.gameWindowTitle = "My Game";

    ASSERT_TRUE(start(std::nullopt, "ja_jp"));
    EXPECT_EQ(finished()["code"], 0);
    EXPECT_TRUE(logged("OUT maxMemory=1073741824"));
    EXPECT_TRUE(logged("OUT language=ja"));
    EXPECT_TRUE(logged("OUT myProp=a b"));
    EXPECT_TRUE(logged("OUT collector=G1 Young Generation"));
    const std::string r = root().string();
    EXPECT_TRUE(logged("OUT args=--accessToken|0|--version|1.8.9|--username|Alex|--uuid|0|--gameDir|" + r +
                       "/game|--assetsDir|" + r + "/assets|--assetIndex|1.8|--tweakClass|"
                       "me.tarnwick.zorv.injection.mixin.ZorvTweaker|--windowTitle|My Game"));
    for (const Line& line : log()) EXPECT_FALSE(line.second.starts_with("ERR ")) << line.second;
}

}  // namespace
}  // namespace zorv::launch
