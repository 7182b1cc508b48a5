#include "parallel.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <strings.h>
#include <thread>
#include <vector>

namespace hangul_iconv_cli {

namespace {

// What hangul_iconv_begin_piece reads of a text's first bytes, for its byte-order mark.
constexpr std::size_t head_size = 4;

// Reads [at, end) of a file with pread. The file ending before `end` is a read error, not the
// end of the range: the file has shrunk since the plan.
class range_source final : public byte_source {
public:
    range_source(int fd, std::uint64_t at, std::uint64_t end) : fd_(fd), at_(at), end_(end) {}
    ssize_t read(char *data, std::size_t size) override {
        size = static_cast<std::size_t>(std::min<std::uint64_t>(size, end_ - at_));
        if (size == 0) return 0;
        const ssize_t n = pread(fd_, data, size, static_cast<off_t>(at_));
        if (n == 0) {
            cut_short_ = true;
            errno = EIO;
            return -1;
        }
        if (n > 0) at_ += static_cast<std::uint64_t>(n);
        return n;
    }
    bool cut_short() const { return cut_short_; }

private:
    int fd_;
    std::uint64_t at_;
    std::uint64_t end_;
    bool cut_short_ = false;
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

// Finds chunk ends: the last place at or before an aim where the rule lets a chunk end.
class cut_finder {
public:
    // Offsets that the rule counts count from origin, where the text begins.
    cut_finder(int fd, std::uint64_t origin, std::uint64_t size, cut_rule rule, std::size_t search_limit)
        : fd_(fd), origin_(origin), size_(size), rule_(rule), search_limit_(search_limit) {}

    // The end of a chunk that begins at `start` and aims to end at `aim` (past start): the
    // file's size when the aim lies at or past it, nullopt when no end lies within the search
    // limit before the aim (or the file cannot be read). The places are judged in windows read
    // backwards from the aim, each with the bytes around its places.
    std::optional<std::uint64_t> find(std::uint64_t start, std::uint64_t aim) const {
        if (aim >= size_) return size_;
        const std::uint64_t lowest = aim - std::min<std::uint64_t>(aim - start, search_limit_);  // places lie above it
        char window[4096];
        constexpr std::uint64_t context = 2;  // bytes that a rule may read past a place
        for (std::uint64_t top = aim; top > lowest;) {
            const std::uint64_t from = std::max(lowest, top - std::min<std::uint64_t>(top, sizeof window - context));
            const std::uint64_t to = std::min(size_, top + context);
            const auto want = static_cast<std::size_t>(to - from);
            ssize_t n = 0;
            do n = pread(fd_, window, want, static_cast<off_t>(from));
            while (n < 0 && errno == EINTR);
            if (n <= 0) return std::nullopt;
            const auto got = static_cast<std::size_t>(n);
            const auto at = static_cast<std::size_t>(std::min<std::uint64_t>(top - from, got));
            const std::size_t place = hangul_iconv_last_cut(rule_.library_value, window, got, at, from - origin_);
            if (place != 0 && place != HANGUL_ICONV_FAILED_SIZE) return from + place;
            top = from;
        }
        return std::nullopt;
    }

private:
    int fd_;
    std::uint64_t origin_;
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

using handle_opener = std::function<hangul::iconv_handle()>;

range_result only(range_result::status what) {
    range_result r;
    r.what = what;
    return r;
}

range_result open_failure() {
    range_result r;
    r.what = range_result::open_failed;
    r.error_number = errno;
    r.message = hangul_iconv_last_error();
    return r;
}

// Converts [from, to) of the file into sink with cd, made ready for it: reset where the piece
// begins a text (at the span's start, when the input begins one), and otherwise prepared for
// the middle of the text that begins with head, whose output has begun or not. Offsets count
// from the span's start.
range_result convert_piece(hangul_iconv_t cd, const file_span &file, const std::string &head, std::uint64_t from,
                           std::uint64_t to, bool output_begun, byte_sink &sink, const range_options &options) {
    range_options piece = options;
    piece.fresh_handle = options.fresh_handle && from == file.start;
    if (piece.fresh_handle) hangul_iconv(cd, nullptr, nullptr, nullptr, nullptr);
    else hangul_iconv_begin_piece(cd, head.data(), head.size(), output_begun);
    range_source source(file.fd, from, to);
    piece.text_goes_on = to < file.end;
    range_result r = convert_range(cd, source, from - file.start, sink, piece);
    if (source.cut_short()) r = only(range_result::file_changed);
    return r;
}

// Adds what one piece of the file (a chunk or the streamed rest) reported to the total of
// the pieces before it. Returns false when the piece ended the conversion.
bool add_piece(range_result &total, const range_result &piece, const file_span &file) {
    total.written += piece.written;
    if (total.omitted + total.omitted_without_counterpart == 0) total.first_omitted_offset = piece.first_omitted_offset;
    total.omitted += piece.omitted;
    total.omitted_without_counterpart += piece.omitted_without_counterpart;
    if (total.replaced + total.replaced_without_counterpart == 0) total.first_replaced_offset = piece.first_replaced_offset;
    total.replaced += piece.replaced;
    total.replaced_without_counterpart += piece.replaced_without_counterpart;
    total.substituted += piece.substituted;
    if (piece.what == range_result::converted) return true;
    total.what = piece.what;
    total.offset = piece.offset;
    total.code = piece.code;
    total.error_number = piece.error_number;
    total.message = piece.message;
    if (piece.what == range_result::invalid || piece.what == range_result::incomplete)
        total.bytes = file_bytes(file.fd, file.start + piece.offset, shown_bytes);  // may run into the next chunk
    return false;
}

// The workers of one conversion; however the conversion ends, they are stopped and joined.
class crew {
public:
    crew(std::mutex &mutex, std::condition_variable &work_ready, bool &stop)
        : mutex_(mutex), work_ready_(work_ready), stop_(stop) {}
    crew(const crew &) = delete;
    crew &operator=(const crew &) = delete;
    ~crew() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        work_ready_.notify_all();
        for (std::thread &t : threads_) t.join();
    }
    // Starts work(0), work(1) ... work(n - 1) on threads of their own, as many as the system
    // allows; returns how many run.
    template <class F> std::size_t start(std::size_t n, const F &work) {
        try {
            threads_.reserve(n);
            while (threads_.size() < n) threads_.emplace_back(work, threads_.size());
        } catch (const std::system_error &) {  // no more threads: go on with those started
        } catch (const std::bad_alloc &) {
        }
        return threads_.size();
    }

private:
    std::mutex &mutex_;
    std::condition_variable &work_ready_;
    bool &stop_;
    std::vector<std::thread> threads_;
};

// Converts the file in chunks, in parallel, as far as it goes. Returns false when a piece ended
// the conversion; otherwise true, with `rest` where the part left to convert as one stream
// begins (the file's end when none is left): where no chunk end was found, or where a worker
// lacked the memory for its chunk, or everywhere when no worker could start.
bool convert_chunks(const file_span &file, const std::string &head, const range_options &options,
                    const handle_opener &open, byte_sink &sink, const chunk_plan &plan, range_result &total,
                    std::uint64_t &rest) {
    rest = file.start;
    std::vector<chunk> chunks;  // chunk k lives in chunks[k % in_flight]
    try {
        chunks.resize(plan.in_flight);
    } catch (const std::bad_alloc &) {
        return true;
    }
    const cut_finder cuts(file.fd, file.start, file.end, *options.cuts, plan.cut_search_limit);
    std::mutex mutex;
    std::condition_variable work_ready, chunk_done;
    std::uint64_t next_start = file.start;  // where the next chunk to cut begins
    std::size_t cut_count = 0;              // chunks cut so far
    std::size_t chunks_written = 0;
    bool all_cut = false;                   // no chunk is left to cut
    std::uint64_t rest_start = file.end;    // where no end was found: the rest is streamed
    bool stop = false;

    // Converts a chunk as though the text's output had begun before it, which only the first
    // chunk to write anything gets wrong (see the writer below).
    const auto convert_chunk = [&](hangul_iconv_t cd, chunk &c, bool output_begun) {
        try {
            c.output.clear();
            c.output.reserve(plan.output_room);  // once: no chunk needs more
            buffer_sink into(c.output);
            return convert_piece(cd, file, head, c.start, c.end, output_begun, into, options);
        } catch (const std::bad_alloc &) {
            return only(range_result::out_of_memory);
        }
    };
    const auto worker = [&](hangul_iconv_t cd) {
        std::unique_lock lock(mutex);
        for (;;) {
            work_ready.wait(lock, [&] { return stop || all_cut || cut_count < chunks_written + plan.in_flight; });
            if (stop || all_cut) return;
            const std::uint64_t start = next_start;
            const std::optional<std::uint64_t> end = cuts.find(start, start + plan.chunk_size);
            if (!end) {
                all_cut = true;
                rest_start = start;
                chunk_done.notify_all();
                return;
            }
            chunk &c = chunks[cut_count++ % plan.in_flight];
            next_start = *end;
            all_cut = *end == file.end;
            c.start = start;
            c.end = *end;
            c.done = false;
            lock.unlock();
            c.result = convert_chunk(cd, c, c.start > file.start || options.output_begun);
            lock.lock();
            c.done = true;
            chunk_done.notify_all();
        }
    };
    // The handles are opened here, never in a worker: a failed open there would first touch
    // the library's per-thread message, and the C++ runtime aborts the process when it cannot
    // allocate the record that destroys it at the thread's end.
    std::vector<hangul::iconv_handle> handles;
    try {
        handles.reserve(plan.jobs);
        while (handles.size() < plan.jobs) {
            hangul::iconv_handle cd = open();
            if (!cd.valid()) break;
            handles.push_back(std::move(cd));
        }
    } catch (const std::bad_alloc &) {
    }
    crew workers(mutex, work_ready, stop);
    if (workers.start(handles.size(), [&](std::size_t i) { worker(handles[i].get()); }) == 0) return true;

    for (std::size_t k = 0;; ++k) {
        std::unique_lock lock(mutex);
        chunk_done.wait(lock, [&] { return k < cut_count ? chunks[k % plan.in_flight].done : all_cut; });
        if (k >= cut_count) {
            rest = rest_start;
            return true;
        }
        chunk &c = chunks[k % plan.in_flight];
        lock.unlock();

        // The first chunk to write anything begins the text's output, which a target with a
        // byte-order mark begins with one: converted again knowing that, if chunks before it
        // wrote nothing.
        if (c.start > file.start && !options.output_begun && total.written == 0 && !c.output.empty()) {
            hangul::iconv_handle cd = open();
            c.result = cd.valid() ? convert_chunk(cd.get(), c, false) : open_failure();
        }
        range_result piece = c.result;
        if (piece.what == range_result::out_of_memory) {
            rest = c.start;  // the workers are stopped and their buffers freed before it is streamed
            return true;
        }
        if (!sink.write(c.output.data(), c.output.size())) {
            piece.what = range_result::write_failed;
            piece.error_number = errno;
        }
        if (!add_piece(total, piece, file)) return false;

        lock.lock();
        chunks_written = k + 1;
        work_ready.notify_all();
    }
}

// Whether the file is still as it was planned: the same size, not written since.
bool unchanged(const file_span &file) {
    struct stat st {};
    return fstat(file.fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) == file.end &&
           st.st_mtim.tv_sec == file.modified.tv_sec && st.st_mtim.tv_nsec == file.modified.tv_nsec;
}

}  // namespace

std::optional<chunk_plan> plan_chunks(std::uint64_t size, std::size_t jobs, const std::string &to_code,
                                      const std::string &from_code) {
    chunk_plan plan;
    jobs = std::min(jobs, available_cores());
    if (jobs <= 1 || size < 2 * plan.chunk_size) return std::nullopt;
    plan.in_flight = std::min<std::size_t>(32, 2 * jobs);
    plan.jobs = std::min(jobs, plan.in_flight);
    // Halved until the chunks in flight fit the budget: 512 KiB for output at most twice its
    // input (and a mark), 256 KiB for UTF-32.
    const auto bound = [&](std::size_t n) {
        std::size_t room = SIZE_MAX;
        return hangul_iconv_output_bound(to_code.c_str(), from_code.c_str(), n, &room) == 0 ? room : SIZE_MAX;
    };
    while (plan.chunk_size > plan.cut_search_limit && bound(plan.chunk_size) > chunk_output_budget / plan.in_flight)
        plan.chunk_size /= 2;
    plan.output_room = bound(plan.chunk_size);
    if (plan.output_room > chunk_output_budget / plan.in_flight) return std::nullopt;
    return plan;
}

std::size_t available_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<std::size_t>(CPU_COUNT(&set));
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<std::size_t>(online) : 1;
}

range_result convert_file_in_chunks(const file_span &file, const range_options &options, const handle_opener &open,
                                    byte_sink &sink, const chunk_plan &plan) {
    range_result total;
    std::uint64_t rest = file.end;
    const std::string head = file_bytes(file.fd, file.start, head_size);
    if (convert_chunks(file, head, options, open, sink, plan, total, rest) && rest < file.end) {
        hangul::iconv_handle cd = open();
        const bool output_begun = options.output_begun || total.written > 0;
        add_piece(total,
                  cd.valid() ? convert_piece(cd.get(), file, head, rest, file.end, output_begun, sink, options)
                             : open_failure(),
                  file);
    }
    // What was read of a file that changed meanwhile may mix old text and new.
    if (total.what != range_result::write_failed && !unchanged(file)) total = only(range_result::file_changed);
    return total;
}

}  // namespace hangul_iconv_cli
