#include "parallel.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace hangul_iconv_cli {

namespace {

constexpr std::size_t shown_bytes = 4;  // as convert_range shows them

// Reads [at, end) of a file with pread.
class range_source final : public byte_source {
public:
    range_source(int fd, std::uint64_t at, std::uint64_t end) : fd_(fd), at_(at), end_(end) {}
    ssize_t read(char *data, std::size_t size) override {
        size = static_cast<std::size_t>(std::min<std::uint64_t>(size, end_ - at_));
        if (size == 0) return 0;
        const ssize_t n = pread(fd_, data, size, static_cast<off_t>(at_));
        if (n > 0) at_ += static_cast<std::uint64_t>(n);
        return n;
    }

private:
    int fd_;
    std::uint64_t at_;
    std::uint64_t end_;
};

class buffer_sink final : public byte_sink {
public:
    explicit buffer_sink(std::vector<char> &buffer) : buffer_(buffer) {}
    bool write(const char *data, std::size_t size) override {
        buffer_.insert(buffer_.end(), data, data + size);
        return true;
    }

private:
    std::vector<char> &buffer_;
};

// Up to n bytes of the file from offset, for a message.
std::string file_bytes(int fd, std::uint64_t offset, std::size_t n) {
    std::string bytes(n, '\0');
    ssize_t got = 0;
    do got = pread(fd, bytes.data(), n, static_cast<off_t>(offset));
    while (got < 0 && errno == EINTR);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

// Finds chunk ends: the first position at or after an aim where the rule lets a chunk end.
class cut_finder {
public:
    cut_finder(int fd, std::uint64_t size, cut_rule rule, std::size_t search_limit)
        : fd_(fd), size_(size), rule_(rule), search_limit_(search_limit) {}

    // The end of a chunk that aims to end at `aim`: the file's size when the aim lies at or
    // past it, nullopt when no end lies within the search limit (or the file cannot be read).
    std::optional<std::uint64_t> find(std::uint64_t aim) const {
        if (aim >= size_) return size_;
        if (rule_ == cut_rule::even_offset) return std::min(aim + (aim & 1), size_);
        // A byte decides the cut at position p: byte p - 1 for code page 949, byte p for UTF-8.
        const std::uint64_t first = rule_ == cut_rule::after_single_byte ? aim - 1 : aim;
        const std::uint64_t last = std::min(first + search_limit_, size_);
        char window[4096];
        for (std::uint64_t at = first; at < last;) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof window, last - at));
            const ssize_t n = pread(fd_, window, want, static_cast<off_t>(at));
            if (n <= 0) {
                if (n < 0 && errno == EINTR) continue;
                return std::nullopt;
            }
            for (ssize_t i = 0; i < n; ++i) {
                const auto b = static_cast<unsigned char>(window[i]);
                const std::uint64_t p = at + static_cast<std::uint64_t>(i);
                if (rule_ == cut_rule::after_single_byte ? b < 0x80 : (b & 0xC0) != 0x80 && b != 0xEF)
                    return rule_ == cut_rule::after_single_byte ? p + 1 : p;
            }
            at += static_cast<std::uint64_t>(n);
        }
        return last == size_ ? std::optional<std::uint64_t>(size_) : std::nullopt;
    }

private:
    int fd_;
    std::uint64_t size_;
    cut_rule rule_;
    std::size_t search_limit_;
};

struct chunk {
    std::uint64_t start = 0, end = 0;
    std::vector<char> output;
    range_result result;
    bool done = false;
};

// Adds what one piece of the file (a chunk or the streamed rest) reported to the total of
// the pieces before it. Returns false when the piece ended the conversion.
bool add_piece(range_result &total, const range_result &piece, int fd) {
    if (piece.omitted > 0 && total.omitted == 0) total.first_omitted_offset = piece.first_omitted_offset;
    total.omitted += piece.omitted;
    if (piece.what == range_result::converted) return true;
    total.what = piece.what;
    total.offset = piece.offset;
    total.error_number = piece.error_number;
    if (piece.what == range_result::invalid || piece.what == range_result::incomplete)
        total.bytes = file_bytes(fd, piece.offset, shown_bytes);  // may run into the next chunk
    return false;
}

}  // namespace

std::optional<cut_rule> cut_rule_for(const std::string &to_code, const std::string &from_code) {
    switch (hangul_iconv_cut_rule(to_code.c_str(), from_code.c_str())) {
    case HANGUL_ICONV_CUT_AFTER_BYTE_BELOW_80: return cut_rule::after_single_byte;
    case HANGUL_ICONV_CUT_EVEN_OFFSET: return cut_rule::even_offset;
    case HANGUL_ICONV_CUT_BEFORE_UTF8_LEAD: return cut_rule::before_non_continuation;
    default: return std::nullopt;  // not cut (yet): converted as one stream
    }
}

std::optional<chunk_plan> plan_chunks(std::uint64_t size, std::size_t jobs) {
    chunk_plan plan;
    if (jobs <= 1 || size < 2 * plan.chunk_size) return std::nullopt;
    // Each chunk's output is at most twice its input (a byte of code page 949 or UTF-8 may
    // become two of UCS-2), so 32 chunks of 512 KiB stay within 32 MiB.
    plan.in_flight = std::min<std::size_t>(32, 2 * jobs);
    plan.jobs = std::min(jobs, plan.in_flight);
    return plan;
}

std::size_t available_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<std::size_t>(CPU_COUNT(&set));
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<std::size_t>(online) : 1;
}

range_result convert_file_in_chunks(int fd, std::uint64_t size, cut_rule rule,
                                    const std::function<hangul::iconv_handle()> &open, byte_sink &sink,
                                    bool omit_invalid, const chunk_plan &plan) {
    const cut_finder cuts(fd, size, rule, plan.cut_search_limit);
    std::vector<chunk> chunks(plan.in_flight);  // chunk k lives in chunks[k % in_flight]

    std::mutex mutex;
    std::condition_variable work_ready, chunk_done;
    std::uint64_t next_start = 0;  // where the next chunk to cut begins
    std::size_t cut_count = 0;     // chunks cut so far
    std::size_t written = 0;       // chunks written so far
    bool all_cut = false;          // no chunk is left to cut
    std::uint64_t rest_start = size;  // where no end was found: the rest is streamed
    bool stop = false;

    auto worker = [&] {
        hangul::iconv_handle cd = open();
        std::unique_lock lock(mutex);
        for (;;) {
            work_ready.wait(lock, [&] { return stop || all_cut || cut_count < written + plan.in_flight; });
            if (stop || all_cut) return;
            const std::uint64_t start = next_start;
            const std::optional<std::uint64_t> end = cuts.find(start + plan.chunk_size);
            if (!end) {
                all_cut = true;
                rest_start = start;
                chunk_done.notify_all();
                return;
            }
            chunk &c = chunks[cut_count++ % plan.in_flight];
            next_start = *end;
            all_cut = *end == size;
            c.start = start;
            c.end = *end;
            c.done = false;
            lock.unlock();

            // No conversion more than doubles its input, so the buffer is allocated once.
            c.output.clear();
            c.output.reserve(2 * static_cast<std::size_t>(c.end - c.start));
            c.result = range_result{};
            if (!cd.valid()) cd = open();
            if (cd.valid()) {
                range_source source(fd, c.start, c.end);
                buffer_sink into(c.output);
                c.result = convert_range(cd.get(), source, c.start, into, omit_invalid);
                if (c.result.what != range_result::converted) cd = open();  // the next chunk starts afresh
            } else {
                c.result.what = range_result::read_failed;
                c.result.error_number = errno;
            }
            lock.lock();
            c.done = true;
            chunk_done.notify_all();
        }
    };
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < plan.jobs; ++i) workers.emplace_back(worker);

    range_result total;
    bool going = true;
    for (std::size_t k = 0; going; ++k) {
        std::unique_lock lock(mutex);
        chunk_done.wait(lock, [&] { return k < cut_count ? chunks[k % plan.in_flight].done : all_cut; });
        if (k >= cut_count) break;
        chunk &c = chunks[k % plan.in_flight];
        lock.unlock();

        range_result piece = c.result;
        // A UTF-8 sequence cut off by the chunk's end is followed by a byte that cannot
        // continue it: over the whole file it is an invalid character, skipped whole by -c.
        if (piece.what == range_result::incomplete && c.end < size) {
            if (omit_invalid) {
                if (piece.omitted++ == 0) piece.first_omitted_offset = piece.offset;
                piece.what = range_result::converted;
            } else {
                piece.what = range_result::invalid;
            }
        }
        if (!sink.write(c.output.data(), c.output.size())) {
            piece.what = range_result::write_failed;
            piece.error_number = errno;
        }
        going = add_piece(total, piece, fd);

        lock.lock();
        written = k + 1;
        stop = !going;  // nothing after a failure is wanted
        work_ready.notify_all();
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
        work_ready.notify_all();
    }
    for (std::thread &t : workers) t.join();

    if (going && rest_start < size) {
        hangul::iconv_handle cd = open();
        range_result piece;
        if (cd.valid()) {
            range_source source(fd, rest_start, size);
            piece = convert_range(cd.get(), source, rest_start, sink, omit_invalid);
        } else {
            piece.what = range_result::read_failed;
            piece.error_number = errno;
        }
        add_piece(total, piece, fd);
    }
    return total;
}

}  // namespace hangul_iconv_cli
