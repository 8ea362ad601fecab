#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <string>

namespace zorv::shell {

struct BodyFailure {
    bool too_large = false;  // the body passed its limit; otherwise the transfer failed
    std::string text;
};

// A request body on its way from the web view to a command, one chunk at a time. The shell
// pushes chunks on the main thread; the command reads them on a worker thread. Bytes are counted
// as they arrive, so a body one byte over its limit is refused without ever being held whole, and
// at most `max_queued` bytes wait between the two sides.
class BodyStream {
public:
    explicit BodyStream(std::uint64_t limit, std::size_t max_queued = 1u << 20);

    // Producer side. push gives false once the body is over its limit (or the reader gave up):
    // stop reading then. Before reading the next chunk, call wait_for_room: when it gives true
    // the queue is full and the callback runs (on the reader's thread) once the reader has made
    // room or given up; when it gives false, go on at once.
    bool push(std::string chunk);
    void finish();
    void fail(std::string text);
    [[nodiscard]] bool wait_for_room(std::function<void()> callback);
    // Still taking chunks: not ended, failed, over the limit or abandoned.
    [[nodiscard]] bool accepting() const;

    // Consumer side, blocking: the next chunk, an empty text at the end, or the failure.
    [[nodiscard]] std::expected<std::string, BodyFailure> read();
    // The reader wants no more: the producer stops at its next push.
    void cancel();

    [[nodiscard]] std::uint64_t limit() const { return limit_; }
    [[nodiscard]] std::uint64_t received() const;

private:
    enum class State { Open, Finished, TooLarge, Failed, Cancelled };

    const std::uint64_t limit_;
    const std::size_t max_queued_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> chunks_;
    std::size_t queued_ = 0;
    std::uint64_t received_ = 0;
    State state_ = State::Open;
    std::string failure_;
    bool producer_waiting_ = false;
    std::function<void()> room_callback_;
};

}  // namespace zorv::shell
