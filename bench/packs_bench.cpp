// The pack commands' work as one process each, for bench/packs.sh:
//   packs_bench list <game folder>                 lists the packs (prints how many)
//   packs_bench install <game folder> <zip> <name> streams the ZIP in as the command does, installs it
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/file_descriptor.hpp"
#include "packs/packs.hpp"

int main(int argc, char** argv) {
    using namespace zorv;
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "list" && argc == 3) {
        std::printf("%zu\n", packs::list_packs(argv[2]).size());
        return 0;
    }
    if (mode == "install" && argc == 5) {
        auto part = packs::create_part_file(argv[2]);
        if (!part) return 1;
        FileDescriptor out(part->fd);
        const FileDescriptor in(::open(argv[3], O_RDONLY | O_CLOEXEC));
        std::string chunk(1 << 20, '\0');
        for (;;) {
            const ssize_t n = ::read(in.get(), chunk.data(), chunk.size());
            if (n < 0) return 1;
            if (n == 0) break;
            if (!write_all(out.get(), std::string_view(chunk.data(), static_cast<std::size_t>(n)))) return 1;
        }
        if (::fsync(out.get()) != 0) return 1;
        const auto installed = packs::install_pack_file(argv[2], argv[4], part->path);
        if (!installed) {
            std::fprintf(stderr, "%s\n", installed.error().code.c_str());
            return 1;
        }
        std::printf("%s %s\n", installed->kind.c_str(), installed->name.c_str());
        return 0;
    }
    std::fprintf(stderr, "usage: packs_bench list <game> | install <game> <zip> <name>\n");
    return 2;
}
