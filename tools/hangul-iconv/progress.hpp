// Progress of a run: how much of the input in hand has been converted, sampled a few times a
// second on a thread of its own and handed to the run's diagnostics, which decide whether and
// how to show it. What the diagnostics are told goes through speak(), so that a report and a
// sample never reach them at once.
#pragma once

#include "driver.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace hangul_iconv_cli {

class progress_meter {
public:
    // Starts sampling when the diagnostics want progress (and a thread can start).
    explicit progress_meter(diagnostics &report);
    ~progress_meter();
    progress_meter(const progress_meter &) = delete;
    progress_meter &operator=(const progress_meter &) = delete;

    // The input now converted, as messages name it, and its size when known.
    void begin(const std::string &name, std::optional<std::uint64_t> size);
    // The input is done: its display ends, before anything is reported of it.
    void end();
    // Where the conversion counts the bytes it reads, or null when nothing samples them.
    std::atomic<std::uint64_t> *counter() { return sampler_.joinable() ? &done_ : nullptr; }
    // Tells the diagnostics one thing, never while they are given a sample.
    void speak(const diagnostic &d);

private:
    void sample_until_stopped();

    diagnostics &report_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool active_ = false;  // an input is being converted
    std::string name_;
    std::optional<std::uint64_t> size_;
    std::chrono::steady_clock::time_point began_;
    std::atomic<std::uint64_t> done_{0};
    std::thread sampler_;
};

}  // namespace hangul_iconv_cli
