// The entry points of a plug-in of the GNU C library's conversion framework (<gconv.h>):
// gconv_init and gconv_end for each step object, gconv for every call of a conversion.
//
// The framework keeps one step object for each pair of names and shares it between every
// descriptor of that pair, on any thread, so all the step holds is read-only: the loaded module
// and its one handle, which a module only reads. What a descriptor needs lives in its step
// data, which the framework owns. The framework ends a step object when the last descriptor of
// its pair closes; the module and its handle stay until the bridge itself is unloaded, so the next
// open costs no loading (a program that opens a descriptor for every string would otherwise pay
// for a load each time).
//
// Both directions go through the framework's internal form (UCS-4 in the host's byte order), the
// one route that the C library's cache (iconvconfig), read by every program when GCONV_PATH is
// unset, keeps: decoding is declared to it and encoding from it. The decoding step calls the
// step after it itself, built in or loaded (next_step.hpp says how it finds a loaded one's
// function), and tells that step the same thing whatever the target; the framework tells only
// the steps from its internal form of //TRANSLIT, so the decoding step learns of it from them,
// and decoding to the internal form itself (WCHAR_T), a single step, never does. Encoding is
// the last step.

#include "conversions.hpp"
#include "module_file.hpp"
#include "next_step.hpp"

#include <gconv.h>

#include <pthread.h>

#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

using hangul_gconv::byte;
using hangul_gconv::direction;
using hangul_gconv::stop;
using hangul_runner::module_role;

// The module of one direction, loaded by file name from the module folder that lies at a fixed
// place relative to the bridge's own file, with one handle opened for the bridge's lifetime. The
// handle is shared by every conversion of the step, on any thread: a module only reads it.
struct bridge {
    direction dir;
    const char *module_name;
    pthread_once_t once;
    bool loaded;
    hangul_runner::module_step module;
    icv_close_fn *close;
};

bridge decoding{direction::decode, HANGUL_GCONV_DECODER, PTHREAD_ONCE_INIT, false, {nullptr, nullptr, module_role::decoder_big}, nullptr};
bridge encoding{direction::encode, HANGUL_GCONV_ENCODER, PTHREAD_ONCE_INIT, false, {nullptr, nullptr, module_role::encoder}, nullptr};

void load(bridge &b) {
    char folder[PATH_MAX];
    char path[PATH_MAX];
    if (!hangul_runner::own_folder(folder)) return;
    const int length = std::snprintf(path, sizeof path, "%s/%s/%s", folder, HANGUL_GCONV_MODULE_FOLDER, b.module_name);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof path) return;
    const hangul_runner::load_result r =
        hangul_runner::load_module(path, hangul_runner::bridge_descriptor_folder, b.module.role);
    if (r.library == nullptr) return;
    b.module.convert = r.entry.convert;
    b.module.handle = r.handle;
    b.close = r.entry.close;
    b.loaded = true;
}
void load_decoding() { load(decoding); }
void load_encoding() { load(encoding); }

// The bridge of one direction with its module loaded, or null when it cannot be loaded.
const bridge *loaded(direction dir) {
    bridge &b = dir == direction::decode ? decoding : encoding;
    pthread_once(&b.once, dir == direction::decode ? load_decoding : load_encoding);
    return b.loaded ? &b : nullptr;
}

// The framework unloads the bridge some time after its last descriptor closed, and the process
// runs this at exit too, when other threads may still be converting: the handles go, the
// modules stay mapped (a later load of the bridge loads them again, which costs a reference).
__attribute__((destructor)) void close_handles() {
    for (bridge *b : {&decoding, &encoding})
        if (b->loaded) b->close(b->module.handle);
}

constexpr const char *internal_name = "INTERNAL";

// The framework sets __GCONV_TRANSLIT only on the steps from its internal form, so a decoding
// step learns of //TRANSLIT from a later step of its descriptor; __GCONV_IGNORE_ERRORS is set
// on every step.
hangul_runner::policy policy_of(const __gconv_step_data *data) {
    hangul_runner::policy p;
    p.ignore = (data->__flags & __GCONV_IGNORE_ERRORS) != 0;
    for (const __gconv_step_data *d = data;; ++d) {
        if (d->__flags & __GCONV_TRANSLIT) {
            p.transliterate = true;
            break;
        }
        if (d->__flags & __GCONV_IS_LAST) break;
    }
    return p;
}

std::size_t smallest(std::size_t a, std::size_t b) { return a < b ? a : b; }

// A buffer of the heap for one call, or none (size 0, or no memory to be had).
struct heap_buffer {
    byte *const data;
    explicit heap_buffer(std::size_t size) : data(size == 0 ? nullptr : static_cast<byte *>(std::malloc(size))) {}
    heap_buffer(const heap_buffer &) = delete;
    heap_buffer &operator=(const heap_buffer &) = delete;
    ~heap_buffer() { std::free(data); }
};

// The end of this step's output for a round: no more characters than the room left in the
// last step's output holds at a byte each, the least that the steps after this one write for a
// character they take, so that a call with little room converts little more than it can use.
byte *round_end(const __gconv_step_data *data, byte *out) {
    const __gconv_step_data *last = data;
    while ((last->__flags & __GCONV_IS_LAST) == 0) ++last;
    const std::size_t characters = static_cast<std::size_t>(last->__outbufend - last->__outbuf);
    const std::size_t room = static_cast<std::size_t>(data->__outbufend - out);
    return characters < room / hangul_gconv::ucs4_bytes ? out + hangul_gconv::ucs4_bytes * characters : data->__outbufend;
}

int status_of(stop s) {
    switch (s) {
    case stop::none:
        return __GCONV_EMPTY_INPUT;
    case stop::output_full:
        return __GCONV_FULL_OUTPUT;
    case stop::invalid:
    case stop::no_counterpart:
        return __GCONV_ILLEGAL_INPUT;
    case stop::incomplete:
        return __GCONV_INCOMPLETE_INPUT;
    case stop::broken:
        break;
    }
    return __GCONV_ILLEGAL_DESCRIPTOR;
}

void count(size_t *irreversible, const hangul_gconv::tally &t) {
    if (irreversible != nullptr) *irreversible += t.irreversible;
}

// The entry points below under names of the bridge's own, so that their addresses are the ones
// the framework found in the bridge, whatever another library of the process exports.
extern "C" {
int own_gconv(__gconv_step *, __gconv_step_data *, const unsigned char **, const unsigned char *, unsigned char **,
              size_t *, int, int) __attribute__((alias("gconv"), visibility("hidden")));
int own_gconv_init(__gconv_step *) __attribute__((alias("gconv_init"), visibility("hidden")));
void own_gconv_end(__gconv_step *) __attribute__((alias("gconv_end"), visibility("hidden")));
}

// The function of the next step, which this step calls itself.
__gconv_fct next_function(const __gconv_step *step) {
    static constexpr hangul_gconv::own_functions own{own_gconv, own_gconv_init, own_gconv_end};
    return hangul_gconv::next_function(step, own);
}

// The pace of the descriptor's rounds (runner.hpp), kept in the step's state object, which a
// conversion without shift states leaves to its step; not in the framework's own uses
// (mbrtowc and its kin), whose state object is their caller's.
hangul_runner::pace pace_of(const __gconv_step_data *data) {
    if (data->__internal_use || data->__statep == nullptr) return {};
    const int units = data->__statep->__count;
    return {units > 0 && static_cast<std::size_t>(units) <= hangul_gconv::most_round_units ? static_cast<std::size_t>(units) : 0};
}

void keep_pace(__gconv_step_data *data, const hangul_runner::pace &pace) {
    if (data->__internal_use || data->__statep == nullptr) return;
    data->__statep->__count = pace.units <= hangul_gconv::most_round_units ? static_cast<int>(pace.units) : 0;
}

// One call of the framework. Converts rounds into this step's buffer, each as large as the
// buffer or the last step's room (round_end) allows, and hands each to the next step. When the
// next step takes only part of a round, the input cursor goes to the character whose output it
// did not take: counted from the round's start where each character of the round became one of
// the output, else by converting the round again from its start, at the pace it started with,
// into exactly the part taken (the conversion is deterministic and keeps no state).
int run(const bridge &b, __gconv_step *step, __gconv_step_data *data, const byte **inptrp,
        const byte *inend, byte **outbufstart, size_t *irreversible, int do_flush,
        int consume_incomplete) {
    const bool last = (data->__flags & __GCONV_IS_LAST) != 0;
    __gconv_step *const next = last ? nullptr : step + 1;
    const __gconv_fct next_fct = last ? nullptr : next_function(step);
    if (!last && next_fct == nullptr) return __GCONV_ILLEGAL_DESCRIPTOR;

    if (do_flush) {  // no shift state here; pass the flush or reset on
        keep_pace(data, {});
        if (last) return __GCONV_OK;
        return next_fct(next, data + 1, nullptr, nullptr, nullptr, irreversible, do_flush, consume_incomplete);
    }

    const hangul_runner::policy p = policy_of(data);
    byte *out = outbufstart != nullptr ? *outbufstart : data->__outbuf;
    // The step's own buffer is the framework's; the last step's and an error handler's are the caller's.
    const hangul_gconv::room room = outbufstart != nullptr || last ? hangul_gconv::room::callers : hangul_gconv::room::scratch;
    // Sized to the call, so that a short call costs little: on the stack while it is small, else
    // from the heap, or smaller on the stack where the heap has none to give.
    std::size_t buffer_size = hangul_gconv::round_buffer_size(
        b.dir, room, static_cast<std::size_t>(inend - *inptrp), static_cast<std::size_t>(data->__outbufend - out));
    const heap_buffer heap(buffer_size > hangul_gconv::most_stack_buffer ? buffer_size : 0);
    if (heap.data == nullptr) buffer_size = smallest(buffer_size, hangul_gconv::most_stack_buffer);
    byte *const buffer = heap.data != nullptr ? heap.data : static_cast<byte *>(__builtin_alloca(buffer_size));
    hangul_runner::pace pace = pace_of(data);
    const auto convert = [&](const byte *&in, byte *&to, byte *to_end, hangul_gconv::tally &t, hangul_runner::pace &rounds) {
        return hangul_gconv::convert(b.dir, room, b.module, p, buffer, buffer_size, in, inend, to, to_end, t, rounds);
    };
    bool skipped = false;
    int status;
    for (;;) {
        const byte *const round_in = *inptrp;
        byte *const round_out = out;
        hangul_runner::pace round_pace = pace;
        hangul_gconv::tally t;
        const stop s = convert(*inptrp, out, last ? data->__outbufend : round_end(data, out), t, pace);
        skipped |= t.skipped;
        status = status_of(s);

        if (outbufstart != nullptr || last) {
            count(irreversible, t);
            if (outbufstart != nullptr) {
                *outbufstart = out;
            } else {
                data->__outbuf = out;
            }
            break;
        }

        if (out > round_out) {
            const byte *taken = round_out;
            const int next_status =
                next_fct(next, data + 1, &taken, out, nullptr, irreversible, 0, consume_incomplete);
            // A next step that skipped something under //IGNORE takes all and says EILSEQ.
            const bool took_all = taken == out;
            if (next_status != __GCONV_EMPTY_INPUT && !(took_all && next_status == __GCONV_ILLEGAL_INPUT)) {
                if (!took_all && t.irreversible == 0) {
                    *inptrp = hangul_gconv::decoded_input_end(round_in, static_cast<std::size_t>(taken - round_out));
                } else if (!took_all) {
                    *inptrp = round_in;
                    out = round_out;
                    t = {};
                    convert(*inptrp, out, const_cast<byte *>(taken), t, round_pace);
                }
                count(irreversible, t);
                status = next_status;
                break;
            }
            skipped |= next_status == __GCONV_ILLEGAL_INPUT;
        }
        count(irreversible, t);
        if (s != stop::output_full || out == round_out) break;
        out = data->__outbuf;
    }
    keep_pace(data, pace);
    ++data->__invocation_counter;
    // The framework's convention under //IGNORE: a call that skipped something ends with
    // EILSEQ once all its input is taken.
    if (status == __GCONV_EMPTY_INPUT && skipped) status = __GCONV_ILLEGAL_INPUT;
    return status;
}

// The refusal of a step object. The framework's iconv(1) reads errno after a failed open and
// tells a conversion it does not support by EINVAL, as iconv_open(3) reports it.
int refuse() {
    errno = EINVAL;
    return __GCONV_NOCONV;
}

}  // namespace

extern "C" {

// Sets up a step object for one of the two declared pairs, with the module that serves it
// (loaded by the first step object of that direction).
__attribute__((visibility("default"))) int gconv_init(__gconv_step *step) {
    direction dir;
    if (std::strcmp(step->__from_name, internal_name) == 0) {
        dir = direction::encode;
    } else if (std::strcmp(step->__to_name, internal_name) == 0) {
        dir = direction::decode;
    } else {
        return refuse();
    }
    const bridge *b = loaded(dir);
    if (b == nullptr) return refuse();
    if (dir == direction::decode) {
        step->__min_needed_from = 1;
        step->__max_needed_from = 2;
        step->__min_needed_to = 4;
        step->__max_needed_to = 4;
    } else {
        step->__min_needed_from = 4;
        step->__max_needed_from = 4;
        step->__min_needed_to = 1;
        step->__max_needed_to = 2;
    }
    step->__stateful = 0;
    step->__data = const_cast<bridge *>(b);
    return __GCONV_OK;
}

__attribute__((visibility("default"))) void gconv_end(__gconv_step *step) { step->__data = nullptr; }

__attribute__((visibility("default"))) int gconv(__gconv_step *step, __gconv_step_data *data,
                                                 const unsigned char **inptrp, const unsigned char *inend,
                                                 unsigned char **outbufstart, size_t *irreversible, int do_flush,
                                                 int consume_incomplete) {
    // The module as loaded, through its pthread_once again: a thread that got the step object
    // from the framework's cache, under a lock of the framework's own, learns of the load from the
    // bridge itself (an acquiring load once the module is loaded).
    const bridge *b = loaded(static_cast<const bridge *>(step->__data)->dir);
    if (b == nullptr) return __GCONV_ILLEGAL_DESCRIPTOR;
    return run(*b, step, data, inptrp, inend, outbufstart, irreversible, do_flush, consume_incomplete);
}

}
