// The command line: what it asks for, and the help and list that it may ask to see.
#pragma once

#include "driver.hpp"

#include <string>

namespace hangul_iconv_cli {

struct command_line {
    enum class action { convert, help, version, list, usage_error };
    action what = action::convert;
    conversion_request request;  // convert: encodings not named are the locale's character set
    bool silent = false;         // -s
    bool progress = false;       // --progress
    std::string problem;         // usage_error: what is wrong, for the message
};

// Reads the options and operands, as getopt_long does (once per process).
command_line parse_command_line(int argc, char **argv);

void print_help();
void print_list();

}  // namespace hangul_iconv_cli
