/*
 * Turns a printf-like format into a checked template around one integer directive, and uses such
 * templates to write something in place of input a conversion refused. read() splits the format
 * into the text before, the directive and the text after, keeping both texts in code page 949;
 * apply() fills in a number. replace_refused() picks the template by the kind of failure, moves
 * the input past the refused bytes and sends the result to the sink, through the same conversion
 * handle unless the target is code page 949 already.
 */
#include "substitution.hpp"

#include "convert.hpp"

#include <hangul_iconv.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

namespace hangul_iconv_cli {

namespace {

// Widths and precisions beyond this would only make one replacement huge.
constexpr unsigned long widest = 64;

// Reads digits at `at` into `n`; false when the number is larger than `widest`.
bool read_number(const std::string &format, std::size_t &at, unsigned long &n) {
    n = 0;
    while (at < format.size() && format[at] >= '0' && format[at] <= '9') {
        n = n * 10 + static_cast<unsigned long>(format[at++] - '0');
        // Testing after each digit keeps n from overflowing however long the run of digits is: 100
        // is refused at its third digit. No digits at all gives 0 and true, so a directive without
        // a width passes.
        if (n > widest) return false;
    }
    return true;
}

// Text in the locale's character set, in code page 949, through the library; nullopt with the
// reason when a character of it is not one of the locale's or has no counterpart in code page 949.
std::optional<std::string> in_code_page_949(const std::string &text, const std::string &cp949_name,
                                            std::string &problem) {
    // A multibyte string never has more characters than bytes, so this holds the result and its
    // terminator.
    std::vector<wchar_t> wide(text.size() + 1);
    const std::size_t n = std::mbstowcs(wide.data(), text.c_str(), wide.size());
    if (n == static_cast<std::size_t>(-1)) {
        problem = "its text is not in the locale's character set";
        return std::nullopt;
    }
    hangul::iconv_handle cd(cp949_name.c_str(), "WCHAR_T");  // the C library's wide characters
    if (!cd.valid()) {
        problem = hangul_iconv_last_error();
        return std::nullopt;
    }
    // Code page 949 takes at most two bytes a character, so the room suffices: one hangul
    // syllable, three bytes in UTF-8, gives n = 1 and room for 2. The resize below drops what was
    // not used.
    std::string cp949(2 * n, '\0');
    char *in = reinterpret_cast<char *>(wide.data());
    char *out = cp949.data();
    std::size_t in_left = n * sizeof(wchar_t), out_left = cp949.size();
    if (cd.convert(&in, &in_left, &out, &out_left) == HANGUL_ICONV_FAILED_SIZE) {
        unsigned long code = 0;
        cd.unconvertible(in, in_left, &code);
        char shown[16];
        std::snprintf(shown, sizeof shown, "U+%04lX", code);
        problem = std::string("its text has ") + shown + ", which code page 949 lacks";
        return std::nullopt;
    }
    cp949.resize(cp949.size() - out_left);
    return cp949;
}

// Room for the output of a piece of replacement text: a few characters of any form, and a mark.
constexpr std::size_t room_size = 256;

bool write_counted(byte_sink &sink, const char *data, std::size_t size, std::uint64_t &written) {
    written += size;
    return sink.write(data, size);
}

// Writes text of code page 949 through the conversion, whose source it is, in pieces of room.
bool write_through(hangul_iconv_t cd, const std::string &text, byte_sink &sink, std::uint64_t &written) {
    char room[room_size];
    char *in = const_cast<char *>(text.data());  // the library only reads it
    std::size_t in_left = text.size();
    while (in_left > 0) {
        char *out = room;
        std::size_t out_left = sizeof room;
        const std::size_t n = hangul_iconv(cd, &in, &in_left, &out, &out_left);
        // Written before the result is looked at, because a full room (E2BIG) still comes with
        // output to keep; the next turn resumes at the advanced input. False from here means only
        // that the sink failed.
        if (!write_counted(sink, room, static_cast<std::size_t>(out - room), written)) return false;
        if (n == HANGUL_ICONV_FAILED_SIZE && errno != E2BIG) return true;  // checked when the format was read
    }
    return true;
}

}  // namespace

std::optional<substitution_format> substitution_format::read(const std::string &format, const std::string &cp949,
                                                             std::string &problem) {
    // For example, <%04x>%% gives the text < before, the directive %04x and the text >% after: the
    // flag loop takes the 0, read_number the 4, and the doubled percent sign becomes a single one.
    substitution_format f;
    std::string before, after;
    bool seen = false;
    for (std::size_t at = 0; at < format.size();) {
        std::string &text = seen ? after : before;
        if (format[at] != '%') {
            text += format[at++];
            continue;
        }
        if (at + 1 < format.size() && format[at + 1] == '%') {
            text += '%';
            at += 2;
            continue;
        }
        if (seen) {
            problem = "it has more than one directive (write %% for a percent sign)";
            return std::nullopt;
        }
        const std::size_t start = at++;
        while (at < format.size() && std::strchr("-+ #0", format[at]) != nullptr) ++at;
        unsigned long n = 0;
        if (!read_number(format, at, n)) {
            problem = "its width is more than " + std::to_string(widest);
            return std::nullopt;
        }
        if (at < format.size() && format[at] == '.' && !read_number(format, ++at, n)) {
            problem = "its precision is more than " + std::to_string(widest);
            return std::nullopt;
        }
        if (at == format.size()) {
            problem = "it ends inside its directive";
            return std::nullopt;
        }
        // apply() passes exactly one int or unsigned, so whatever would read another argument or
        // another size has to stop here: %*d fails at the asterisk, %ld at the l, %1$d at the
        // dollar sign.
        if (std::strchr("diouxX", format[at]) == nullptr) {
            problem = std::string("its directive ends in '") + format[at] +
                      "', not in one of d, i, o, u, x, X (a width or a size from the arguments, or an argument's "
                      "number, are not taken)";
            return std::nullopt;
        }
        f.is_signed_ = format[at] == 'd' || format[at] == 'i';
        f.directive_ = format.substr(start, ++at - start);
        seen = true;
    }
    if (!seen) {
        problem = "it has no directive for the number, such as %02x";
        return std::nullopt;
    }
    std::optional<std::string> b = in_code_page_949(before, cp949, problem);
    // The second text is converted only if the first succeeded, so problem keeps the first
    // failure's reason, and an empty a stands for either failure.
    std::optional<std::string> a = b ? in_code_page_949(after, cp949, problem) : std::nullopt;
    if (!a) return std::nullopt;
    f.before_ = std::move(*b);
    f.after_ = std::move(*a);
    return f;
}

std::string substitution_format::apply(unsigned long value) const {
    char number[2 * widest + 8];
    // The casts match a directive without a length modifier. With width and precision held to 64,
    // the longest result is 64 digits and a short sign or prefix, well within the 136 bytes of
    // number.
    const int n = is_signed_ ? std::snprintf(number, sizeof number, directive_.c_str(), static_cast<int>(value))
                             : std::snprintf(number, sizeof number, directive_.c_str(), static_cast<unsigned>(value));
    return before_ + std::string(number, n > 0 ? static_cast<std::size_t>(n) : 0) + after_;
}

replaced replace_refused(hangul_iconv_t cd, const replacement_rules &rules, int kind, unsigned long code, char *&in,
                         std::size_t &left, byte_sink &sink, std::uint64_t &written) {
    // A code page 949 pair without a mapping has no code point: its bytes are what --byte-subst shows.
    const bool as_bytes = kind == HANGUL_ICONV_INVALID || (kind == HANGUL_ICONV_NO_COUNTERPART && rules.source_is_cp949);
    const bool substitute = kind == HANGUL_ICONV_INVALID && rules.substitute_invalid;
    // Returns before the input is moved, so on replaced::no the caller still has in and left at
    // the refused bytes.
    if (as_bytes ? !rules.bytes && !substitute : !rules.characters) return replaced::no;
    char *const at = in;
    hangul_iconv_skip_invalid(cd, &in, &left);
    std::string text;
    if (as_bytes && rules.bytes) {
        // One directive per skipped byte: B0 FF under <%02x> becomes <b0><ff>. Without the cast,
        // B0 would be sign-extended where char is signed and print as ffffffb0.
        for (const char *p = at; p < in; ++p) text += rules.bytes->apply(static_cast<unsigned char>(*p));
    } else if (!as_bytes) {
        text = rules.characters->apply(code);
    } else {
        // Reached only for invalid input with substitute_invalid set and no byte template; a byte
        // template takes precedence when both are given.
        char room[room_size];
        char *out = room;
        std::size_t out_left = sizeof room;
        hangul_iconv_write_substitute(cd, &out, &out_left);
        return write_counted(sink, room, static_cast<std::size_t>(out - room), written) ? replaced::yes
                                                                                       : replaced::write_failed;
    }
    // The text is in code page 949 here, its number being plain ASCII, so it needs no conversion
    // when that is the target.
    const bool done = rules.target_is_cp949 ? write_counted(sink, text.data(), text.size(), written)
                                            : write_through(cd, text, sink, written);
    return done ? replaced::yes : replaced::write_failed;
}

}  // namespace hangul_iconv_cli
