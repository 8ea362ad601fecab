#pragma once

#include <chrono>
#include <thread>

#include "core/job_runner.hpp"

namespace zorv::testing {

// A job that ends only when it is cancelled.
inline void run_until_cancelled(Job& job) {
    while (!job.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace zorv::testing
