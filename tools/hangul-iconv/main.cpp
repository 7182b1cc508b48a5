// hangul-iconv: converts text between code page 949, UCS-2 and UTF-8 through the host library.
#include "driver.hpp"
#include "messages.hpp"
#include "options.hpp"

#include <fcntl.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace hangul_iconv_cli;

// A standard descriptor that the caller closed would be taken by the next file opened: the
// temporary output file would then be read as standard input, or receive the messages meant
// for standard error. Each closed one is taken by /dev/null opened the other way round, so
// that reading or writing it still fails with EBADF, as on the closed descriptor.
void occupy_closed_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lower descriptors are open, so the one opened here is fd.
        if (open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY) != fd) std::_Exit(exit_failed);
    }
}

}  // namespace

int main(int argc, char **argv) {
    occupy_closed_standard_descriptors();
    std::setlocale(LC_CTYPE, "");  // the default encodings, and which bytes a message may show
    // A closed pipe then shows as a write error (EPIPE), reported like any other.
    std::signal(SIGPIPE, SIG_IGN);

    const command_line line = parse_command_line(argc, argv);
    switch (line.what) {
    case command_line::action::help: print_help(); return finish_printing();
    case command_line::action::version: std::printf("%s %s\n", program, HANGUL_ICONV_VERSION); return finish_printing();
    case command_line::action::list: print_list(); return finish_printing();
    case command_line::action::usage_error: return usage_error(line.problem);
    case command_line::action::convert: break;
    }
    standard_error_diagnostics report(line.silent);
    return run_conversion(line.request, report).exit_status();
}
