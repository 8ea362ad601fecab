// Crash diagnosis: the cause groups in their order, the detail line, the evidence files.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <string>
#include <vector>

#include "launch/session/crash.hpp"
#include "testing/testing.hpp"

namespace zorv::launch {
namespace {

using namespace std::chrono_literals;
using std::chrono::system_clock;

// Each row's text is classified whole. Where several groups match, the earlier group wins even if
// its line comes later: the second row names LWJGL first, yet heap space decides and also supplies
// the detail.
TEST(CrashClassification, TheFirstGroupFoundDecidesAndPicksItsDetailLine) {
    struct Row {
        const char* name;
        std::string text;
        std::string_view cause;
        std::optional<std::string> detail;
    };
    // 336 characters: the 4 of "ERR ", 32 of the class name with its colon and space, 300 of
    // filling. The row expects the 332 after the stream word, from substr(4).
    const std::string long_line = "ERR java.lang.NoClassDefFoundError: " + std::string(300, 'a');
    const Row rows[] = {
        {"memory, the detail without its ERR word",
         "OUT [12:00:00] [main/INFO]: Loading\nERR   Invalid maximum heap size: -Xmx99G and more text\nERR Error: Could "
         "not create the Java Virtual Machine.",
         "memoryTooHigh", "Invalid maximum heap size: -Xmx99G and more text"},
        {"both heap space and LWJGL: group order",
         "ERR org.lwjgl.LWJGLException: Pixel format\nERR java.lang.OutOfMemoryError: Java heap space", "outOfMemory",
         "java.lang.OutOfMemoryError: Java heap space"},
        {"a graphics driver frame of a native crash", "# C  [nvoglv64.dll+0x1234]\nsomething else", "graphics",
         "# C  [nvoglv64.dll+0x1234]"},
        {"a missing class", "---- Minecraft Crash Report ----\njava.lang.NoClassDefFoundError: net/minecraft/Main",
         "corruptFiles", "java.lang.NoClassDefFoundError: net/minecraft/Main"},
        {"a too old runtime, detail by Exception or Error",
         "ERR Exception in thread \"main\" java.lang.UnsupportedClassVersionError: Main has been compiled", "javaBroken",
         "Exception in thread \"main\" java.lang.UnsupportedClassVersionError: Main has been compiled"},
        {"nothing known: the first failure line", "OUT fine\nOUT Caused by: Error: bad thing\nOUT java.lang.Exception",
         "unknown", "Caused by: Error: bad thing"},
        {"nothing known and no failure line", "OUT fine\r\nOUT still fine", "unknown", std::nullopt},
        {"stream words repeated before the line", "ERR ERR OUT OUT   ZipException: invalid", "corruptFiles",
         "ZipException: invalid"},
        {"a long detail is left whole here; the session cuts it", long_line, "corruptFiles", long_line.substr(4)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CrashVerdict verdict = classify_crash(row.text);
        EXPECT_EQ(verdict.cause, row.cause);
        EXPECT_EQ(verdict.detail, row.detail);
    }
}

TEST(CrashClassification, CleanLinesLoseTheirStreamWordsAndSpace) {
    EXPECT_EQ(clean_crash_line("  ERR ERR OUT  text  "), "text");
    EXPECT_EQ(clean_crash_line("OUT ERR text"), "ERR text");  // every leading ERR first, then every OUT
    // U+3000 and U+00A0 count as space here too, so trimming has to go by characters and not by
    // ASCII bytes.
    EXPECT_EQ(clean_crash_line("\u3000ERR x\u00a0"), "x");
}

// The runtime's event lists name every exception it threw and caught along the way, and its copy
// of the command line names the player's options: an ordinary native crash is neither.
TEST(CrashClassification, AnErrorLogsEventsAndCommandLineDecideNothing) {
    // The option on the jvm_args line contains OutOfMemoryError and the event lists contain
    // ClassNotFoundException and ZipException, names that also occur in the texts of real causes.
    const std::string log =
        "# A fatal error has been detected by the Java Runtime Environment:\n"
        "#  SIGSEGV (0xb) at pc=0x00007f3c, pid=4242, tid=4243\n"
        "# C  [libc.so.6+0x1234]\n"
        "jvm_args: -Xmx2G -XX:+HeapDumpOnOutOfMemoryError\n"
        "java_command: net.minecraft.launchwrapper.Launch --accessToken secret\n"
        "Internal exceptions (2 events):\n"
        "Event: 0.120 Thread 0x1 Exception <a 'java/lang/ClassNotFoundException'{0x2}: x> thrown at [y]\n"
        "Event: 0.130 Thread 0x1 Exception <a 'java/lang/NoSuchMethodError'{0x3}: z> thrown at [y]\n"
        "\n"
        "Events (1 events):\n"
        "Event: 0.2 loading class java/util/zip/ZipException\n"
        "\n"
        "Heap:\n garbage-first heap total 2048K\n";
    const std::string evidence = jvm_log_evidence(log);
    EXPECT_EQ(evidence.find("Event:"), std::string::npos);
    EXPECT_EQ(evidence.find("jvm_args"), std::string::npos);
    EXPECT_EQ(evidence.find("java_command"), std::string::npos);
    // The filter drops the event blocks, not everything after them: the heap section behind the
    // last block survives, line break included.
    EXPECT_NE(evidence.find("Heap:\n garbage-first heap total 2048K"), std::string::npos);
    EXPECT_NE(evidence.find("SIGSEGV"), std::string::npos);
    EXPECT_EQ(classify_crash(evidence).cause, "unknown");

    testing::TempDir folder;
    testing::write_file(folder / "hs_err_pid4242.log", log);
    // The same log read from disk gives the same verdict only if build_crash_text filters it as
    // jvm_log_evidence does.
    EXPECT_EQ(classify_crash(build_crash_text(std::nullopt, folder / "hs_err_pid4242.log", {})).cause, "unknown");
}

TEST(CrashClassification, OnlyTheGamesOwnLinesAreEvidence) {
    // The CMD line holds OnOutOfMemoryError and could be misread as a memory crash, so the INFO
    // and CMD lines, the launcher's own, are dropped while OUT and ERR lines keep their order and
    // their stream words.
    const std::vector<std::string> lines = {
        "INFO Starting", "CMD java -Xmx2G -XX:OnOutOfMemoryError=kill -cp a.jar Main --accessToken ***",
        "OUT [12:00:00] [Client thread/INFO]: Setting user: Alex", "ERR something went wrong",
        "INFO Game process exited with code 1"};
    const std::string text = build_crash_text(std::nullopt, std::nullopt, lines);
    EXPECT_EQ(text, "OUT [12:00:00] [Client thread/INFO]: Setting user: Alex\nERR something went wrong");
    EXPECT_EQ(classify_crash(text).cause, "unknown");
}

TEST(CrashClassification, TheTextHoldsTheFilesHeadsAndTheLast400GameLines) {
    testing::TempDir folder;
    // The report is longer than crash_file_bytes by one phrase, which names a cause; reading past
    // the head would let it into the text.
    testing::write_file(folder / "report.txt", std::string(crash_file_bytes, 'r') + "OutOfMemoryError past the head");
    // A valid two-byte é and a lone 0xff byte: the first must survive and the second become
    // U+FFFD.
    testing::write_file(folder / "hs_err.log", "caf\xc3\xa9 \xff");
    std::vector<std::string> lines;
    for (int i = 0; i < 450; ++i) lines.push_back("OUT line " + std::to_string(i));
    const std::string text =
        build_crash_text(folder / "report.txt", folder / "hs_err.log", lines);
    EXPECT_EQ(text.substr(0, crash_file_bytes), std::string(crash_file_bytes, 'r'));
    EXPECT_EQ(text.find("OutOfMemoryError"), std::string::npos);
    EXPECT_NE(text.find("\ncaf\u00e9 \ufffd\nOUT line 50\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("OUT line 449"));
    EXPECT_EQ(text.find("OUT line 49\n"), std::string::npos);

    // A file that can't be read adds its line break alone; so does what is no file, never waited on.
    EXPECT_EQ(build_crash_text(folder / "missing.txt", std::nullopt, {}), "\n");
    // Opening a FIFO for reading waits for a writer, and none comes here: a plain open would hang
    // the test.
    ASSERT_EQ(::mkfifo((folder / "crash-fifo.txt").c_str(), 0600), 0);
    std::filesystem::create_directories(folder / "crash-dir.txt");
    EXPECT_EQ(build_crash_text(folder / "crash-fifo.txt", folder / "crash-dir.txt", {}), "\n\n");
}

// utime takes whole seconds, so the fraction of the given time is lost. The ASSERT leaves only
// this helper; the calling test goes on after a failure.
void set_time(const std::filesystem::path& path, system_clock::time_point time) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
    const struct utimbuf times{seconds, seconds};
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

TEST(CrashEvidence, TheNewestMatchingEntrySinceTheStartIsFound) {
    testing::TempDir folder;
    const auto start = std::chrono::floor<std::chrono::seconds>(system_clock::now()) - 100s;  // whole seconds, as utime sets
    const std::filesystem::path reports = folder / "crash-reports";
    testing::write_file(reports / "crash-old.txt", "old");
    // Ten seconds before the start: a report of an earlier game, which must not explain this one.
    set_time(reports / "crash-old.txt", start - 10s);
    EXPECT_EQ(newest_crash_report(reports, start), std::nullopt);

    testing::write_file(reports / "crash-a.txt", "a");
    set_time(reports / "crash-a.txt", start + 5s);
    // Written just now and so newer than crash-a.txt, these would win if the name check let them
    // through.
    testing::write_file(reports / "crash-b.log", "wrong suffix");
    testing::write_file(reports / "Crash-c.txt", "wrong case");
    testing::write_file(reports / "hs_err_pid1.log", "another kind");
    EXPECT_EQ(newest_crash_report(reports, start), reports / "crash-a.txt");

    // A folder with a matching name counts too; its time decides as a file's would.
    std::filesystem::create_directories(reports / "crash-dir.txt");
    // Set after the folder is made, and 45 s later than crash-a.txt, so the folder wins by time.
    set_time(reports / "crash-dir.txt", start + 50s);
    EXPECT_EQ(newest_crash_report(reports, start), reports / "crash-dir.txt");

    testing::write_file(folder / "hs_err_pid7.log", "x");
    // Exactly the start time: the limit itself is included, which matters where file times are
    // coarse.
    set_time(folder / "hs_err_pid7.log", start);
    EXPECT_EQ(newest_jvm_crash_log(folder.path(), start), folder / "hs_err_pid7.log");
    // A folder that doesn't exist is the same as one without a match, not an error.
    EXPECT_EQ(newest_jvm_crash_log(folder / "missing", start), std::nullopt);
}

}  // namespace
}  // namespace zorv::launch
