#include "parallel.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

namespace hangul_iconv_cli {

namespace {

// What hangul_iconv_begin_piece reads of a text's first bytes, for its byte-order mark.
constexpr std::size_t head_size = 4;

ssize_t read_retrying(int fd, char *data, std::size_t size) {
    ssize_t n = 0;
    do n = ::read(fd, data, size);
    while (n < 0 && errno == EINTR);
    return n;
}

ssize_t pread_retrying(int fd, char *data, std::size_t size, std::uint64_t offset) {
    ssize_t n = 0;
    do n = pread(fd, data, size, static_cast<off_t>(offset));
    while (n < 0 && errno == EINTR);
    return n;
}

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

// Delivers the bytes of a buffer, then (with a descriptor) what the descriptor reads.
class buffered_source final : public byte_source {
public:
    buffered_source(const char *data, std::size_t size, int fd = -1) : data_(data), left_(size), fd_(fd) {}
    ssize_t read(char *out, std::size_t size) override {
        if (left_ == 0) return fd_ < 0 ? 0 : ::read(fd_, out, size);
        const std::size_t n = std::min(size, left_);
        std::memcpy(out, data_, n);
        data_ += n;
        left_ -= n;
        return static_cast<ssize_t>(n);
    }

private:
    const char *data_;
    std::size_t left_;
    int fd_;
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
    const ssize_t got = pread_retrying(fd, bytes.data(), n, offset);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

// The last place in (from, to] of text[0, size) that the rule allows, or 0; text[0] lies
// `offset` bytes past the text's start.
std::size_t last_place(cut_rule rule, const char *text, std::size_t size, std::size_t from, std::size_t to,
                       std::uint64_t offset) {
    const std::size_t place = hangul_iconv_last_cut(rule.library_value, text + from, size - from, to - from, offset + from);
    return place != 0 && place != HANGUL_ICONV_FAILED_SIZE ? from + place : 0;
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
            const ssize_t n = pread_retrying(fd_, window, static_cast<std::size_t>(to - from), from);
            if (n <= 0) return std::nullopt;
            const auto got = static_cast<std::size_t>(n);
            const auto at = static_cast<std::size_t>(std::min<std::uint64_t>(top - from, got));
            if (const std::size_t place = last_place(rule_, window, got, 0, at, from - origin_)) return from + place;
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

// One chunk of a text. Offsets count from the text's start.
struct chunk {
    std::uint64_t start = 0, end = 0;
    bool ends_text = false;    // nothing follows it
    std::vector<char> input;   // a stream's chunk: its bytes [start, end), from input[0]
    std::vector<char> output;
    range_result result;
    bool done = false;
};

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

// A text converted in chunks: where its chunks end, how their bytes are converted, and how
// what is left once the chunks stop is converted as one stream.
class chunked_text {
public:
    enum class cut_outcome {
        chunk,        // the chunk was cut
        end,          // nothing is left
        rest,         // no place to cut came within a chunk: the rest is one stream
        read_failed,  // reading failed (read_error says why) past the chunks cut before
    };
    virtual ~chunked_text() = default;
    // Cuts the chunk that begins at `start` into c: its end and, from a stream, its bytes. Called
    // by one thread at a time, and again only after a chunk was cut.
    virtual cut_outcome cut(chunk &c, std::uint64_t start) = 0;
    virtual int read_error() const { return 0; }
    // The text's first bytes, once its first chunk is cut.
    virtual std::string head(const chunk &first) const = 0;
    // Converts c with cd, made ready for it, into sink.
    virtual range_result convert(hangul_iconv_t cd, const chunk &c, byte_sink &sink, const range_options &o) = 0;
    // Takes back a chunk that was cut and not written, the last first, once no chunk is cut:
    // the rest of the text begins with it again.
    virtual void give_back(const chunk &) {}
    // Converts the text from `from` to its end as one stream: from where the chunks given
    // back begin, or from where cutting stopped.
    virtual range_result convert_rest(hangul_iconv_t cd, std::uint64_t from, byte_sink &sink,
                                      const range_options &o) = 0;
    // Up to n bytes of the text from offset, for a message, once no chunk is cut: the offset
    // lies where the chunks given back begin, or in a chunk not given back of a file.
    virtual std::string bytes_at(std::uint64_t offset, std::size_t n) = 0;
    // Makes a cut that waits for input return soon, once the conversion stops.
    virtual void interrupt() {}
};

// A regular file, whose chunks end at the last place before each aim.
class file_text final : public chunked_text {
public:
    file_text(const file_span &file, cut_rule rule, const chunk_plan &plan)
        : file_(file), cuts_(file.fd, file.start, file.end, rule, plan.cut_search_limit), chunk_size_(plan.chunk_size) {}

    cut_outcome cut(chunk &c, std::uint64_t start) override {
        const std::uint64_t from = file_.start + start;
        if (from >= file_.end) return cut_outcome::end;
        const std::optional<std::uint64_t> end = cuts_.find(from, from + chunk_size_);
        if (!end) return cut_outcome::rest;
        c.start = start;
        c.end = *end - file_.start;
        c.ends_text = *end == file_.end;
        return cut_outcome::chunk;
    }
    std::string head(const chunk &) const override { return file_bytes(file_.fd, file_.start, head_size); }
    range_result convert(hangul_iconv_t cd, const chunk &c, byte_sink &sink, const range_options &o) override {
        range_options piece = o;
        piece.text_goes_on = !c.ends_text;
        return convert_between(cd, c.start, c.end, sink, piece);
    }
    range_result convert_rest(hangul_iconv_t cd, std::uint64_t from, byte_sink &sink, const range_options &o) override {
        return convert_between(cd, from, file_.end - file_.start, sink, o);
    }
    std::string bytes_at(std::uint64_t offset, std::size_t n) override {
        return file_bytes(file_.fd, file_.start + offset, n);
    }

private:
    range_result convert_between(hangul_iconv_t cd, std::uint64_t from, std::uint64_t to, byte_sink &sink,
                                 const range_options &o) {
        range_source source(file_.fd, file_.start + from, file_.start + to);
        range_result r = convert_range(cd, source, from, sink, o);
        if (source.cut_short()) r = only(range_result::file_changed);
        return r;
    }

    const file_span &file_;
    cut_finder cuts_;
    std::size_t chunk_size_;
};

std::int64_t now_ms() {
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A stream read ahead: a chunk takes what is read until it is full, the stream ends, or the
// input pauses, and ends at the last place it holds; what follows waits for the next chunk.
class stream_text final : public chunked_text {
public:
    // Check ready() before use.
    stream_text(int fd, cut_rule rule, const chunk_plan &plan) : fd_(fd), rule_(rule), plan_(plan) {
        if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
        fcntl(fd_, F_SETPIPE_SZ, 1 << 20);  // fewer, larger reads
    }
    ~stream_text() override {
        for (const int fd : wake_)
            if (fd >= 0) close(fd);
    }
    stream_text(const stream_text &) = delete;
    stream_text &operator=(const stream_text &) = delete;
    bool ready() const { return wake_[0] >= 0; }

    cut_outcome cut(chunk &c, std::uint64_t start) override {
        // After a failed read, what was read before it is converted as one stream, which
        // reads again and reports the failure, as one stream from the start would.
        if (error_ != 0) return pending_.empty() ? cut_outcome::read_failed : cut_outcome::rest;
        if (at_end_ && pending_.empty()) return cut_outcome::end;
        try {
            c.input.resize(plan_.chunk_size);
        } catch (const std::bad_alloc &) {
            return cut_outcome::rest;  // the memory is short: the rest as one stream
        }
        std::size_t size = pending_.size();
        if (size > 0) std::memcpy(c.input.data(), pending_.data(), size);
        pending_.clear();
        // Places up to `judged` are judged with every byte their rule reads; `place` is the last.
        std::size_t judged = 0, place = last_place(rule_, c.input.data(), size, 0, size, start);
        std::int64_t placed_at = place != 0 ? now_ms() : 0;
        // Each read but the first follows one that left the chunk short: the input had no more
        // at that moment. With a place to cut, the chunk waits for more only so long.
        while (size < c.input.size() && !at_end_ && error_ == 0) {
            const input_state state = wait_for_input(place == 0 ? -1 : quiet_wait(placed_at));
            if (state == input_state::stopping) {
                pending_.assign(c.input.data(), c.input.data() + size);
                pending_start_ = start;
                return cut_outcome::end;
            }
            if (state == input_state::quiet) break;
            const ssize_t n = read_retrying(fd_, c.input.data() + size, c.input.size() - size);
            if (n <= 0) {
                if (n == 0) at_end_ = true;
                else error_ = errno;
                break;
            }
            const std::size_t from = judged > 4 ? judged - 4 : 0;  // places whose bytes were not all there
            size += static_cast<std::size_t>(n);
            if (const std::size_t p = last_place(rule_, c.input.data(), size, from, size, start); p > place) {
                if (place == 0) placed_at = now_ms();
                place = p;
            }
            judged = size;
        }
        const std::size_t end = at_end_ ? size : place;
        pending_.assign(c.input.data() + end, c.input.data() + size);
        pending_start_ = start + end;
        if (end == 0) {  // full or failed without a place to cut, or nothing more
            if (size > 0) return cut_outcome::rest;
            return error_ != 0 ? cut_outcome::read_failed : cut_outcome::end;
        }
        c.start = start;
        c.end = start + end;
        c.ends_text = at_end_ && pending_.empty();
        return cut_outcome::chunk;
    }
    int read_error() const override { return error_; }
    std::string head(const chunk &first) const override {
        return {first.input.data(), std::min<std::size_t>(head_size, first.end - first.start)};
    }
    range_result convert(hangul_iconv_t cd, const chunk &c, byte_sink &sink, const range_options &o) override {
        range_options piece = o;
        piece.text_goes_on = !c.ends_text;
        buffered_source source(c.input.data(), c.end - c.start);
        return convert_range(cd, source, c.start, sink, piece);
    }
    void give_back(const chunk &c) override {
        pending_.insert(pending_.begin(), c.input.data(), c.input.data() + (c.end - c.start));
        pending_start_ = c.start;
    }
    range_result convert_rest(hangul_iconv_t cd, std::uint64_t from, byte_sink &sink, const range_options &o) override {
        if (error_ != 0 && pending_.empty()) {
            range_result r = only(range_result::read_failed);
            r.error_number = error_;
            return r;
        }
        buffered_source source(pending_.data(), pending_.size(), at_end_ ? -1 : fd_);
        return convert_range(cd, source, from, sink, o);
    }
    std::string bytes_at(std::uint64_t offset, std::size_t n) override {
        const std::size_t skip = std::min<std::uint64_t>(offset - pending_start_, pending_.size());
        std::string bytes(pending_.data() + skip, std::min(n, pending_.size() - skip));
        while (bytes.size() < n && !at_end_ && error_ == 0) {
            char more[shown_bytes];
            const ssize_t got = read_retrying(fd_, more, std::min(sizeof more, n - bytes.size()));
            if (got <= 0) break;
            bytes.append(more, static_cast<std::size_t>(got));
        }
        return bytes;
    }
    void interrupt() override {
        const char wake = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], &wake, 1);
    }

private:
    enum class input_state { ready, quiet, stopping };

    // The wait for more input before a chunk that holds a place is cut: the quiet time, or
    // less once its place has waited nearly the longest.
    int quiet_wait(std::int64_t placed_at) const {
        const std::int64_t left = plan_.longest_wait_ms - (now_ms() - placed_at);
        return static_cast<int>(std::clamp<std::int64_t>(left, 0, plan_.quiet_ms));
    }

    // Waits up to timeout_ms (-1: as long as it takes) for input, or for the conversion to stop.
    input_state wait_for_input(int timeout_ms) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        for (;;) {
            const int n = poll(fds, 2, timeout_ms);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return input_state::ready;  // the read says what is wrong
            if (fds[1].revents != 0) return input_state::stopping;
            return n == 0 ? input_state::quiet : input_state::ready;
        }
    }

    int fd_;
    cut_rule rule_;
    const chunk_plan &plan_;
    int wake_[2] = {-1, -1};
    std::vector<char> pending_;  // read, and not in a chunk: the start of the next
    std::uint64_t pending_start_ = 0;    bool at_end_ = false;
    int error_ = 0;
};

// Adds what one piece of the text (a chunk or the streamed rest) reported to the total of
// the pieces before it. Returns false when the piece ended the conversion.
bool add_piece(range_result &total, const range_result &piece) {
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
    total.bytes = piece.bytes;
    return false;
}

// The workers of one conversion; however the conversion ends, they are stopped and joined.
class crew {
public:
    crew(std::mutex &mutex, std::condition_variable &wake, bool &stop, chunked_text &text)
        : mutex_(mutex), wake_(wake), stop_(stop), text_(text) {}
    crew(const crew &) = delete;
    crew &operator=(const crew &) = delete;
    ~crew() { finish(); }
    // Stops the threads and waits for them to end.
    void finish() {
        if (threads_.empty()) return;
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        text_.interrupt();
        wake_.notify_all();
        for (std::thread &t : threads_) t.join();
        threads_.clear();
    }
    // Starts work(0), work(1) ... work(n - 1) on threads of their own, as many as the system
    // allows; returns how many of them run.
    template <class F> std::size_t start(std::size_t n, const F &work) {
        const std::size_t before = threads_.size();
        try {
            threads_.reserve(before + n);
            for (std::size_t i = 0; i < n; ++i) threads_.emplace_back(work, i);
        } catch (const std::system_error &) {  // no more threads: go on with those started
        } catch (const std::bad_alloc &) {
        }
        return threads_.size() - before;
    }

private:
    std::mutex &mutex_;
    std::condition_variable &wake_;
    bool &stop_;
    chunked_text &text_;
    std::vector<std::thread> threads_;
};

// Prepares cd for a piece that begins at `from`: reset where the piece begins a text (at its
// start, when the input begins one), and otherwise prepared for the middle of the text that
// begins with head, whose output has begun or not. Returns the options to convert it with.
range_options prepare_piece(hangul_iconv_t cd, const std::string &head, std::uint64_t from, bool output_begun,
                            const range_options &options) {
    range_options piece = options;
    piece.fresh_handle = options.fresh_handle && from == 0;
    if (piece.fresh_handle) hangul_iconv(cd, nullptr, nullptr, nullptr, nullptr);
    else hangul_iconv_begin_piece(cd, head.data(), head.size(), output_begun);
    return piece;
}

// Converts a text in chunks, in parallel: a thread cuts them (and reads a stream's) ahead of
// the workers, by as many as may be in flight, and this thread writes each in turn. Where
// no place to cut was found, or a worker lacked the memory for its chunk, or no thread could
// start, the rest is converted as one stream once everything before it is written.
range_result convert_in_chunks(chunked_text &text, const range_options &options, const handle_opener &open,
                               byte_sink &sink, const chunk_plan &plan) {
    range_result total;
    std::vector<chunk> chunks;  // chunk k lives in chunks[k % in_flight]
    try {
        chunks.resize(plan.in_flight);
    } catch (const std::bad_alloc &) {
        hangul::iconv_handle cd = open();
        if (!cd.valid()) return open_failure();
        return text.convert_rest(cd.get(), 0, sink, prepare_piece(cd.get(), "", 0, options.output_begun, options));
    }
    const auto slot = [&](std::size_t k) -> chunk & { return chunks[k % plan.in_flight]; };
    // The first chunk is cut before any thread starts: a text that it holds whole, or that has
    // no place to cut in it, is converted as one stream, with no thread at all.
    chunked_text::cut_outcome outcome = text.cut(chunks[0], 0);
    const std::string head = outcome == chunked_text::cut_outcome::chunk ? text.head(chunks[0]) : "";
    std::size_t cut_count = outcome == chunked_text::cut_outcome::chunk ? 1 : 0;
    std::uint64_t next_start = cut_count ? chunks[0].end : 0;  // where the next chunk to cut begins
    bool all_cut = cut_count == 0 || chunks[0].ends_text;      // no chunk is left to cut
    std::optional<std::uint64_t> rest;      // where the rest, converted as one stream, begins
    std::optional<std::size_t> stopped_at;  // the chunk whose bytes a message shows
    if (all_cut) {
        if (outcome == chunked_text::cut_outcome::rest) rest = 0;
        if (cut_count == 1) rest = 0, text.give_back(chunks[0]);
    } else {
        std::mutex mutex;
        std::condition_variable wake;  // a chunk to cut, to convert or to write; or the end
        std::size_t taken = 0;          // chunks taken by a worker
        std::size_t chunks_written = 0;
        bool stop = false;

        // Converts a chunk as though the text's output had begun before it, which only the
        // first chunk to write anything may get wrong (see below).
        const auto convert_chunk = [&](hangul_iconv_t cd, chunk &c, bool output_begun) {
            try {
                c.output.clear();
                c.output.reserve(plan.output_room);  // once: no chunk needs more
                buffer_sink into(c.output);
                return text.convert(cd, c, into, prepare_piece(cd, head, c.start, output_begun, options));
            } catch (const std::bad_alloc &) {
                return only(range_result::out_of_memory);
            }
        };
        const auto cutter = [&](std::size_t) {
            std::unique_lock lock(mutex);
            while (!all_cut) {
                wake.wait(lock, [&] { return stop || cut_count < chunks_written + plan.in_flight; });
                if (stop) return;
                chunk &c = slot(cut_count);
                const std::uint64_t start = next_start;
                lock.unlock();
                const chunked_text::cut_outcome cut = text.cut(c, start);
                lock.lock();
                outcome = cut;
                if (outcome == chunked_text::cut_outcome::chunk) {
                    c.done = false;
                    next_start = c.end;
                    ++cut_count;
                }
                all_cut = outcome != chunked_text::cut_outcome::chunk || c.ends_text;
                wake.notify_all();
            }
        };
        const auto worker = [&](hangul_iconv_t cd) {
            std::unique_lock lock(mutex);
            for (;;) {
                wake.wait(lock, [&] { return stop || taken < cut_count || all_cut; });
                if (stop || taken == cut_count) return;
                chunk &c = slot(taken++);
                lock.unlock();
                c.result = convert_chunk(cd, c, c.start > 0 || options.output_begun);
                lock.lock();
                c.done = true;
                wake.notify_all();
            }
        };
        // The handles are opened here, never in a worker: a failed open there would first
        // touch the library's per-thread message, and the C++ runtime aborts the process when
        // it cannot allocate the record that destroys it at the thread's end.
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
        crew threads(mutex, wake, stop, text);
        const bool running = !handles.empty() && threads.start(1, cutter) == 1 &&
                             threads.start(handles.size(), [&](std::size_t i) { worker(handles[i].get()); }) > 0;
        // Each turn writes every chunk converted in order by then, in one call of the sink.
        std::vector<std::span<const char>> outputs;
        std::vector<range_result> pieces;
        for (std::size_t k = 0; running;) {
            std::unique_lock lock(mutex);
            wake.wait(lock, [&] { return k < cut_count ? slot(k).done : all_cut; });
            if (k >= cut_count) {
                if (outcome == chunked_text::cut_outcome::rest) rest = next_start;
                break;
            }
            std::size_t ready = k + 1;
            while (ready < cut_count && slot(ready).done) ++ready;
            lock.unlock();

            outputs.clear();
            pieces.clear();
            std::uint64_t written_before = total.written;
            bool ends = false;
            for (std::size_t j = k; j < ready && !ends; ++j) {
                chunk &c = slot(j);
                // The first chunk to write anything begins the text's output, which a target
                // with a byte-order mark begins with one: converted again knowing that, if
                // chunks before it wrote nothing.
                if (c.start > 0 && !options.output_begun && written_before == 0 && !c.output.empty()) {
                    hangul::iconv_handle cd = open();
                    c.result = cd.valid() ? convert_chunk(cd.get(), c, false) : open_failure();
                }
                range_result piece = c.result;
                if (piece.what == range_result::out_of_memory) {
                    rest = c.start;  // the workers are stopped and their buffers freed before it is streamed
                    break;
                }
                outputs.emplace_back(c.output.data(), c.output.size());
                written_before += c.output.size();
                ends = piece.what != range_result::converted;
                pieces.push_back(piece);
            }
            if (!sink.write_pieces(outputs)) {
                range_result failed = only(range_result::write_failed);
                failed.error_number = errno;
                add_piece(total, failed);
                break;
            }
            for (const range_result &piece : pieces) {
                if (!add_piece(total, piece)) {
                    if (piece.what == range_result::invalid || piece.what == range_result::incomplete) stopped_at = k;
                    break;
                }
                ++k;
            }
            lock.lock();
            chunks_written = k;
            wake.notify_all();
            if (stopped_at || rest || ends) break;
        }
        if (!running) rest = 0;
        // The threads stop here; what was cut and not written goes back to the text.
        threads.finish();
        const std::size_t kept = rest ? chunks_written : stopped_at.value_or(cut_count);
        for (std::size_t k = cut_count; k > kept; --k) text.give_back(slot(k - 1));
    }
    if (stopped_at) total.bytes = text.bytes_at(total.offset, shown_bytes);  // may run into the next chunk
    if (rest && total.what == range_result::converted) {
        hangul::iconv_handle cd = open();
        const bool output_begun = options.output_begun || total.written > 0;
        add_piece(total, cd.valid() ? text.convert_rest(cd.get(), *rest, sink,
                                                        prepare_piece(cd.get(), head, *rest, output_begun, options))
                                    : open_failure());
    } else if (outcome == chunked_text::cut_outcome::read_failed && total.what == range_result::converted) {
        total.what = range_result::read_failed;
        total.error_number = text.read_error();
    }
    return total;
}

// Whether the file is still as it was planned: the same size, not written since.
bool unchanged(const file_span &file) {
    struct stat st {};
    return fstat(file.fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) == file.end &&
           st.st_mtim.tv_sec == file.modified.tv_sec && st.st_mtim.tv_nsec == file.modified.tv_nsec;
}

}  // namespace

std::optional<chunk_plan> plan_chunks(std::optional<std::uint64_t> size, std::size_t jobs,
                                      const std::string &to_code, const std::string &from_code) {
    chunk_plan plan;
    jobs = std::min(jobs, available_cores());
    if (jobs <= 1 || (size && *size < 2 * plan.chunk_size)) return std::nullopt;
    plan.in_flight = std::min<std::size_t>(32, 2 * jobs);
    plan.jobs = std::min(jobs, plan.in_flight);
    // Halved until the chunks in flight fit the budget: 512 KiB where output is at most twice
    // its input (and a mark) and a file's input is not held, 256 KiB for UTF-32.
    const auto held = [&](std::size_t n) {
        std::size_t room = SIZE_MAX;
        if (hangul_iconv_output_bound(to_code.c_str(), from_code.c_str(), n, &room) != 0) return SIZE_MAX;
        return size ? room : room + n;
    };
    while (plan.chunk_size > plan.cut_search_limit && held(plan.chunk_size) > chunk_memory_budget / plan.in_flight)
        plan.chunk_size /= 2;
    if (held(plan.chunk_size) > chunk_memory_budget / plan.in_flight) return std::nullopt;
    hangul_iconv_output_bound(to_code.c_str(), from_code.c_str(), plan.chunk_size, &plan.output_room);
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
    file_text text(file, *options.cuts, plan);
    range_result total = convert_in_chunks(text, options, open, sink, plan);
    // What was read of a file that changed meanwhile may mix old text and new.
    if (total.what != range_result::write_failed && !unchanged(file)) total = only(range_result::file_changed);
    return total;
}

std::optional<range_result> convert_stream_in_chunks(int fd, const range_options &options, const handle_opener &open,
                                                     byte_sink &sink, const chunk_plan &plan) {
    stream_text text(fd, *options.cuts, plan);
    if (!text.ready()) return std::nullopt;
    return convert_in_chunks(text, options, open, sink, plan);
}

}  // namespace hangul_iconv_cli
