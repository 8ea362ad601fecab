#pragma once

// Every change of the settings goes through here. Config.json is written outside the
// configuration lock and off the caller's thread, and the record in memory changes only once the
// file holds it. Changes run one at a time in the order they were asked for, each on the record
// the one before it left, so a later save is never overwritten by an earlier one.

#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/locked.hpp"
#include "config/config.hpp"

namespace zorv {

class ConfigWrites {
public:
    // Changes a copy of the stored record.
    using Change = std::function<void(config::Config& record)>;
    // The record as stored, or the write's error (the record in memory then stays as it was).
    using Outcome = std::expected<config::Config, std::error_code>;
    using Done = std::function<void(Outcome outcome)>;
    // Writes the file; config::save_config_file unless a test puts another in.
    using Writer = std::function<fs::IoStatus(const config::Config& record)>;

    explicit ConfigWrites(Locked<config::Config>& config);
    // Writes what is still queued, then ends the writer's thread.
    ~ConfigWrites();
    ConfigWrites(const ConfigWrites&) = delete;
    ConfigWrites& operator=(const ConfigWrites&) = delete;

    // Returns at once; `done` runs on the writer's thread once the change is stored or failed. It
    // must not hold what owns this writer (the Core): the writer cannot end itself.
    void apply_later(Change change, Done done);
    // Waits for the changes asked for before it and then for its own.
    [[nodiscard]] Outcome apply(Change change);
    // Waits until every change asked for so far is done.
    void flush();

    void set_writer(Writer writer);

private:
    struct Pending {
        Change change;
        Done done;
    };
    void work();

    Locked<config::Config>& config_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Pending> queue_;
    bool writing_ = false;
    bool stopping_ = false;
    Writer writer_;
    std::thread thread_;  // started with the first change
};

}  // namespace zorv
