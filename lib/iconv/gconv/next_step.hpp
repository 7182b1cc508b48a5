// The function of the step after the bridge's, which the bridge's decoding step calls itself, as
// every step of the framework calls the one after it.
//
// The framework stores the functions of its built-in steps plainly and those of a loaded plug-in
// mangled with its pointer guard, a secret of the process that only the C library's own steps
// know how to undo. The bridge learns the mangling from its own step, whose three functions
// (gconv, gconv_init, gconv_end) the framework stored in the same way and whose real addresses
// it knows: glibc mangles by an exclusive or with the guard, followed on x86 by a rotation left
// by twice the pointer's bytes plus one bits (17 on x86-64). It accepts a guard only when all three
// give the same one, and a function it demangles only when the dynamic loader knows that address
// as the start of a plug-in's `gconv`; otherwise it has no function to call, and the call fails
// cleanly. The guard is never stored: it is worked out again on each call (a few instructions).
#pragma once

#include <gconv.h>

namespace hangul_gconv {

// The bridge's own entry points, at the addresses that the framework found them at.
struct own_functions {
    __gconv_fct convert;
    __gconv_init_fct init;
    __gconv_end_fct end;
};

// The function of the step after `step` (a step of the bridge that is not the last), as the
// framework would call it, or null when the bridge cannot tell it.
__gconv_fct next_function(const __gconv_step *step, const own_functions &own);

}  // namespace hangul_gconv
