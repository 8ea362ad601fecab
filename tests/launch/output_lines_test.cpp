/*
 * Checks how the game's raw output becomes log lines. OutputLines.feed() takes bytes in pieces of
 * any size and returns the lines completed so far, and finish() hands over the unfinished rest, so
 * it comes once, after the last piece. classify_output_line() then picks the style class of a
 * line.
 */
#include <gtest/gtest.h>

#include "launch/session/session.hpp"

namespace zorv::launch {
namespace {

using LineList = std::vector<std::string>;

// Everything fed in pieces of `piece` bytes, then the end of the stream.
LineList read_all(std::string_view bytes, std::size_t piece) {
    OutputLines reader;
    LineList out;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        const LineList lines = reader.feed(bytes.substr(at, piece));
        out.insert(out.end(), lines.begin(), lines.end());
    }
    // Gives nothing when the bytes ended with a line feed, so no empty line is added at the end.
    if (auto last = reader.finish()) out.push_back(*last);
    return out;
}

TEST(OutputLines, SplitsAtLineFeedsInWhateverPiecesTheBytesCome) {
    const std::string bytes = "one\r\ntwo\r\r\n\nthree \xFF\xFEok\ncaf\xC3\xA9\nno feed at the end\r";
    const LineList expected = {"one", "two", "", "three \xEF\xBF\xBD\xEF\xBF\xBDok", "caf\xC3\xA9", "no feed at the end"};
    // Pieces of one byte separate a carriage return from its line feed and split the two bytes of
    // "é"; the result must not change.
    for (std::size_t piece : {1u, 2u, 7u, 4096u}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(read_all(bytes, piece), expected);
    }
}

TEST(OutputLines, CutsAnEndlessLineAtAboutAMebibyte) {
    constexpr std::size_t limit = OutputLines::max_line_bytes;
    // 2.5 MiB without a line feed, then a short line.
    const std::string flood = std::string(limit * 5 / 2, 'x') + "\nafter\n";
    const LineList lines = read_all(flood, 65536);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].size(), limit);
    EXPECT_EQ(lines[1].size(), limit);
    EXPECT_EQ(lines[2].size(), limit / 2);
    EXPECT_EQ(lines[3], "after");
    // A line of exactly the limit is one line.
    EXPECT_EQ(read_all(std::string(limit, 'y') + "\n", 65536), (LineList{std::string(limit, 'y')}));
}

TEST(OutputLines, NeverCutsACharacterInTwo) {
    constexpr std::size_t limit = OutputLines::max_line_bytes;
    // "é" (two bytes) straddling the limit goes whole to the second piece.
    const std::string text = std::string(limit - 1, 'a') + "\xC3\xA9" + "b\n";
    // The limit falls between the two bytes of "é", so the first line ends one byte short of it.
    const LineList lines = read_all(text, 4096);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string(limit - 1, 'a'));
    // The literal is split because "\xA9b" would be read as one longer hex escape.
    EXPECT_EQ(lines[1], "\xC3\xA9" "b");
}

TEST(OutputLines, ClassifiesGameLines) {
    struct Row {
        std::string_view line;
        bool error_stream;
        std::string_view cls;
    };
    // The level in the line decides first; the error stream only raises an INFO line to a warning.
    // "Exception" counts only with its capital letter.
    const Row rows[] = {
        {"[12:00:00] [Client thread/INFO]: hello", false, "l-info"},
        {"[12:00:00] [Client thread/INFO]: hello", true, "l-warn"},
        {"[12:00:00] [Client thread/WARN]: careful", false, "l-warn"},
        {"[12:00:00] [Client thread/ERROR]: broken", false, "l-err"},
        {"[12:00:00] [main/FATAL]: gone", true, "l-err"},
        {"java.lang.IllegalStateException at somewhere", false, "l-err"},
        {"exception in lower case", false, "l-info"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(classify_output_line(row.line, row.error_stream), row.cls);
    }
}

}  // namespace
}  // namespace zorv::launch
