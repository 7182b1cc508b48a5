/*
 * Maps whole pages for the data plus one more, then takes all access away from that last page.
 */
#include "guard_pages.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace hangul_test {

guarded_region::guarded_region(std::size_t capacity) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages so that guard_ is page-aligned, as mprotect requires. With
    // 4096-byte pages, capacity 5000 gives 8192 usable bytes and a 12288-byte mapping; capacity 0
    // leaves only the guard page.
    const std::size_t usable = (capacity + page - 1) / page * page;
    mapping_size_ = usable + page;
    void *mapped = mmap(nullptr, mapping_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::runtime_error(std::string("mmap: ") + std::strerror(errno));
    mapping_ = static_cast<std::uint8_t *>(mapped);
    guard_ = mapping_ + usable;
    if (mprotect(guard_, page, PROT_NONE) != 0)
        throw std::runtime_error(std::string("mprotect: ") + std::strerror(errno));
}

guarded_region::~guarded_region() { munmap(mapping_, mapping_size_); }

}  // namespace hangul_test
