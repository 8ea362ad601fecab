// "local_profiles" over many large profile files, as its command runs it (on the pool, off the
// window's thread):
//   profiles_bench make GAME_ROOT COUNT KIB   writes COUNT profile files of about KIB KiB each
//   profiles_bench list GAME_ROOT             lists them and prints the count and the servers' total length

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "profiles/profiles.hpp"

namespace {

int fail(const std::string& message) {
    std::cerr << "profiles_bench: " << message << "\n";
    return 2;
}

// A profile as the game writes one: "Profile Data" with its server among many module settings.
std::string profile_text(int n, std::size_t bytes) {
    std::string text = "{\n  \"Profile Data\": {\n    \"Name\": \"Profile " + std::to_string(n) +
                       "\",\n    \"Server\": \"play" + std::to_string(n) + ".example.net\"\n  },\n  \"Modules\": {\n";
    for (int i = 0; text.size() < bytes; ++i)
        text += "    \"module" + std::to_string(i) + "\": {\"enabled\": " + (i % 3 ? "true" : "false") +
                ", \"x\": " + std::to_string(i * 7 % 1000) + ", \"scale\": 1.25, \"colour\": \"#a0b1c2\"},\n";
    text += "    \"last\": {}\n  }\n}\n";
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && std::string(argv[1]) == "make") {
        const std::filesystem::path folder = std::filesystem::path(argv[2]) / "game" / "zorv" / "profile";
        std::filesystem::create_directories(folder);
        const int count = std::atoi(argv[3]);
        const std::size_t bytes = static_cast<std::size_t>(std::atoi(argv[4])) * 1024;
        for (int n = 0; n < count; ++n) std::ofstream(folder / ("profile-" + std::to_string(n) + ".json")) << profile_text(n, bytes);
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "list") {
        const auto list = zorv::profiles::list_local_profiles(argv[2]);
        std::size_t servers = 0;
        for (const auto& profile : list) servers += profile.server.size();
        std::cout << list.size() << " " << servers << "\n";
        return 0;
    }
    return fail("usage: profiles_bench make GAME_ROOT COUNT KIB | list GAME_ROOT");
}
