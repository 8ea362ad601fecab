// The screenshots' PNG decoder and encoder, one row at a time.

#include "shots/png_rows.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "base/try.hpp"
#include "fs/files.hpp"
#include "shots/thumbnail.hpp"

namespace zorv::shots {
namespace {

// The part of the input not yet read. It doesn't own the bytes, so they must outlive the decoding.
struct MemoryReader {
    std::string_view bytes;
};

// Gives libpng exactly `length` bytes or none: png_error doesn't return but jumps to the setjmp
// point of the method that is running.
void read_from_memory(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (reader->bytes.size() < length) png_error(png, "unexpected end of PNG data");
    std::copy_n(reader->bytes.data(), length, out);
    reader->bytes.remove_prefix(length);
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

void append_to_string(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// Given explicitly because libpng's default flush would treat the output string's pointer as a
// FILE.
void flush_nothing(png_structp) {}

// The opener has already read the header when it returns, so the layout is final before the buffer
// is sized. start has also checked that row_bytes * height stays within max_pixel_buffer_bytes.
std::expected<Pixels, std::string> decode_whole(const Opener& open) {
    PngReader reader;
    ZORV_TRY_VOID(open(reader));
    const Layout& layout = reader.layout();
    Pixels pixels{layout.width, layout.height, layout.channels, layout.depth, {}};
    pixels.data.resize(layout.row_bytes * layout.height);
    // The reader expands samples below 8 bits, so depth / 8 is at least 1; 16-bit RGBA gives 4 * 2
    // = 8 bytes.
    const std::size_t pixel_bytes = static_cast<std::size_t>(layout.channels) * (layout.depth / 8);
    ZORV_TRY_VOID(reader.read_rows([&](const SourceRow& row) {
        std::uint8_t* line = pixels.data.data() + row.y * layout.row_bytes;
        // Spreads a pass's packed pixels over their true columns. In Adam7 pass 1 (first 4, step
        // 8) of a picture 16 wide, the two pixels go to columns 4 and 12. Without interlacing,
        // first is 0 and step is 1.
        for (std::uint32_t i = 0; i < row.count; ++i)
            std::memcpy(line + (row.first + static_cast<std::size_t>(i) * row.step) * pixel_bytes,
                        row.pixels + i * pixel_bytes, pixel_bytes);
    }));
    return pixels;
}


}  // namespace

// libpng requires that its error handler not return. The jump goes to the latest setjmp on this
// PngErrors, whose function must still be running, so each method here sets its own before it
// calls into libpng.
void on_png_error(png_structp png, png_const_charp message) {
    auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
    errors->message = message ? message : "invalid PNG data";
    std::longjmp(errors->jump, 1);
}

// Replaces libpng's default handler, which prints warnings to stderr.
void on_png_warning(png_structp, png_const_charp) {}

// ---- Reading ----------------------------------------------------------------------------------

PngReader::~PngReader() {
    if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
}

std::expected<void, std::string> PngReader::start(const Attach& attach) {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors_, on_png_error, on_png_warning);
    if (!png_) return std::unexpected(std::string("out of memory"));
    info_ = png_create_info_struct(png_);
    if (!info_) return std::unexpected(std::string("out of memory"));
    // Errors raised from here on, the size check's included, come back to this line and are
    // returned as the message.
    if (setjmp(errors_.jump)) return std::unexpected(errors_.message);
    attach(png_);
    // Lifts libpng's own limits on width and height, so the size check below decides by total
    // bytes instead.
    png_set_user_limits(png_, 0x7fffffff, 0x7fffffff);
    png_read_info(png_, info_);
    const int colour = png_get_color_type(png_, info_);
    const int depth = png_get_bit_depth(png_, info_);
    // These conversions must be set before png_read_update_info, and the layout read after it, so
    // that it describes the converted rows. A 4-bit palette picture 100 wide with transparency
    // becomes 8-bit RGBA with 400 bytes a row.
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png_);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png_);
    if (png_get_valid(png_, info_, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png_);
    png_read_update_info(png_, info_);
    layout_.width = png_get_image_width(png_, info_);
    layout_.height = png_get_image_height(png_, info_);
    layout_.channels = png_get_channels(png_, info_);
    layout_.depth = png_get_bit_depth(png_, info_);
    layout_.row_bytes = png_get_rowbytes(png_, info_);
    layout_.interlaced = png_get_interlace_type(png_, info_) == PNG_INTERLACE_ADAM7;
    // Dividing avoids the overflow that row_bytes * height could have; a height of zero is ruled
    // out before the division.
    if (layout_.width == 0 || layout_.height == 0 || layout_.row_bytes == 0 ||
        layout_.row_bytes > max_pixel_buffer_bytes / layout_.height)
        png_error(png_, "the picture is too large to decode");
    return {};
}

// Interlace handling isn't turned on in libpng, so each pass arrives as its own smaller picture
// and rows don't come strictly from top to bottom. All rows share one buffer of full width, so
// `take` must use or copy the pixels before it returns.
std::expected<void, std::string> PngReader::read_rows(const std::function<void(const SourceRow&)>& take) {
    std::vector<std::uint8_t> row(layout_.row_bytes);
    for (int pass = 0; pass < (layout_.interlaced ? 7 : 1); ++pass) {
        // A picture 4 wide has no columns in pass 1, which begins at column 4, so its count is 0.
        const std::uint32_t count = layout_.interlaced ? PNG_PASS_COLS(layout_.width, pass) : layout_.width;
        const std::uint32_t rows = layout_.interlaced ? PNG_PASS_ROWS(layout_.height, pass) : layout_.height;
        // libpng skips the passes an image this small does not have.
        if (count == 0 || rows == 0) continue;
        const std::uint32_t first = layout_.interlaced ? PNG_COL_FROM_PASS_COL(0, pass) : 0;
        const std::uint32_t step = layout_.interlaced ? 1u << PNG_PASS_COL_SHIFT(pass) : 1;
        for (std::uint32_t r = 0; r < rows; ++r) {
            if (!read_row(row.data())) return std::unexpected(errors_.message);
            // Turns the row within the pass into the picture's row: in pass 2, which begins at row
            // 4 and takes every eighth, r = 1 gives 12.
            take({layout_.interlaced ? PNG_ROW_FROM_PASS_ROW(r, pass) : r, first, step, count, row.data()});
        }
    }
    // Data cut off after the last row still gives an error here, though `take` has had every row
    // by then.
    if (!read_end()) return std::unexpected(errors_.message);
    return {};
}

// Has its own frame for setjmp, so that an error's jump doesn't pass over the row vector or the
// loop variables of read_rows.
bool PngReader::read_row(std::uint8_t* row) {
    if (setjmp(errors_.jump)) return false;
    png_read_row(png_, row, nullptr);
    return true;
}

bool PngReader::read_end() {
    if (setjmp(errors_.jump)) return false;
    png_read_end(png_, nullptr);
    return true;
}

Opener file_opener(const std::string& path) {
    return [path](PngReader& reader) -> std::expected<void, std::string> {
        auto opened = fs::open_regular_file(path);
        if (!opened) return std::unexpected(opened.error().message());
        std::FILE* file = ::fdopen(opened->get(), "rb");
        if (!file) return std::unexpected(std::error_code(errno, std::generic_category()).message());
        (void)opened->release();
        // png_init_io keeps only the bare pointer, so the file is handed to the reader before
        // start makes its first read.
        reader.hold(std::shared_ptr<std::FILE>(file, FileCloser()));
        return reader.start([file](png_structp png) { png_init_io(png, file); });
    };
}

// Captures only the view, so the bytes must stay alive until the reader has finished. Each call
// makes a new MemoryReader and so begins at the first byte.
Opener memory_opener(std::string_view bytes) {
    return [bytes](PngReader& reader) {
        auto memory = std::make_shared<MemoryReader>(MemoryReader{bytes});
        MemoryReader* source = memory.get();
        reader.hold(std::move(memory));
        return reader.start([source](png_structp png) { png_set_read_fn(png, source, read_from_memory); });
    };
}


// ---- Writing ----------------------------------------------------------------------------------

struct PngRowWriter::State {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngErrors errors;
    std::string out;
    // Set after a libpng error; later calls then return the stored message and don't touch the png
    // struct again.
    bool failed = false;
    ~State() {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    }
};

// The state is on the heap because libpng keeps the addresses of its errors and output string,
// which must not change when the writer is moved.
PngRowWriter::PngRowWriter() : state_(std::make_unique<State>()) {}
PngRowWriter::~PngRowWriter() = default;
PngRowWriter::PngRowWriter(PngRowWriter&&) noexcept = default;
PngRowWriter& PngRowWriter::operator=(PngRowWriter&&) noexcept = default;

std::expected<void, std::string> PngRowWriter::start(std::uint32_t width, std::uint32_t height, unsigned channels,
                                                     unsigned depth, Interlace interlace) {
    State& s = *state_;
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s.errors, on_png_error, on_png_warning);
    if (!s.png) return std::unexpected(std::string("out of memory"));
    s.info = png_create_info_struct(s.png);
    if (!s.info) return std::unexpected(std::string("out of memory"));
    if (setjmp(s.errors.jump)) {
        s.failed = true;
        return std::unexpected(s.errors.message);
    }
    // Indexed by channel count, so 3 gives RGB; the check below keeps index 0 from being used.
    static constexpr int colour_of[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                        PNG_COLOR_TYPE_RGB_ALPHA};
    if (channels < 1 || channels > 4) png_error(s.png, "unsupported channel count");
    // Must come before png_write_info, which already writes the header to the string.
    png_set_write_fn(s.png, &s.out, append_to_string, flush_nothing);
    png_set_IHDR(s.png, s.info, width, height, static_cast<int>(depth), colour_of[channels],
                 interlace == Interlace::adam7 ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(s.png, 6);
    png_write_info(s.png, s.info);
    // With Adam7 libpng expects the whole picture once per pass: 7 passes over 10 rows make 70
    // calls of write_row, each with a full-width row.
    passes_ = interlace == Interlace::adam7 ? png_set_interlace_handling(s.png) : 1;
    return {};
}

std::expected<void, std::string> PngRowWriter::write_row(const std::uint8_t* row) {
    State& s = *state_;
    if (s.failed || !s.png) return std::unexpected(s.errors.message);
    if (setjmp(s.errors.jump)) {
        s.failed = true;
        return std::unexpected(s.errors.message);
    }
    png_write_row(s.png, row);
    return {};
}

std::expected<std::string, std::string> PngRowWriter::finish() {
    State& s = *state_;
    if (s.failed || !s.png) return std::unexpected(s.errors.message);
    if (setjmp(s.errors.jump)) {
        s.failed = true;
        return std::unexpected(s.errors.message);
    }
    png_write_end(s.png, nullptr);
    // Moves the text out of the state, so this is the writer's last call.
    return std::move(s.out);
}

// ---- Whole pictures -----------------------------------------------------------------------------

std::expected<Pixels, std::string> decode_png(std::string_view bytes) {
    return decode_whole(memory_opener(bytes));
}

std::expected<Pixels, std::string> decode_png_file(const std::string& path) { return decode_whole(file_opener(path)); }

std::expected<std::string, std::string> encode_png(const Pixels& pixels) {
    PngRowWriter writer;
    ZORV_TRY_VOID(writer.start(pixels.width, pixels.height, pixels.channels, pixels.depth));
    // Rows are packed without padding: 100 pixels of 16-bit RGB take 100 * 3 * 2 = 600 bytes.
    // Neither reading nor writing swaps bytes, so 16-bit samples stay in PNG's big-endian order.
    const std::size_t row_bytes = static_cast<std::size_t>(pixels.width) * pixels.channels * (pixels.depth / 8);
    for (std::uint32_t y = 0; y < pixels.height; ++y) ZORV_TRY_VOID(writer.write_row(pixels.data.data() + y * row_bytes));
    return writer.finish();
}

}  // namespace zorv::shots
