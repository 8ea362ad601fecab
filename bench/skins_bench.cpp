// The skins library's view ("skin_library"), on the data root of ZORV_DATA_ROOT.
//
// Usage: skins_bench make --count N --kind typical|worst
//          writes N different skins into the library: typical ones of 2 to 8 KiB, or worst-case
//          ones padded to 1 MiB (the largest the library takes)
//        skins_bench view [--decode-only]
//          builds the view once and prints {"seconds":S,"decodeSeconds":D,"items":N,"replyBytes":B}:
//          the whole view, and the part of it spent decoding the same pictures; then
//          {"warmSeconds"}: a second view in the same process (decoded arms kept by file)

#include <chrono>
#include <iostream>
#include <random>
#include <string>

#include "core/core.hpp"
#include "png_fixtures.hpp"
#include "skins/library.hpp"
#include "fs/files.hpp"

namespace {

using namespace zorv;

int fail(const std::string& message) {
    std::cerr << "skins_bench: " << message << "\n";
    return 1;
}

// A 64 × 64 skin: a few colour areas with some noise, so it compresses like a drawn one.
std::string typical_skin(std::mt19937_64& random, std::size_t noisy_pixels) {
    skins::Picture picture{64, 64, std::vector<std::uint8_t>(64 * 64 * 4, 255)};
    const auto base = static_cast<std::uint8_t>(random());
    for (std::size_t i = 0; i < 64 * 64; ++i) {
        picture.rgba[i * 4] = base;
        picture.rgba[i * 4 + 1] = static_cast<std::uint8_t>((i / 64) * 4);
        picture.rgba[i * 4 + 2] = static_cast<std::uint8_t>((i % 64) * 4);
    }
    for (std::size_t n = 0; n < noisy_pixels; ++n) {
        const std::size_t at = (random() % (64 * 64)) * 4;
        for (int c = 0; c < 3; ++c) picture.rgba[at + c] = static_cast<std::uint8_t>(random());
    }
    return *skins::encode_png(picture);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    auto core = std::make_shared<Core>(config::Config{}, accounts::AccountStore{});
    if (args.size() == 5 && args[0] == "make" && args[1] == "--count" && args[3] == "--kind") {
        const int count = std::stoi(args[2]);
        const bool worst = args[4] == "worst";
        std::mt19937_64 random(7);
        for (int i = 0; i < count; ++i) {
            std::string png = typical_skin(random, 20 + random() % 200);
            if (worst) png = skins::fixtures::with_padding_chunk(png, skins::max_skin_bytes - png.size() - 12);
            const auto added = skins::add_skin(*core, "Skin " + std::to_string(i), png, std::nullopt);
            if (!added) return fail("add: " + added.error().code);
        }
        std::cout << "{\"items\":" << skins::skin_library_view(*core).items.size() << "}\n";
        return 0;
    }
    if (args.size() == 1 && args[0] == "view") {
        const auto start = std::chrono::steady_clock::now();
        const std::string reply = skins::skin_library_view(*core).to_json_text();
        const double whole = seconds_since(start);
        // A second view in the same process, as the wardrobe's next visit asks for it.
        const auto again = std::chrono::steady_clock::now();
        const std::size_t again_bytes = skins::skin_library_view(*core).to_json_text().size();
        const double warm = seconds_since(again);
        if (again_bytes != reply.size()) return fail("the second view differs from the first");
        // The decoding alone, over the same files.
        const auto decode_start = std::chrono::steady_clock::now();
        std::size_t items = 0;
        for (const skins::Saved& entry : skins::read_skins_index()) {
            const auto bytes = fs::read_file_limited(skins::skin_picture_path(entry.id), skins::max_skin_bytes + 1);
            if (bytes && skins::decode_skin_picture(*bytes)) ++items;
        }
        const double decode = seconds_since(decode_start);
        std::cout << "{\"seconds\":" << whole << ",\"decodeSeconds\":" << decode << ",\"warmSeconds\":" << warm
                  << ",\"items\":" << items << ",\"replyBytes\":" << reply.size() << "}\n";
        return 0;
    }
    return fail("usage: skins_bench make --count N --kind typical|worst | skins_bench view");
}
