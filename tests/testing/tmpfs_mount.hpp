#pragma once

// A small tmpfs mounted for one test: another file system (a rename can't cross it) with a known
// size, which can be made read-only. Mounting needs root; where it is refused, the test says why
// and is skipped.

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace zorv::testing {

class TmpfsMount {
public:
    // `more` adds mount options ("nr_inodes=2": a drive that takes no new file once one is there).
    TmpfsMount(std::filesystem::path at, const std::string& size, const std::string& more = "") : at_(std::move(at)) {
        std::filesystem::create_directories(at_);
        const std::string options = "size=" + size + ",mode=0755" + (more.empty() ? "" : "," + more);
        if (::mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()) == 0)
            mounted_ = true;
        else
            refusal_ = "mounting a tmpfs was refused here (" + std::string(std::strerror(errno)) +
                       "), so the case across file systems is skipped";
    }
    ~TmpfsMount() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    // Mounts it again read-only, or writable again: a folder that takes no new file even for root.
    [[nodiscard]] bool set_read_only(bool read_only) {
        const unsigned long flags = MS_REMOUNT | (read_only ? MS_RDONLY : 0);
        return mounted_ && ::mount("tmpfs", at_.c_str(), "tmpfs", flags, nullptr) == 0;
    }

    [[nodiscard]] bool mounted() const { return mounted_; }
    [[nodiscard]] const std::string& refusal() const { return refusal_; }
    [[nodiscard]] const std::filesystem::path& path() const { return at_; }

private:
    std::filesystem::path at_;
    bool mounted_ = false;
    std::string refusal_;
};

}  // namespace zorv::testing
