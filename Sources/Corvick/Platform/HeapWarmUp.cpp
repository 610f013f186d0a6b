#include "Corvick/Platform/HeapWarmUp.hpp"

#include <array>
#include <cstdlib>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define CORVICK_HEAP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVICK_HEAP_SANITIZED 1
#endif
#endif

namespace Corvick {

namespace {

#if defined(__GLIBC__) && !defined(CORVICK_HEAP_SANITIZED)
constexpr bool kSystemAllocator = true;
#else
constexpr bool kSystemAllocator = false;
#endif

// Eight blocks of 1 MiB: the main thread's own allocations up to its first frame (about 3 MB on
// the demo folder) and the backing image of a window at its opening size (about 3.4 MB) fit in
// them. A window opened much larger has its image mapped as before.
constexpr std::size_t kBlockSize = std::size_t{1} << 20;
constexpr std::size_t kBlocks = 8;

// Keeps the compiler from dropping an allocation nothing reads.
void keep(void *pointer)
{
    asm volatile("" : : "r"(pointer) : "memory");
}

} // namespace

std::jthread warmUpHeap(HeapAllocator allocator)
{
    // The allocator serves a request larger than its threshold (128 KiB at first) from a mapping
    // of its own, and raises the threshold to the size of such a block once it is given back, as
    // it would on the program's first large list given back. Raised now, it serves the blocks
    // below from the heap, and later the window's backing image from their warm pages.
    void *raise = allocator.allocate(kBlockSize * (kBlocks + 1));
    keep(raise);
    allocator.release(raise);
    std::array<void *, kBlocks> blocks{};
    for (void *&block : blocks) {
        block = allocator.allocate(kBlockSize);
        keep(block);
    }
    return std::jthread([allocator, blocks](const std::stop_token &stop) {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        for (void *block : blocks) {
            if (block != nullptr && !stop.stop_requested()) {
                auto *bytes = static_cast<volatile unsigned char *>(block);
                for (std::size_t offset = 0; offset < kBlockSize; offset += page)
                    bytes[offset] = 0;
            }
            allocator.release(block);
        }
    });
}

std::jthread warmUpHeap()
{
    if constexpr (!kSystemAllocator)
        return {};
    else
        return warmUpHeap(
            HeapAllocator{[](std::size_t size) { return std::malloc(size); }, [](void *block) { std::free(block); }});
}

} // namespace Corvick
