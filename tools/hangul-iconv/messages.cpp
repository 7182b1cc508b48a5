#include "messages.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>

namespace hangul_iconv_cli {

std::string printable(const std::string &text) {
    std::string shown;
    std::mbstate_t state{};
    for (std::size_t i = 0; i < text.size();) {
        wchar_t wc = 0;
        const std::size_t n = std::mbrtowc(&wc, text.data() + i, text.size() - i, &state);
        if (n != 0 && n <= text.size() - i && std::iswprint(static_cast<wint_t>(wc))) {
            shown.append(text, i, n);
            i += n;
            continue;
        }
        state = std::mbstate_t{};
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[i]));
        shown += hex;
        ++i;
    }
    return shown;
}

void complain(const std::string &message) {
    std::fprintf(stderr, "%s: %s\n", program, printable(message).c_str());
}

int usage_error(const std::string &message) {
    complain(message);
    std::fprintf(stderr, "Try '%s --help' for more information.\n", program);
    return exit_usage;
}

int finish_printing() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return exit_ok;
    complain(std::string("write error on standard output: ") + std::strerror(errno));
    return exit_failed;
}

void standard_error_diagnostics::report(const diagnostic &d) {
    if (silent_ && d.what == diagnostic::kind::omitted_or_replaced) return;
    complain(d.message);
    if (d.what == diagnostic::kind::unknown_conversion)
        std::fprintf(stderr, "Try '%s -l' for the supported conversions.\n", program);
}

}  // namespace hangul_iconv_cli
