/*
 * Adds up calls and bytes in one static tally until a reset.
 */
#include "module_tally.h"

static struct module_tally tally;

void module_tally_add(size_t converted) {
    ++tally.calls;
    tally.bytes_in += converted;
}

void module_tally_reset(void) {
    tally.calls = 0;
    tally.bytes_in = 0;
}

/* Returns a copy, so later calls leave it unchanged. */
struct module_tally module_tally_read(void) { return tally; }
