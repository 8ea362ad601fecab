/*
 * Passes a body from a producer to a blocking reader through a queue guarded by one mutex. The
 * stream starts Open and takes chunks only in that state; the reader sleeps until a chunk arrives
 * or the state changes. A producer that finds the queue full leaves a callback, which read or
 * cancel runs later.
 */
#include "shell/body_stream.hpp"

#include <utility>

namespace zorv::shell {

BodyStream::BodyStream(std::uint64_t limit, std::size_t max_queued) : limit_(limit), max_queued_(max_queued) {}

bool BodyStream::push(std::string chunk) {
    std::lock_guard lock(mutex_);
    if (state_ != State::Open) return false;
    received_ += chunk.size();
    // A body of exactly the limit passes. Past it the queued chunks are dropped, so the reader
    // gets the failure next.
    if (received_ > limit_) {
        state_ = State::TooLarge;
        chunks_.clear();
        queued_ = 0;
        changed_.notify_all();
        return false;
    }
    // An empty chunk is not queued, because read gives an empty text to mean the end.
    if (chunk.empty()) return true;
    queued_ += chunk.size();
    chunks_.push_back(std::move(chunk));
    changed_.notify_all();
    return true;
}

void BodyStream::finish() {
    std::lock_guard lock(mutex_);
    if (state_ == State::Open) state_ = State::Finished;
    changed_.notify_all();
}

void BodyStream::fail(std::string text) {
    std::lock_guard lock(mutex_);
    if (state_ != State::Open) return;
    state_ = State::Failed;
    failure_ = std::move(text);
    chunks_.clear();
    queued_ = 0;
    changed_.notify_all();
}

bool BodyStream::wait_for_room(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    if (queued_ < max_queued_ || state_ != State::Open) return false;
    room_callback_ = std::move(callback);
    producer_waiting_ = true;
    return true;
}

std::expected<std::string, BodyFailure> BodyStream::read() {
    std::function<void()> wake;
    std::string chunk;
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !chunks_.empty() || state_ != State::Open; });
        if (state_ == State::TooLarge)
            return std::unexpected(BodyFailure{true, "the body is larger than " + std::to_string(limit_) + " bytes"});
        if (state_ == State::Failed) return std::unexpected(BodyFailure{false, failure_});
        if (state_ == State::Cancelled) return std::unexpected(BodyFailure{false, "the body was abandoned"});
        // Reached only once finished and drained: finish keeps the queued chunks, and they are
        // read first.
        if (chunks_.empty()) return std::string();
        chunk = std::move(chunks_.front());
        chunks_.pop_front();
        queued_ -= chunk.size();
        // With a maximum of 10 and 12 bytes queued, reading 5 leaves 7 and wakes the producer.
        if (producer_waiting_ && queued_ < max_queued_ && room_callback_) {
            producer_waiting_ = false;
            wake = std::exchange(room_callback_, nullptr);
        }
    }
    // Called after the lock is released, so the callback may use this stream without deadlocking.
    if (wake) wake();
    return chunk;
}

void BodyStream::cancel() {
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        // An earlier TooLarge or Failed stays, so read still reports that reason.
        if (state_ == State::Open || state_ == State::Finished) state_ = State::Cancelled;
        chunks_.clear();
        queued_ = 0;
        changed_.notify_all();
        if (producer_waiting_) {
            producer_waiting_ = false;
            wake = std::exchange(room_callback_, nullptr);
        }
    }
    if (wake) wake();
}

bool BodyStream::accepting() const {
    std::lock_guard lock(mutex_);
    return state_ == State::Open;
}

std::uint64_t BodyStream::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

}  // namespace zorv::shell
