#pragma once
// Room left on the running thread's stack, for the passes that recurse over a
// statement's tree: a statement deeper than the stack holds is refused by name
// before the stack runs out, whatever the build's frame sizes (a sanitizer's
// frames are several times larger) and whatever stack the host gave the thread.
#include <cstddef>

namespace r20::oraclesql {

// Bytes below the caller's frame still free on this thread's stack; a very
// large number when the thread's stack cannot be known.
std::size_t stackRoom();

// What a pass keeps free for the work below its last check (leaf calls,
// the standard library, the error's own unwinding).
inline constexpr std::size_t kStackReserve = 128 * 1024;

}  // namespace r20::oraclesql
