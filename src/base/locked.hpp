#pragma once

#include <mutex>
#include <utility>

namespace zorv {

// A value behind its own mutex: the only way in is lock(), whose guard releases it at scope end.
template <typename T>
class Locked {
public:
    class Access {
    public:
        T& operator*() const { return *value_; }
        T* operator->() const { return value_; }

    private:
        friend class Locked;
        Access(std::mutex& mutex, T& value) : lock_(mutex), value_(&value) {}
        std::unique_lock<std::mutex> lock_;
        T* value_;
    };

    Locked() = default;
    explicit Locked(T value) : value_(std::move(value)) {}
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    [[nodiscard]] Access lock() { return Access(mutex_, value_); }

    // A copy taken under the lock, for readers that work on their own copy.
    [[nodiscard]] T copy() {
        std::lock_guard guard(mutex_);
        return value_;
    }

private:
    std::mutex mutex_;
    T value_{};
};

}  // namespace zorv
