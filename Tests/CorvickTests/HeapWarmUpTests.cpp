// The heap's warm-up at launch: once it is over, a block the size of a window's backing image is
// served from pages already in, where without it the same block faults in page by page.
//
// The sanitizers' allocator stands in front of the C library's in the tests, so they drive the C
// library's own allocator, found by name; nothing else in the process uses its heap, so it
// starts as fresh as the program's does at launch.
#include "Corvick/Platform/HeapWarmUp.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>

#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

namespace HeapWarmUpTestsFile {
namespace {

using namespace Corvick;

std::optional<HeapAllocator> cLibraryAllocator()
{
    void *library = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr)
        return std::nullopt;
    void *allocate = dlsym(library, "malloc");
    void *release = dlsym(library, "free");
    if (allocate == nullptr || release == nullptr)
        return std::nullopt;
    return HeapAllocator{reinterpret_cast<void *(*)(std::size_t)>(allocate),
                         reinterpret_cast<void (*)(void *)>(release)};
}

long threadFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// Allocates a block of the given size, writes a byte in each of its pages and gives it back; the
// faults this thread took meanwhile.
long faultsToFill(const HeapAllocator &allocator, std::size_t size)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const long before = threadFaults();
    auto *bytes = static_cast<volatile unsigned char *>(allocator.allocate(size));
    for (std::size_t offset = 0; offset < size; offset += page)
        bytes[offset] = 1;
    const long faults = threadFaults() - before;
    allocator.release(const_cast<unsigned char *>(bytes));
    return faults;
}

TEST(HeapWarmUpTest, ABackingImageAfterTheWarmUpFindsItsPagesIn)
{
    const std::optional<HeapAllocator> allocator = cLibraryAllocator();
    ASSERT_TRUE(allocator.has_value());
    // A 1280×800 window's backing image, four bytes a pixel.
    constexpr std::size_t image = std::size_t{1280} * 800 * 4;
    const long pages = static_cast<long>(image / static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));

    const long cold = faultsToFill(*allocator, image);
    EXPECT_GT(cold, pages / 2) << "a fresh image should fault in page by page";

    std::jthread warmUp = warmUpHeap(*allocator);
    warmUp.join();
    const long warm = faultsToFill(*allocator, image);
    EXPECT_LT(warm, pages / 16) << "faults " << warm << " of " << pages << " pages after the warm-up";
}

TEST(HeapWarmUpTest, AWarmUpAskedToStopGivesEveryBlockBack)
{
    // Counts what the warm-up takes and gives back; the blocks come from the program's own
    // allocator, so the C library's heap stays fresh for the test above.
    static std::atomic<int> held = 0;
    const HeapAllocator counting{[](std::size_t size) {
                                     ++held;
                                     return std::malloc(size);
                                 },
                                 [](void *block) {
                                     --held;
                                     std::free(block);
                                 }};
    {
        std::jthread warmUp = warmUpHeap(counting);
        EXPECT_GT(held.load(), 0);
        warmUp.request_stop();
    }
    EXPECT_EQ(held.load(), 0);
}

} // namespace
} // namespace HeapWarmUpTestsFile
