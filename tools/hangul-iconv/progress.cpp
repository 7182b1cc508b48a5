/*
 * Runs a background thread that wakes about every 250 ms and, between begin() and end(), passes
 * the input's name, size, byte count and elapsed seconds to the diagnostics. One mutex guards that
 * state and the calls that report, sample or end the display. The byte count is atomic, so
 * converting code can update it without the lock. Destruction stops and joins the thread.
 */
#include "progress.hpp"

#include <chrono>
#include <new>
#include <system_error>

namespace hangul_iconv_cli {

namespace {

constexpr std::chrono::milliseconds sample_interval{250};

}  // namespace

progress_meter::progress_meter(diagnostics &report) : report_(report) {
    if (!report_.wants_progress()) return;
    try {
        sampler_ = std::thread([this] { sample_until_stopped(); });
    } catch (const std::system_error &) {  // no thread: no progress, the run goes on
    } catch (const std::bad_alloc &) {
    }
}

progress_meter::~progress_meter() {
    if (!sampler_.joinable()) return;
    {
        // Set under the mutex so that the change cannot fall between the sampler's test of stop_
        // and its wait, where the wake-up would be missed and the join held up until the interval
        // ran out.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    sampler_.join();
}

void progress_meter::begin(const std::string &name, std::optional<std::uint64_t> size) {
    std::lock_guard lock(mutex_);
    name_ = name;
    size_ = size;
    began_ = std::chrono::steady_clock::now();
    done_ = 0;
    active_ = true;
}

void progress_meter::end() {
    std::lock_guard lock(mutex_);
    if (!active_) return;
    active_ = false;
    report_.end_progress();
}

void progress_meter::speak(const diagnostic &d) {
    std::lock_guard lock(mutex_);
    report_.report(d);
}

void progress_meter::sample_until_stopped() {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, sample_interval, [this] { return stop_; })) {
        if (!active_) continue;
        const std::chrono::duration<double> since = std::chrono::steady_clock::now() - began_;
        report_.progress(progress_report{name_, done_.load(std::memory_order_relaxed), size_, since.count()});
    }
}

}  // namespace hangul_iconv_cli
