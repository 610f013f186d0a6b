// The main thread's first few megabytes of heap, paged in on a thread of its own at launch.
//
// Until its first frame the main thread allocates a few megabytes (the QML engine's tables, the
// shell's objects, the text's layouts) and then the window's backing image, and the first touch
// of each fresh page is a fault taken on the main thread. Where a fault is dear (a virtual
// machine can charge 10 µs or more for each), those faults were a tenth of the launch. So the
// launch takes a few blocks from the heap at once, and a thread of its own touches their pages
// and gives the blocks back one by one: the main thread's later allocations, the backing image
// among them, are served from pages that are already in.
#pragma once

#include <cstddef>
#include <thread>

namespace Corvick {

// The C library's allocator, or one that works as it does.
struct HeapAllocator
{
    void *(*allocate)(std::size_t);
    void (*release)(void *);
};

// Starts the paging in from the calling thread's heap; call it on the main thread before the
// application object is made. The blocks are taken before it returns; the thread touches each
// one's pages and gives it back, and gives back the rest untouched once asked to stop (as it is
// when dropped).
[[nodiscard]] std::jthread warmUpHeap(HeapAllocator allocator);

// The same with the program's own allocator, where that is the C library's; nothing where a
// sanitizer's allocator stands in front of it.
[[nodiscard]] std::jthread warmUpHeap();

} // namespace Corvick
