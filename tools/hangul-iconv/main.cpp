// hangul-iconv: converts text between code page 949, UCS-2 and UTF-8 through the host library.
#include "driver.hpp"
#include "files.hpp"
#include "messages.hpp"
#include "options.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <exception>
#include <thread>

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

// Ends the run for want of memory, with nothing left to build a message or unwind with.
[[noreturn]] void exit_out_of_memory() {
    remove_pending_temporary();
    const char *const reason = std::strerror(ENOMEM);
    const iovec message[] = {{const_cast<char *>(program), std::strlen(program)},
                             {const_cast<char *>(": "), 2},
                             {const_cast<char *>(reason), std::strlen(reason)},
                             {const_cast<char *>("\n"), 1}};
    [[maybe_unused]] const ssize_t written = writev(2, message, std::size(message));
    std::_Exit(exit_failed);
}

// Called by operator new when memory runs out, before it throws std::bad_alloc, which the
// command catches to go on with less or to report. Under a limit so tight that the C++
// runtime could not set aside its reserve for exceptions at start, the exception object itself
// cannot be made and throwing would abort the process: then the run ends here instead.
void when_memory_runs_out() {
    constexpr std::size_t exception_room = 256;  // what throwing std::bad_alloc allocates, and more
    void *const room = std::malloc(exception_room);
    if (room == nullptr) exit_out_of_memory();
    std::free(room);
    throw std::bad_alloc();
}

// The system gives each thread as much stack as the stack limit (ulimit -s), below which the
// main thread may not grow either: under a limit smaller than a conversion needs, the command
// would crash.
constexpr std::size_t stack_needed = conversion_stack_needed;

// Gives the threads that the command starts at least the stack a conversion needs.
void give_threads_the_stack_needed() {
    pthread_attr_t attributes;
    if (pthread_getattr_default_np(&attributes) != 0) return;
    std::size_t size = 0;
    if (pthread_attr_getstacksize(&attributes, &size) == 0 && size < stack_needed &&
        pthread_attr_setstacksize(&attributes, stack_needed) == 0)
        pthread_setattr_default_np(&attributes);
    pthread_attr_destroy(&attributes);
}

// Whether the main thread's stack may grow to what a conversion needs, raising the stack limit
// as far as the hard limit lets it.
bool main_thread_has_the_stack_needed() {
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= stack_needed)
        return true;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < stack_needed) return false;
    limit.rlim_cur = stack_needed;
    return setrlimit(RLIMIT_STACK, &limit) == 0;
}

int run(int argc, char **argv) {
    const command_line line = parse_command_line(argc, argv);
    switch (line.what) {
    case command_line::action::help: print_help(); return finish_printing();
    case command_line::action::version: std::printf("%s %s\n", program, HANGUL_ICONV_VERSION); return finish_printing();
    case command_line::action::list: print_list(); return finish_printing();
    case command_line::action::usage_error: return usage_error(line.problem);
    case command_line::action::convert: break;
    }
    const bool output_on_terminal = !line.request.output && isatty(1);
    standard_error_diagnostics report(line.silent, line.request.to,
                                      line.progress         ? progress_display::always
                                      : output_on_terminal ? progress_display::never
                                                           : progress_display::automatic);
    const conversion_outcome outcome = run_conversion(line.request, report);
    report.finish();
    return outcome.exit_status();
}

}  // namespace

int main(int argc, char **argv) {
    occupy_closed_standard_descriptors();
    std::set_new_handler(when_memory_runs_out);
    std::setlocale(LC_CTYPE, "");  // the default encodings, and which bytes a message may show
    // A closed pipe shows as a write error (EPIPE), so that the run can clean up before it ends;
    // then it ends by the signal, unless the caller ignored it too.
    if (std::signal(SIGPIPE, SIG_IGN) != SIG_IGN) end_quietly_when_the_pipe_closes();
    give_threads_the_stack_needed();
    const auto run_reporting = [argc, argv] {
        try {
            return run(argc, argv);
        } catch (const std::bad_alloc &) {  // run_conversion reports its own; this is the rest
            exit_out_of_memory();
        }
    };
    if (main_thread_has_the_stack_needed()) return run_reporting();
    // Under a hard stack limit too small, the run goes to a thread, whose stack has no such limit.
    int status = exit_failed;
    try {
        std::thread([&status, &run_reporting] { status = run_reporting(); }).join();
    } catch (const std::exception &) {  // no thread to be had: the main thread, as far as it may
        return run_reporting();
    }
    return status;
}
