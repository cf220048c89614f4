#include "platform/oraclesql/StackRoom.h"

#include <pthread.h>

#include <cstdint>
#include <limits>

namespace r20::oraclesql {

std::size_t stackRoom() {
    // Once per thread: the main thread's bounds come from /proc, the others' from their attributes.
    thread_local const std::uintptr_t low = [] {
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) != 0) return std::uintptr_t{0};
        void* base = nullptr;
        std::size_t size = 0;
        const int rc = pthread_attr_getstack(&attr, &base, &size);
        pthread_attr_destroy(&attr);
        return rc == 0 ? reinterpret_cast<std::uintptr_t>(base) : std::uintptr_t{0};
    }();
    if (low == 0) return std::numeric_limits<std::size_t>::max();
    // The frame itself, not a local: a sanitizer may keep locals elsewhere.
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    return here > low ? here - low : 0;
}

}  // namespace r20::oraclesql
