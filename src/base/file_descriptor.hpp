#pragma once

#include <expected>
#include <string_view>
#include <system_error>
#include <utility>

namespace zorv {

// An open file descriptor with one owner: closed when the owner goes, moved but never copied.
class FileDescriptor {
public:
    FileDescriptor() = default;
    // Takes over `fd`; a negative value (a failed open) owns nothing.
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool is_open() const { return fd_ >= 0; }
    // Hands the descriptor over; this owns nothing afterwards.
    [[nodiscard]] int release() { return std::exchange(fd_, -1); }
    // Closes now and gives close(2)'s error, for writers whose data is only safe once it closed.
    [[nodiscard]] std::error_code close();

private:
    void reset();
    int fd_ = -1;
};

// Writes every byte, going on after short writes and interrupted calls; the error of the write
// that failed.
[[nodiscard]] std::expected<void, std::error_code> write_all(int fd, std::string_view bytes);

}  // namespace zorv
