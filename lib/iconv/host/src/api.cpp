// The public C API: opens a route by name and hands its conversions to the handle's conversion.
#include "hangul_iconv.h"

#include "conversion.hpp"
#include "registry.hpp"
#include "handles.hpp"
#include "module_loader.hpp"
#include "pieces.hpp"
#include "routes.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

using namespace hangul_iconv_host;
using hangul_runner::encoding_request;
using hangul_runner::split_suffixes;

// The converter calls into the module with the module's state, so it is reset before close_module
// wherever both go. It is optional because it can be built only once the module has loaded, and it
// is emplaced because a conversion stores its own address and must not move.
struct hangul_iconv_host::held_conversion {
    loaded_module module;
    std::optional<conversion> converter;
};

namespace {

// A plain array, not a std::string: a thread_local with a destructor makes the C++ runtime
// allocate on the thread's first use, and glibc aborts when that allocation fails, so a failed
// open under memory pressure would end the caller's process.
thread_local char last_open_error[1024];

// Truncates instead of failing, and always terminates. A message of 1023 bytes fits whole; from
// 1024 on, the first 1020 bytes, the three dots and the terminator fill the 1024 bytes exactly.
void set_last_error(std::string_view message) noexcept {
    constexpr std::string_view cut = "...";
    std::size_t n = message.size();
    if (n >= sizeof last_open_error) n = sizeof last_open_error - 1 - cut.size();
    std::memcpy(last_open_error, message.data(), n);
    if (n < message.size()) {
        std::memcpy(last_open_error + n, cut.data(), cut.size());
        n += cut.size();
    }
    last_open_error[n] = '\0';
}

hangul_iconv_t fail_open(int error_number, std::string message) {
    set_last_error(message);
    errno = error_number;
    return HANGUL_ICONV_FAILED_HANDLE;
}

std::string quoted(const char *name) { return std::string("\"") + (name != nullptr ? name : "") + "\""; }

// Reports running out of memory without allocating.
hangul_iconv_t fail_open_out_of_memory() noexcept {
    set_last_error("out of memory");
    errno = ENOMEM;
    return HANGUL_ICONV_FAILED_HANDLE;
}

// The work of hangul_iconv_open. Building a message or a path may throw std::bad_alloc; nothing
// is loaded or held at a point where it can.
hangul_iconv_t open_conversion(const char *tocode, const char *fromcode) {
    // The source name's suffixes mean nothing and are ignored, as the C library ignores them.
    const encoding_request from_request = split_suffixes(fromcode != nullptr ? fromcode : "");
    const encoding_request to_request = split_suffixes(tocode != nullptr ? tocode : "");
    // Both lookups use the bare name, while the messages below quote the caller's spelling with
    // its suffixes. When both names are unknown, the source is the one reported.
    const auto from = find_encoding(from_request.name);
    const auto to = find_encoding(to_request.name);
    const auto pair = [&] { return "conversion from " + quoted(fromcode) + " to " + quoted(tocode); };
    if (!from) return fail_open(EINVAL, pair() + " is not supported: unknown encoding " + quoted(fromcode));
    if (!to) return fail_open(EINVAL, pair() + " is not supported: unknown encoding " + quoted(tocode));
    const route *r = find_route(*from, *to);
    if (r == nullptr) return fail_open(EINVAL, pair() + " is not supported");

    // Default-initialised: every member has its initialiser, and value-initialisation would
    // clear the whole pivot on every open.
    auto cd = std::make_unique_for_overwrite<held_conversion>();
    open_failure failure;
    if (!open_module(r->module.file, r->module.role, cd->module, failure))
        return fail_open(failure.error_number, std::move(failure.message));
    cd->converter.emplace(*r, to_request.suffixes,
                          hangul_runner::module_step{cd->module.convert, cd->module.state, r->module.role});
    // The module is loaded by now, so a failure here has to undo the steps in reverse: first the
    // converter, which refers to the module's state, then the module. The unique_ptr frees the
    // object itself.
    const hangul_iconv_t handle = give_handle(cd.get());
    if (handle == nullptr) {
        cd->converter.reset();
        close_module(cd->module);
        return fail_open_out_of_memory();
    }
    cd.release();
    // A success clears the thread's message, so that text left by an earlier failure is not taken
    // for this open's.
    last_open_error[0] = '\0';
    return handle;
}

size_t fail(int error_number) {
    errno = error_number;
    return HANGUL_ICONV_FAILED_SIZE;
}

int fail_int(int error_number) {
    errno = error_number;
    return -1;
}

const char *fail_null(int error_number) {
    errno = error_number;
    return nullptr;
}

// The encoding that a name as hangul_iconv_open takes it selects, its suffixes ignored.
std::optional<encoding> encoding_named(const char *name) {
    return name != nullptr ? find_encoding(split_suffixes(name).name) : std::nullopt;
}

// The supported pair that two names select, suffixes aside, or nullopt.
struct named_pair {
    encoding from, to;
};
// Needs a route as well as two known names, so the queries built on it accept just the pairs that
// hangul_iconv_open finds a route for, without loading a module.
std::optional<named_pair> pair_named(const char *tocode, const char *fromcode) {
    const std::optional<encoding> from = encoding_named(fromcode);
    const std::optional<encoding> to = encoding_named(tocode);
    if (!from || !to || find_route(*from, *to) == nullptr) return std::nullopt;
    return named_pair{*from, *to};
}

// hangul_iconv_unconvertible returns a character_kind cast to int, so the enumerators must keep
// the values of the public constants.
static_assert(static_cast<int>(character_kind::invalid) == HANGUL_ICONV_INVALID &&
              static_cast<int>(character_kind::no_counterpart) == HANGUL_ICONV_NO_COUNTERPART &&
              static_cast<int>(character_kind::convertible) == HANGUL_ICONV_CONVERTIBLE &&
              static_cast<int>(character_kind::incomplete) == HANGUL_ICONV_INCOMPLETE);

}  // namespace

extern "C" {

// std::bad_alloc must not pass into C callers, which cannot catch it.
hangul_iconv_t hangul_iconv_open(const char *tocode, const char *fromcode) {
    try {
        return open_conversion(tocode, fromcode);
    } catch (const std::bad_alloc &) {
        return fail_open_out_of_memory();
    }
}

// Checks the handle alone; the conversion checks the pointers itself, and takes a null inbuf or
// *inbuf as a reset to the start of a text, which returns 0.
size_t hangul_iconv(hangul_iconv_t handle, char **inbuf, size_t *inbytesleft, char **outbuf, size_t *outbytesleft) {
    held_conversion *const cd = held_by_open_handle(handle);
    if (cd == nullptr) return fail(EBADF);
    return cd->converter->convert(inbuf, inbytesleft, outbuf, outbytesleft);
}

size_t hangul_iconv_skip_invalid(hangul_iconv_t handle, char **inbuf, size_t *inbytesleft) {
    const held_conversion *const cd = held_by_open_handle(handle);
    if (cd == nullptr) return fail(EBADF);
    if (inbuf == nullptr || *inbuf == nullptr || inbytesleft == nullptr || unusable_buffer(*inbuf, *inbytesleft))
        return fail(EFAULT);
    if (*inbytesleft == 0) return 0;
    // Whatever the character's kind, its length is passed, and that is at least 1 here, so
    // repeated calls reach the end. In UTF-8 input, E2 82 at the very end is incomplete and both
    // bytes are passed; E2 41 is invalid and only E2 is passed, since 41 begins a character.
    const size_t n = cd->converter->describe(reinterpret_cast<const byte *>(*inbuf), *inbytesleft).length;
    *inbuf += n;
    *inbytesleft -= n;
    return n;
}

// Leaves the count of hangul_iconv_substitutions as it is. With E2BIG nothing is written and the
// cursors stay put; a marked Unicode form still at its start needs room for the mark too.
size_t hangul_iconv_write_substitute(hangul_iconv_t handle, char **outbuf, size_t *outbytesleft) {
    held_conversion *const cd = held_by_open_handle(handle);
    if (cd == nullptr) return fail(EBADF);
    return cd->converter->write_substitute(outbuf, outbytesleft);
}

int hangul_iconv_unconvertible(hangul_iconv_t handle, const char *in, size_t inbytesleft, unsigned long *code) {
    const held_conversion *const cd = held_by_open_handle(handle);
    if (cd == nullptr) return fail_int(EBADF);
    if (unusable_buffer(in, inbytesleft)) return fail_int(EFAULT);
    if (inbytesleft == 0) return HANGUL_ICONV_INCOMPLETE;
    const character c = cd->converter->describe(reinterpret_cast<const byte *>(in), inbytesleft);
    // The caller's code stays untouched for invalid or incomplete input. Otherwise it is in the
    // source's terms: the code page 949 pair B0 A1 gives 0xB0A1, a Unicode form gives the code
    // point.
    if (code != nullptr && (c.kind == character_kind::no_counterpart || c.kind == character_kind::convertible)) *code = c.code;
    return static_cast<int>(c.kind);
}

// The count covers the latest hangul_iconv call only: each such call and each
// hangul_iconv_begin_piece start it from 0 again.
size_t hangul_iconv_substitutions(hangul_iconv_t handle) {
    const held_conversion *const cd = held_by_open_handle(handle);
    if (cd == nullptr) return fail(EBADF);
    return cd->converter->substitutions();
}

// The first offset is measured from where *inbuf stood when the latest hangul_iconv call began, so
// it includes a mark read there. Each of the three pointers may be null.
int hangul_iconv_omitted(hangul_iconv_t handle, size_t *invalid, size_t *without_counterpart, size_t *first_offset) {
    const held_conversion *const cd = held_by_open_handle(handle);
    if (cd == nullptr) return fail_int(EBADF);
    const conversion::omissions &o = cd->converter->omitted();
    if (invalid != nullptr) *invalid = o.invalid;
    if (without_counterpart != nullptr) *without_counterpart = o.without_counterpart;
    if (first_offset != nullptr) *first_offset = o.first_offset;
    return 0;
}

int hangul_iconv_cut_rule(const char *tocode, const char *fromcode) {
    const std::optional<named_pair> pair = pair_named(tocode, fromcode);
    if (!pair) return fail_int(EINVAL);
    return static_cast<int>(cut_rule_of(pair->from));
}

size_t hangul_iconv_last_cut(int rule, const char *text, size_t size, size_t at, unsigned long long offset) {
    const std::optional<cut_rule> r = cut_rule_named(rule);
    // A position equal to size, the end of the text, is accepted; one beyond it is refused before
    // the text is looked at.
    if (!r || at > size) return fail(EINVAL);
    if (unusable_buffer(text, size)) return fail(EFAULT);
    return last_cut(*r, reinterpret_cast<const unsigned char *>(text), size, at, offset);
}

// Prepares the handle for a piece of a longer text. A form being read takes its byte order from
// head and expects no further mark; a marked form being written still puts out its mark only if
// output_begun is 0.
int hangul_iconv_begin_piece(hangul_iconv_t handle, const char *head, size_t head_size, int output_begun) {
    held_conversion *const cd = held_by_open_handle(handle);
    if (cd == nullptr) return fail_int(EBADF);
    if (unusable_buffer(head, head_size)) return fail_int(EFAULT);
    cd->converter->begin_piece(reinterpret_cast<const unsigned char *>(head), head_size, output_begun != 0);
    return 0;
}

int hangul_iconv_output_bound(const char *tocode, const char *fromcode, size_t inbytes, size_t *outbytes) {
    const std::optional<named_pair> pair = pair_named(tocode, fromcode);
    if (!pair) return fail_int(EINVAL);
    if (outbytes == nullptr) return fail_int(EFAULT);
    const std::optional<std::size_t> bound = output_bound(pair->from, pair->to, inbytes);
    // On overflow *outbytes keeps its old value, so it may be used only after a return of 0.
    if (!bound) return fail_int(EOVERFLOW);
    *outbytes = *bound;
    return 0;
}

int hangul_iconv_close(hangul_iconv_t handle) {
    held_conversion *const cd = take_back(handle);
    if (cd == nullptr) {
        errno = EBADF;
        return -1;
    }
    cd->converter.reset();
    close_module(cd->module);
    delete cd;
    return 0;
}

// The buffer belongs to the calling thread and its next hangul_iconv_open overwrites it, so text
// to be kept must be copied. The other calls leave it alone.
const char *hangul_iconv_last_error(void) { return last_open_error; }

const char *hangul_iconv_version(void) { return HANGUL_ICONV_VERSION_STRING; }

// Relies on the encoding enumerators running from 0 to encoding_count - 1. A null result ends the
// list, so callers can count up from 0 without knowing the total.
const char *const *hangul_iconv_encoding_names(size_t index) {
    return index < encoding_count ? encoding_names(static_cast<encoding>(index)) : nullptr;
}

int hangul_iconv_pair(size_t index, const char **fromcode, const char **tocode) {
    if (fromcode == nullptr || tocode == nullptr) return fail_int(EFAULT);
    const auto all = routes();
    // Running past the last route is the ordinary end of a listing, so errno is left alone, unlike
    // for the null pointers above.
    if (index >= all.size()) return -1;
    *fromcode = canonical_name(all[index].from);
    *tocode = canonical_name(all[index].to);
    return 0;
}

int hangul_iconv_encoding_kind(const char *name) {
    const std::optional<encoding> e = encoding_named(name);
    if (!e) return fail_int(EINVAL);
    return form_of(*e) ? HANGUL_ICONV_UNICODE_FORM : HANGUL_ICONV_CODE_PAGE_949;
}

const char *hangul_iconv_canonical_name(const char *name) {
    const std::optional<encoding> e = encoding_named(name);
    if (!e) return fail_null(EINVAL);
    return canonical_name(*e);
}

const char *hangul_iconv_substitute_spelling(const char *tocode) {
    const std::optional<encoding> e = encoding_named(tocode);
    if (!e) return fail_null(EINVAL);
    return form_of(*e) ? "U+FFFD" : "?";
}

// Splits the spelling without looking the encoding up, so an unknown name succeeds too. The result
// combines the flags of the suffixes found and is 0 without them.
int hangul_iconv_suffixes(const char *name, size_t *name_length) {
    if (name == nullptr) return fail_int(EINVAL);
    const encoding_request r = split_suffixes(name);
    if (name_length != nullptr) *name_length = r.name.size();
    return (r.suffixes.transliterate ? HANGUL_ICONV_SUFFIX_TRANSLIT : 0) | (r.suffixes.ignore ? HANGUL_ICONV_SUFFIX_IGNORE : 0);
}

}  // extern "C"
