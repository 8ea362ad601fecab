#pragma once

// The screenshots' PNG decoding, one row at a time: what the whole-picture decode and the
// thumbnail's row scaler share. Private to this folder.

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zorv::shots {

// libpng reports through longjmp; its message is kept for the error's text. Every call into
// libpng sits in a function of its own that sets the jump, with nothing to destroy in between.
struct PngErrors {
    std::jmp_buf jump;
    std::string message;
};

void on_png_error(png_structp png, png_const_charp message);
void on_png_warning(png_structp, png_const_charp);

// What the decoder gives: 1 to 4 channels of 8 or 16 bits, palettes, low grey depths and
// transparency expanded.
struct Layout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned channels = 0;
    unsigned depth = 8;
    std::size_t row_bytes = 0;
    bool interlaced = false;
    bool operator==(const Layout&) const = default;
};

// One row of one pass: the pixels at x = first, first + step, … of row y.
struct SourceRow {
    std::uint32_t y;
    std::uint32_t first;
    std::uint32_t step;
    std::uint32_t count;
    const std::uint8_t* pixels;
};

// Reads a PNG one row at a time; an interlaced picture comes as its seven passes, each row
// holding only that pass's pixels, so no whole picture is ever held.
class PngReader {
public:
    using Attach = std::function<void(png_structp)>;
    PngReader() = default;
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
    ~PngReader();

    // Reads up to the first pixel; the picture's buffer is checked against the budget here.
    [[nodiscard]] std::expected<void, std::string> start(const Attach& attach);
    [[nodiscard]] const Layout& layout() const { return layout_; }
    // Whatever libpng's reading needs alive (the open file, the bytes) for as long as the reader.
    void hold(std::shared_ptr<void> source) { held_ = std::move(source); }
    // Every row of the picture in the file's order, then the rest of the file.
    [[nodiscard]] std::expected<void, std::string> read_rows(const std::function<void(const SourceRow&)>& take);

private:
    bool read_row(std::uint8_t* row);
    bool read_end();

    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    PngErrors errors_;
    Layout layout_;
    std::shared_ptr<void> held_;  // goes after the read struct: see the destructor
};

// The same source opened afresh for each read.
using Opener = std::function<std::expected<void, std::string>(PngReader&)>;
[[nodiscard]] Opener file_opener(const std::string& path);
[[nodiscard]] Opener memory_opener(std::string_view bytes);

}  // namespace zorv::shots
