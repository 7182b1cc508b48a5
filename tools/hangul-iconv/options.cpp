/*
 * Turns the arguments into a command_line and prints the help and the list. Parsing prints
 * nothing: the first error, --help or --version returns at once, while -l waits until the options
 * are all read. Only a conversion goes on to have its encodings completed and its operands
 * collected. The two printing functions walk the library's tables by index until it reports the
 * end, and leave write errors to be found on the stdout stream afterwards.
 */
#include "options.hpp"

#include "messages.hpp"

#include <hangul_iconv.h>

#include <getopt.h>
#include <langinfo.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace hangul_iconv_cli {

namespace {

// Starts from a fresh command_line, so nothing from the options read before the error reaches the
// caller.
command_line refused(std::string problem) {
    command_line line;
    line.what = command_line::action::usage_error;
    line.problem = std::move(problem);
    return line;
}

}  // namespace

command_line parse_command_line(int argc, char **argv) {
    // Options without a short letter are numbered from 256, above any character value, so they
    // cannot collide with 'f', ':' or '?' in the switch.
    enum { help_option = 256, version_option, byte_subst_option, unicode_subst_option, replace_option, progress_option };
    // The null flag pointers make getopt_long return the last field of a row; the row of zeros
    // ends the table and must stay last.
    static const option long_options[] = {
        {"from-code", required_argument, nullptr, 'f'}, {"to-code", required_argument, nullptr, 't'},
        {"output", required_argument, nullptr, 'o'},    {"silent", no_argument, nullptr, 's'},
        {"jobs", required_argument, nullptr, 'j'},
        {"byte-subst", required_argument, nullptr, byte_subst_option},
        {"unicode-subst", required_argument, nullptr, unicode_subst_option},
        {"replace", no_argument, nullptr, replace_option},
        {"progress", no_argument, nullptr, progress_option},
        {"list", no_argument, nullptr, 'l'},            {"help", no_argument, nullptr, help_option},
        {"version", no_argument, nullptr, version_option}, {nullptr, 0, nullptr, 0}};
    command_line line;
    conversion_request &request = line.request;
    bool list = false;
    // Keeps getopt_long from printing messages of its own; the caller gets the problem as text
    // instead.
    opterr = 0;
    // The leading colon in the short options makes a missing argument come back as ':', apart from
    // an unknown option's '?'. A letter added here needs a case below, and a colon after it if it
    // takes an argument.
    for (int c; (c = getopt_long(argc, argv, ":f:t:o:j:csl", long_options, nullptr)) != -1;) {
        switch (c) {
        case 'f': request.from = optarg; break;
        case 't': request.to = optarg; break;
        case 'o':
            if (optarg[0] == '\0') return refused("-o needs the name of the output file, not an empty one");
            // The last -o counts: after '-o a.txt -o -' the name set first is dropped again.
            if (std::strcmp(optarg, "-") == 0) request.output.reset();  // standard output, as with iconv -o -
            else request.output = optarg;
            break;
        case 'c': request.omit_invalid = true; break;
        case 'j': {
            char *end = nullptr;
            // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE
            // would refuse a good number.
            errno = 0;
            const unsigned long long n = std::strtoull(optarg, &end, 10);
            // strtoull would skip leading spaces and accept a sign, even turning -1 into a huge
            // number, so the first character must be 1 to 9. That also refuses an empty argument,
            // 0 and 08. '8x' fails because the end stops at x, and 5000 because of the limit.
            if (optarg[0] < '1' || optarg[0] > '9' || *end != '\0' || errno == ERANGE || n > 4096)
                return refused(std::string("-j needs a number of jobs from 1 to 4096, not '") + optarg + "'");
            request.jobs = static_cast<std::size_t>(n);
            break;
        }
        // The formats are stored as given; nothing here checks their directives.
        case byte_subst_option: request.byte_subst = optarg; break;
        case unicode_subst_option: request.unicode_subst = optarg; break;
        case replace_option: request.replace = true; break;
        case progress_option: line.progress = true; break;
        case 's': line.silent = true; break;
        case 'l': list = true; break;
        // Returns before later arguments are read: '--help --bogus' shows the help, while '--bogus
        // --help' is refused.
        case help_option: line.what = command_line::action::help; return line;
        case version_option: line.what = command_line::action::version; return line;
        // An argument can be missing only at the end of the command line, so the word just before
        // optind is the option, shown as typed: a final '-sf' is named whole.
        case ':': return refused(std::string("option ") + argv[optind - 1] + " needs an argument");
        default: return refused(std::string("unknown option ") + argv[optind - 1]);
        }
    }
    // Tested after the loop, so a bad option beside -l is still refused, and --help or --version
    // wins over -l in either order. The request stays incomplete, as a list does not need it.
    if (list) {
        line.what = command_line::action::list;
        return line;
    }
    // As iconv(1): an encoding not named, or only suffixes (-t //TRANSLIT), is the locale's
    // character set.
    for (std::string *name : {&request.from, &request.to}) {
        std::size_t length = 0;
        hangul_iconv_suffixes(name->c_str(), &length);
        // The character set goes in front of any suffixes: in a UTF-8 locale '//TRANSLIT' becomes
        // 'UTF-8//TRANSLIT' and an empty name 'UTF-8'. nl_langinfo answers for the locale set by
        // then, so setlocale must have run before parsing.
        if (length == 0) name->insert(0, nl_langinfo(CODESET));
    }
    // What getopt_long did not take as options starts at optind. Without operands the list stays
    // empty, and a '-' is passed on as it is.
    for (int i = optind; i < argc; ++i) request.inputs.emplace_back(argv[i]);
    return line;
}

void print_help() {
    // The text is a printf format: a percent sign to be shown must be doubled, and the two %s at
    // the top take the two arguments after the text.
    std::printf(
        "Usage: %s [-f FROM] [-t TO] [-c] [--replace] [-s] [-j N] [-o OUTPUT] [FILE...]\n"
        "       %s -l\n"
        "Convert text between Korean code page 949 (Unified Hangul Code) and Unicode.\n"
        "\n"
        "  -f, --from-code=FROM  encoding of the input (default: the locale's character set)\n"
        "  -t, --to-code=TO      encoding of the output (default: the locale's character set)\n"
        "  -c                    omit invalid characters, and characters that TO lacks\n"
        "      --replace         write TO's substitute in place of invalid characters, and\n"
        "                        of characters that TO lacks (as //TRANSLIT)\n"
        "      --byte-subst=FORMAT\n"
        "                        write each byte of invalid input, and of a CP949 pair without\n"
        "                        a mapping, as FORMAT: a printf format for one number, given\n"
        "                        the byte (such as '<0x%%02x>')\n"
        "      --unicode-subst=FORMAT\n"
        "                        write a character that CP949 lacks as FORMAT, given its code\n"
        "                        point (such as '<U+%%04X>')\n"
        "  -s, --silent          do not warn about omitted or replaced characters; errors are\n"
        "                        still reported\n"
        "  -j, --jobs=N          convert a large FILE, or a pipe, in N parallel parts (default\n"
        "                        and most: one per core)\n"
        "  -o, --output=OUTPUT   write to OUTPUT, replacing it only after a successful run\n"
        "                        (- for standard output)\n"
        "      --progress        show bytes read, rate and time left on standard error (shown\n"
        "                        anyway on a terminal, when the output goes elsewhere, for an\n"
        "                        input of 256 MB or more, or of unknown size, that takes over\n"
        "                        a second; -s hides that)\n"
        "  -l, --list            list the encodings and the conversions between them\n"
        "      --help            show this help and exit\n"
        "      --version         show the version and exit\n"
        "\n"
        "Encodings, in any case (-l lists the conversions):\n",
        program, program);
    for (std::size_t i = 0; const char *const *names = hangul_iconv_encoding_names(i); ++i) {
        std::printf("  %s", names[0]);
        // The separator opens the parenthesis before the first alias and is a comma from then on,
        // so names A, B and C print as 'A (also B, C)'. The loop leaves names at the terminating
        // null pointer.
        for (const char *separator = " (also "; *++names != nullptr; separator = ", ") std::printf("%s%s", separator, *names);
        // names[-1] is now the last name printed. If it is the entry's first name, there was no
        // alias and no parenthesis to close. The entry is fetched again because names has moved.
        std::printf(names[-1] == hangul_iconv_encoding_names(i)[0] ? "\n" : ")\n");
    }
    // Also a printf format, but without arguments, so a percent sign added to this text must be
    // doubled.
    std::printf(
        "A character that TO lacks stops the run, unless TO ends in a suffix:\n"
        "  //TRANSLIT  it becomes TO's substitute (? in CP949, U+FFFD in Unicode), with a warning\n"
        "  //IGNORE    it is left out, and so is invalid input, as with -c\n"
        "With no FILE, or when FILE is -, read standard input.\n"
        "\n"
        "Exit status:\n"
        "  0  everything was converted (with //TRANSLIT, --replace or a FORMAT, maybe to\n"
        "     substitutes)\n"
        "  1  invalid or incomplete input, or a character that TO lacks (the run stops there),\n"
        "     characters omitted with -c or //IGNORE, an input that could not be opened or\n"
        "     read or that is the output (the other inputs are still converted, and OUTPUT is\n"
        "     not replaced), an OUTPUT that could not be opened, replaced or written, too little\n"
        "     memory, or modules that cannot be loaded\n"
        "  2  a usage error: an unknown option, a bad argument (a FORMAT that is not one\n"
        "     directive for a number, or whose text CP949 lacks), or an unknown encoding or\n"
        "     conversion\n");
}

void print_list() {
    std::printf("Encodings (canonical name, then aliases):\n");
    for (std::size_t i = 0; const char *const *names = hangul_iconv_encoding_names(i); ++i) {
        // This space and the one before each name indent the line by two, like the conversions
        // below.
        std::printf(" ");
        for (; *names != nullptr; ++names) std::printf(" %s", *names);
        std::printf("\n");
    }
    std::printf("Conversions (FROM -> TO):\n");
    const char *from = nullptr;
    const char *to = nullptr;
    // The call fills both pointers while it returns 0; another value means the index is past the
    // last pair, and ends the list before they are printed.
    for (std::size_t i = 0; hangul_iconv_pair(i, &from, &to) == 0; ++i) std::printf("  %s -> %s\n", from, to);
}

}  // namespace hangul_iconv_cli
