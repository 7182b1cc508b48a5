// Loading a module: the check of its file before the dynamic loader sees it, the load from the
// checked descriptor, the resolution of its three entry points, the open of its first handle
// and a probe conversion that shows it is the module its name promises.
// A module file is handed to the loader only when it is a regular file (nothing else is opened:
// opening a FIFO waits for a writer, a device may act) whose size covers everything its ELF
// headers describe (the loader maps segments past the end of a short file, and touching them
// kills the process; its own checks come too late), and it is loaded from the very descriptor
// that was checked, so that a file swapped in after the check is never loaded.
//
// Shared by the host library and the gconv bridge, and free of the C++ runtime (the bridge
// needs the C library alone).
#pragma once

#include "icv_plugin.h"

#include <climits>
#include <cstddef>
#include <cstdint>

namespace hangul_runner {

// Why a module file was not loaded.
enum class fault {
    none,
    cannot_stat,                  // stat of the path failed (system_error)
    not_regular,                  // a FIFO, a folder, a device
    cannot_open,                  // open or fstat failed (system_error)
    replaced_while_opened,        // the opened file is not the one the path named
    not_elf,
    shorter_than_header,          // size: the file holds less than an ELF header
    foreign_elf,                  // an ELF file of another word size or byte order
    malformed_header,             // table entry sizes that are not this machine's, or a count too large
    cannot_read_program_headers,  // pread failed (system_error)
    shrunk_while_read,            // the file became shorter than fstat said
    truncated,                    // size: shorter than described, what the ELF headers describe
    load_failed,                  // the dynamic loader refused it (loader_message)
    replaced_while_loaded,        // loaded by its name, which then led to another file
    lacks_entry_point,            // missing_entry: the entry point it lacks
    open_failed,                  // its _icv_open failed (system_error)
    not_as_promised,              // a probe conversion did not give what the promised module gives
};

// What a module is: the encoder (UCS-2BE to code page 949) or a decoder (code page 949 to
// UCS-2 of its byte order).
enum class module_role : std::uint8_t { encoder, decoder_big, decoder_little };

// The three entry points of a loaded module.
struct entry_points {
    icv_open_fn *open;
    icv_iconv_fn *convert;
    icv_close_fn *close;
};

struct load_result {
    void *library;     // the loaded module (RTLD_NOW | RTLD_LOCAL), or null
    entry_points entry;
    void *handle;      // the module's first handle, open
    fault what;
    int error_number;  // the errno that a failure reports: system_error, ELIBBAD, or ENOMEM
                       // when the loader ran out of memory
    int system_error;  // the errno of the failed system call or _icv_open, for the faults that name one
    std::uint64_t size;
    std::uint64_t described;
    // load_failed: the loader's reason without the name it was given, or null; it lives until
    // the next dlerror on this thread.
    const char *loader_message;
    const char *missing_entry;  // lacks_entry_point: the entry point's name
};

// Checks the module file at path, loads it from the checked descriptor, resolves its entry
// points, opens its first handle and converts a few known characters with it, as the module of
// role `promised` converts them (a module file copied over another is refused). The descriptor
// is named in
// descriptor_folder ("/proc/self/fd", or another spelling of it); by its path, checked again
// after the load, where that folder is missing, no fresh descriptor number is left, or the name
// already names a library. The dynamic loader knows a library by every name it was loaded by, and
// answers a later load by such a name with that library whatever file the name then leads to:
// each copy of this unit (the host library and the bridge each link one, and may share a
// process) names each descriptor number once, and the two spell the folder differently, so that
// neither takes the other's names. Safe to call from several threads at once. A failure leaves
// nothing loaded and no descriptor open.
load_result load_module(const char *path, const char *descriptor_folder, module_role promised);

// The folder of the real file of the library that links this unit (links resolved; its name as
// the loader gave it when that cannot be resolved), so that a library reached through a link
// finds what lies beside its target. False when the loader cannot tell or it does not fit.
bool own_folder(char (&folder)[PATH_MAX]);

// The spellings of the descriptors' folder that the host library and the bridge use.
inline constexpr const char *host_descriptor_folder = "/proc/self/fd";
inline constexpr const char *bridge_descriptor_folder = "/proc/thread-self/fd";

}  // namespace hangul_runner
