#include "module_tally.h"

static struct module_tally tally;

void module_tally_add(size_t bytes_in) {
    ++tally.calls;
    tally.bytes_in += bytes_in;
}

void module_tally_reset(void) {
    tally.calls = 0;
    tally.bytes_in = 0;
}

struct module_tally module_tally_read(void) { return tally; }
