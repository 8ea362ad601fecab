#include "shots/thumbnail.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <semaphore>
#include <thread>

#include "base/try.hpp"
#include "config/roots.hpp"
#include "fs/files.hpp"
#include "shots/png_rows.hpp"
#include "shots/shots.hpp"
#include "text/hash.hpp"
#include "text/utf8.hpp"

namespace zorv::shots {
namespace {

constexpr std::uint64_t thumbnail_width = 360;
// The thumbnail rows being summed at once. A picture read in order needs only the few rows its
// current row covers; an interlaced one is read once per window of this size.
constexpr std::size_t window_budget_bytes = std::size_t{32} << 20;

float sample(const std::uint8_t* data, unsigned depth, std::size_t index) {
    if (depth == 16) return static_cast<float>((data[index * 2] << 8) | data[index * 2 + 1]);
    return data[index];
}

void store(std::uint8_t* data, unsigned depth, std::size_t index, float value) {
    const float top = depth == 16 ? 65535.0f : 255.0f;
    const auto v = static_cast<std::uint32_t>(std::clamp(value + 0.5f, 0.0f, top));
    if (depth == 16) {
        data[index * 2] = static_cast<std::uint8_t>(v >> 8);
        data[index * 2 + 1] = static_cast<std::uint8_t>(v & 0xff);
    } else {
        data[index] = static_cast<std::uint8_t>(v);
    }
}

// Target cell i of an axis covers source [i·s, (i+1)·s); the source cells it touches and their
// shares of it.
struct Span {
    std::uint32_t first = 0;
    std::vector<float> weights;
};

struct Reach {
    std::uint32_t first;
    std::uint32_t last;  // inclusive
};

Reach reach_of(std::uint32_t i, std::uint32_t source, std::uint32_t target) {
    const double scale = static_cast<double>(source) / target;
    const double from = i * scale;
    const double to = std::min<double>(source, (i + 1) * scale);
    const auto first = static_cast<std::uint32_t>(from);
    const auto last = std::min<std::uint32_t>(source - 1, static_cast<std::uint32_t>(std::ceil(to)) - 1);
    return {first, std::max(first, last)};
}

Span span_of(std::uint32_t i, std::uint32_t source, std::uint32_t target) {
    const double scale = static_cast<double>(source) / target;
    const double from = i * scale;
    const double to = std::min<double>(source, (i + 1) * scale);
    const Reach reach = reach_of(i, source, target);
    Span span{reach.first, {}};
    double total = 0;
    for (std::uint32_t j = reach.first; j <= reach.last; ++j) {
        const double overlap = std::min<double>(j + 1, to) - std::max<double>(j, from);
        span.weights.push_back(static_cast<float>(std::max(0.0, overlap)));
        total += std::max(0.0, overlap);
    }
    if (total <= 0) span.weights.assign(1, 1.0f);
    else for (float& w : span.weights) w = static_cast<float>(w / total);
    return span;
}

// Box sampling fed one source row at a time: a row is summed across into the target's width,
// then added with its weight to every target row it covers. Target rows are held only for a
// window; with the source in order a row leaves, finished, as soon as the last source row it
// covers has come, so the window slides down with the source.
class RowScaler {
public:
    using Sink = std::function<void(const std::uint8_t* row)>;

    RowScaler(std::uint32_t source_width, std::uint32_t source_height, unsigned channels, unsigned depth,
              std::uint32_t width, std::uint32_t height, std::size_t budget_bytes)
        : source_width_(source_width), source_height_(source_height), channels_(channels), depth_(depth),
          width_(width), height_(height), row_floats_(static_cast<std::size_t>(width) * channels) {
        across_.reserve(width);
        for (std::uint32_t x = 0; x < width; ++x) across_.push_back(span_of(x, source_width, width));
        // Enough rows for every target row one source row covers, whatever the budget.
        const std::size_t covered = static_cast<std::size_t>(height / source_height) + 2;
        window_ = std::min<std::size_t>(height, std::max(budget_bytes / (row_floats_ * sizeof(float)), covered));
        sums_.resize(window_ * row_floats_);
        down_.resize(window_);
        partial_.resize(row_floats_);
        out_.resize(row_floats_ * (depth / 8));
        fill_window();
    }

    [[nodiscard]] bool finished() const { return next_ == height_; }

    void add(const SourceRow& row) {
        sum_across(row);
        // The target rows this source row reaches, as far as the window holds them.
        const std::uint32_t low = std::max(next_, first_row_reaching(row.y));
        const std::uint32_t high = std::min<std::uint32_t>(end_ - 1, last_row_reaching(row.y));
        for (std::uint32_t ty = low; ty <= high && low < end_; ++ty) {
            const Span& span = down_[ty % window_];
            const float weight = span.weights[row.y - span.first];
            float* sums = sums_.data() + (ty % window_) * row_floats_;
            for (std::size_t i = 0; i < row_floats_; ++i) sums[i] += weight * partial_[i];
        }
    }

    // Source rows came in order up to y: the rows finished by then go out, and the window moves on.
    void finish_through(std::uint32_t y, const Sink& sink) {
        while (next_ < height_ && reach_of(next_, source_height_, height_).last <= y) emit_next(sink);
        fill_window();
    }

    // The whole source has come: every row of the window is finished.
    void finish_window(const Sink& sink) {
        while (next_ < end_) emit_next(sink);
        fill_window();
    }

private:
    void sum_across(const SourceRow& row) {
        const bool dense = row.first == 0 && row.step == 1;
        for (std::uint32_t x = 0; x < width_; ++x) {
            const Span& span = across_[x];
            for (unsigned k = 0; k < channels_; ++k) {
                float sum = 0;
                for (std::size_t j = 0; j < span.weights.size(); ++j) {
                    std::size_t at = span.first + j;
                    if (!dense) {
                        if (at < row.first || (at - row.first) % row.step != 0) continue;
                        at = (at - row.first) / row.step;
                        if (at >= row.count) continue;
                    }
                    sum += span.weights[j] * sample(row.pixels, depth_, at * channels_ + k);
                }
                partial_[static_cast<std::size_t>(x) * channels_ + k] = sum;
            }
        }
    }

    // The first target row whose reach ends at or after y, and the last one whose reach starts at
    // or before it; both reaches grow with the row.
    [[nodiscard]] std::uint32_t first_row_reaching(std::uint32_t y) const {
        std::uint32_t low = 0, high = height_;
        while (low < high) {
            const std::uint32_t middle = low + (high - low) / 2;
            if (reach_of(middle, source_height_, height_).last < y) low = middle + 1;
            else high = middle;
        }
        return low;
    }
    [[nodiscard]] std::uint32_t last_row_reaching(std::uint32_t y) const {
        std::uint32_t low = 0, high = height_;
        while (low < high) {
            const std::uint32_t middle = low + (high - low) / 2;
            if (reach_of(middle, source_height_, height_).first <= y) low = middle + 1;
            else high = middle;
        }
        return low == 0 ? 0 : low - 1;
    }

    void emit_next(const Sink& sink) {
        const float* sums = sums_.data() + (next_ % window_) * row_floats_;
        for (std::size_t i = 0; i < row_floats_; ++i) store(out_.data(), depth_, i, sums[i]);
        sink(out_.data());
        ++next_;
    }

    // Rows enter the window empty, up to its size below the first unfinished row.
    void fill_window() {
        const auto limit = static_cast<std::uint32_t>(std::min<std::size_t>(height_, next_ + window_));
        for (; end_ < limit; ++end_) {
            down_[end_ % window_] = span_of(end_, source_height_, height_);
            std::fill_n(sums_.data() + (end_ % window_) * row_floats_, row_floats_, 0.0f);
        }
    }

    std::uint32_t source_width_;
    std::uint32_t source_height_;
    unsigned channels_;
    unsigned depth_;
    std::uint32_t width_;
    std::uint32_t height_;
    std::size_t row_floats_;
    std::size_t window_ = 1;
    std::vector<Span> across_;
    std::vector<Span> down_;  // of the window's rows, by row modulo the window
    std::vector<float> sums_;
    std::vector<float> partial_;
    std::vector<std::uint8_t> out_;
    std::uint32_t next_ = 0;  // the first row not yet given out
    std::uint32_t end_ = 0;   // rows below this one have entered the window
};

// Full-size decodes at once, about one per core, so many requests never hold many pictures.
std::counting_semaphore<256>& decode_slots() {
    static std::counting_semaphore<256> slots(
        static_cast<std::ptrdiff_t>(std::clamp(std::thread::hardware_concurrency(), 1u, 256u)));
    return slots;
}

std::uint64_t modified_ms(const std::filesystem::path& path, std::uint64_t& size) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return ~std::uint64_t{0};
    size = static_cast<std::uint64_t>(info.st_size);
    if (info.st_mtim.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000 + static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 1'000'000;
}

std::expected<std::string, std::string> thumbnail_of(const Opener& open) {
    auto reader = std::make_unique<PngReader>();
    ZORV_TRY_VOID(open(*reader));
    const Layout layout = reader->layout();
    const Size scaled = thumbnail_size(layout.width, layout.height);
    // A very thin picture would grow without bound.
    const std::uint64_t bytes_per_pixel = layout.channels * (layout.depth / 8);
    if (scaled.width * bytes_per_pixel > max_pixel_buffer_bytes / scaled.height)
        return std::unexpected(std::string("the thumbnail would be too large"));
    const auto width = static_cast<std::uint32_t>(scaled.width);
    const auto height = static_cast<std::uint32_t>(scaled.height);
    PngRowWriter writer;
    ZORV_TRY_VOID(writer.start(width, height, layout.channels, layout.depth));
    std::optional<std::string> write_failure;
    const RowScaler::Sink sink = [&](const std::uint8_t* row) {
        if (auto written = writer.write_row(row); !written && !write_failure) write_failure = written.error();
    };
    RowScaler scaler(layout.width, layout.height, layout.channels, layout.depth, width, height, window_budget_bytes);
    for (bool first_read = true; !scaler.finished(); first_read = false) {
        if (!first_read) {
            reader = std::make_unique<PngReader>();
            ZORV_TRY_VOID(open(*reader));
            if (!(reader->layout() == layout)) return std::unexpected(std::string("the picture changed while it was read"));
        }
        ZORV_TRY_VOID(reader->read_rows([&](const SourceRow& row) {
            scaler.add(row);
            if (!layout.interlaced) scaler.finish_through(row.y, sink);
        }));
        if (layout.interlaced) scaler.finish_window(sink);
        if (write_failure) return std::unexpected(*write_failure);
    }
    return writer.finish();
}

}  // namespace

// ---- Whole pictures and thumbnails -------------------------------------------------------------

Size thumbnail_size(std::uint64_t width, std::uint64_t height) {
    const std::uint64_t box_height = std::max<std::uint64_t>(1, height * thumbnail_width / std::max<std::uint64_t>(width, 1));
    const double factor = std::min(static_cast<double>(thumbnail_width) / static_cast<double>(std::max<std::uint64_t>(width, 1)),
                                   static_cast<double>(box_height) / static_cast<double>(std::max<std::uint64_t>(height, 1)));
    return {std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(static_cast<double>(width) * factor))),
            std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(static_cast<double>(height) * factor)))};
}

Pixels box_scale(const Pixels& source, std::uint32_t width, std::uint32_t height) {
    Pixels target{width, height, source.channels, source.depth, {}};
    const std::size_t target_row = static_cast<std::size_t>(width) * source.channels * (source.depth / 8);
    target.data.reserve(target_row * height);
    const std::size_t source_row = static_cast<std::size_t>(source.width) * source.channels * (source.depth / 8);
    // All target rows fit: the result holds them anyway.
    RowScaler scaler(source.width, source.height, source.channels, source.depth, width, height,
                     static_cast<std::size_t>(height) * width * source.channels * sizeof(float));
    const RowScaler::Sink sink = [&](const std::uint8_t* row) { target.data.insert(target.data.end(), row, row + target_row); };
    for (std::uint32_t y = 0; y < source.height; ++y) {
        scaler.add({y, 0, 1, source.width, source.data.data() + y * source_row});
        scaler.finish_through(y, sink);
    }
    return target;
}

std::expected<std::string, std::string> png_thumbnail(std::string_view bytes) {
    return thumbnail_of(memory_opener(bytes));
}

std::expected<std::string, std::string> png_thumbnail_file(const std::string& path) {
    return thumbnail_of(file_opener(path));
}

Result<Picture> make_shot_thumbnail(const std::filesystem::path& game_root, std::string_view text) {
    const auto picture = ZORV_TRY(resolve_shot(game_root, text));
    if (picture_mime(picture) != "image/png") return read_picture(picture);
    std::uint64_t size = 0;
    const std::uint64_t modified = modified_ms(picture, size);
    if (modified == ~std::uint64_t{0}) return fail(app_error("shot.gone"));
    const std::string key = text::sha256_hex(text::decode_utf8_lossy(picture.native()) + "|" + std::to_string(modified) +
                                             "|" + std::to_string(size))
                                .substr(0, 32);
    const std::filesystem::path cached = config::cache_dir() / "thumbs" / (key + ".png");
    if (auto bytes = fs::read_file_limited(cached, max_pixel_buffer_bytes)) return Picture{std::move(*bytes), "image/png"};

    decode_slots().acquire();
    struct Release {
        ~Release() { decode_slots().release(); }
    } release;
    auto encoded = png_thumbnail_file(picture.native());
    if (!encoded) return fail(app_error_with_detail("shot.unreadable", encoded.error()));
    (void)fs::write_file_atomic(cached, *encoded);
    return Picture{std::move(*encoded), "image/png"};
}

}  // namespace zorv::shots
