/*
 * Checks the queue through which configuration changes reach the disk. A change is worked out on
 * the record the previous one left, written on another thread, and made visible in the shared
 * record only when the write has succeeded. HeldWriter blocks each write until the test releases
 * it, which lets the tests look at the state in between. Writes must be released before flush or a
 * waiting apply can return. The last test leaves the writer unset and goes through a real file.
 */
#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <thread>

#include "core/config_writes.hpp"
#include "testing/testing.hpp"

namespace zorv {
namespace {

using namespace std::chrono_literals;
using config::Config;

// A writer that holds every write until the test lets it go, and notes what it wrote and where.
class HeldWriter {
public:
    ConfigWrites::Writer writer() {
        // The function keeps a pointer to this object, so no write may be under way when it is
        // destroyed; the tests flush or wait for the outcome first.
        return [this](const Config& record) -> fs::IoStatus {
            {
                std::unique_lock lock(mutex_);
                written_.push_back(record.memoryGb);
                threads_.push_back(std::this_thread::get_id());
                changed_.notify_all();
                // Write number n goes on once n releases have been counted. A release given before
                // its write begins is therefore not lost, and the wait gives up the mutex so that
                // release_one can get in.
                changed_.wait(lock, [&] { return released_ >= written_.size(); });
            }
            // Read after the wait and outside the mutex, hence atomic: calling fail() before the
            // release makes the held write itself fail.
            if (fail_) return std::unexpected(std::make_error_code(std::errc::no_space_on_device));
            return {};
        };
    }
    void release_one() {
        std::lock_guard lock(mutex_);
        ++released_;
        changed_.notify_all();
    }
    bool wait_for_writes(std::size_t count) {
        std::unique_lock lock(mutex_);
        // The time limit turns a write that never comes into a false result, not a hang.
        return changed_.wait_for(lock, zorv::testing::scaled(10s), [&] { return written_.size() >= count; });
    }
    std::vector<std::int64_t> written() {
        std::lock_guard lock(mutex_);
        return written_;
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }
    void fail() { fail_ = true; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::int64_t> written_;
    std::vector<std::thread::id> threads_;
    std::size_t released_ = 0;
    std::atomic<bool> fail_ = false;
};

ConfigWrites::Change memory(std::int64_t gb) {
    // The number is captured by value because the change runs later, when the caller's argument is
    // gone.
    return [gb](Config& record) { record.memoryGb = gb; };
}

TEST(ConfigWrites, SavesAreWrittenInTheirOrderOffTheCallersThreadWithoutTheLock) {
    Locked<Config> config;
    ConfigWrites writes(config);
    HeldWriter held;
    writes.set_writer(held.writer());
    std::vector<std::int64_t> answered;
    std::mutex answered_mutex;
    const auto note = [&](ConfigWrites::Outcome outcome) {
        ASSERT_TRUE(outcome.has_value());
        // The callback may run on the writing thread, so the list it fills has its own lock.
        std::lock_guard lock(answered_mutex);
        answered.push_back(outcome->memoryGb);
    };

    writes.apply_later(memory(3), note);  // returns at once, though the write waits
    writes.apply_later(memory(4), note);
    // Without this wait the old value could be read simply because the first write had not begun,
    // and the check would prove nothing.
    ASSERT_TRUE(held.wait_for_writes(1));
    // The first write is under way: the record is still the old one, and its lock is free.
    auto reader = std::async(std::launch::async, [&] { return config.lock()->memoryGb; });
    ASSERT_EQ(reader.wait_for(zorv::testing::scaled(5s)), std::future_status::ready) << "the configuration lock is held across the write";
    // 2 is the default: the change to 3 is being written but must not be visible yet.
    EXPECT_EQ(reader.get(), 2);

    held.release_one();
    held.release_one();
    writes.flush();
    EXPECT_EQ(held.written(), (std::vector<std::int64_t>{3, 4}));
    EXPECT_EQ(answered, (std::vector<std::int64_t>{3, 4}));
    EXPECT_EQ(config.lock()->memoryGb, 4) << "the later save is the one that stays";
    for (const auto id : held.threads()) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(ConfigWrites, EachChangeWorksOnWhatTheOneBeforeLeft) {
    Locked<Config> config;
    ConfigWrites writes(config);
    HeldWriter held;
    writes.set_writer(held.writer());
    // A save of the page's record keeps the channel another command set just before it.
    writes.apply_later([](Config& record) { record.gameChannel = "beta"; }, {});
    // Replaces the whole record and saves only the channel it finds. Had it been given the record
    // from before the first change, "beta" would be lost.
    writes.apply_later([](Config& record) {
        Config page;
        page.memoryGb = 5;
        page.gameChannel = record.gameChannel;
        record = page;
    }, {});
    held.release_one();
    held.release_one();
    writes.flush();
    const Config stored = config.copy();
    EXPECT_EQ(stored.gameChannel, "beta");
    EXPECT_EQ(stored.memoryGb, 5);
}

TEST(ConfigWrites, AFailedWriteKeepsTheStoredRecordAndApplyWaitsForItsTurn) {
    Locked<Config> config;
    ConfigWrites writes(config);
    HeldWriter held;
    writes.set_writer(held.writer());
    writes.apply_later(memory(3), {});
    // apply blocks until its own write is done, so it needs a thread of its own while this one
    // controls the writer.
    auto later = std::async(std::launch::async, [&] { return writes.apply(memory(6)); });
    ASSERT_TRUE(held.wait_for_writes(1));
    EXPECT_EQ(later.wait_for(50ms), std::future_status::timeout) << "it comes after the save asked for before";
    held.release_one();
    // Waits until the second write is held, so that the failure set next hits memory 6 and not the
    // earlier 3.
    ASSERT_TRUE(held.wait_for_writes(2));
    held.fail();
    held.release_one();
    const auto outcome = later.get();
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), std::make_error_code(std::errc::no_space_on_device));
    // 3 comes from the write that succeeded; the failed 6 must leave no trace.
    EXPECT_EQ(config.lock()->memoryGb, 3);
}

TEST(ConfigWrites, WhatIsQueuedIsWrittenBeforeTheWriterGoes) {
    testing::TempDir folder;
    testing::ScopedEnv data_root("ZORV_DATA_ROOT", folder.path().string());
    Locked<Config> config;
    {
        // The inner block ends the queue's life while the folder and the variable still exist, so
        // its destructor has to write what is pending.
        ConfigWrites writes(config);
        // Six changes, 3 to 8, stay within the permitted memory range, so the repair on loading
        // cannot alter the last one.
        for (std::int64_t gb = 3; gb <= 8; ++gb) writes.apply_later(memory(gb), {});
    }
    EXPECT_EQ(config.lock()->memoryGb, 8);
    EXPECT_EQ(config::load_config_file().memoryGb, 8);
}

}  // namespace
}  // namespace zorv
