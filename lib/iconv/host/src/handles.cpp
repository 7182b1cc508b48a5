#include "handles.hpp"

#include <mutex>
#include <new>
#include <utility>

namespace hangul_iconv_host {

namespace {

// A freed place is used again only while at least this many places freed after it wait behind
// it; with the first places below, a handle closed fewer opens ago than this is refused as long
// as fewer than this many others are open.
constexpr unsigned reuse_distance = 32;

// The first places need no allocation; more are allocated when many handles are open at once.
hangul_iconv_place first_places[2 * reuse_distance];

struct free_places {
    hangul_iconv_place *head = nullptr, *tail = nullptr;
    unsigned count = 0;

    free_places() {
        for (hangul_iconv_place &place : first_places) push(&place);
    }
    void push(hangul_iconv_place *place) {
        place->next_free = nullptr;
        (tail != nullptr ? tail->next_free : head) = place;
        tail = place;
        ++count;
    }
    hangul_iconv_place *pop() {
        hangul_iconv_place *place = head;
        head = place->next_free;
        if (head == nullptr) tail = nullptr;
        --count;
        return place;
    }
};

std::mutex places_lock;
free_places places;

}  // namespace

hangul_iconv_t give_handle(held_conversion *conversion) noexcept {
    hangul_iconv_place *place = nullptr;
    {
        const std::lock_guard<std::mutex> hold(places_lock);
        if (places.count > reuse_distance) place = places.pop();
    }
    if (place == nullptr) place = new (std::nothrow) hangul_iconv_place;
    if (place == nullptr) return nullptr;
    place->held = conversion;
    place->magic.store(hangul_iconv_place::live_magic, std::memory_order_release);
    return place;
}

held_conversion *take_back(hangul_iconv_t cd) noexcept {
    if (cd == nullptr || cd == HANGUL_ICONV_FAILED_HANDLE) return nullptr;
    const std::lock_guard<std::mutex> hold(places_lock);
    if (cd->magic.load(std::memory_order_relaxed) != hangul_iconv_place::live_magic) return nullptr;
    cd->magic.store(0, std::memory_order_release);
    held_conversion *conversion = std::exchange(cd->held, nullptr);
    places.push(cd);
    return conversion;
}

}  // namespace hangul_iconv_host
