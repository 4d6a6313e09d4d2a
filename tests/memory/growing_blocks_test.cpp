// Large blocks that realloc grows get mappings of their own: their bytes survive every
// resize, whichever function a library frees or resizes them with, from several threads at
// once, and growing one does not hold its old and new bytes both.
#include "large_pages.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <malloc.h>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// The byte that position `at` of a block filled by Fill holds.
unsigned char PatternAt(std::size_t at)
{
    return static_cast<unsigned char>((at * 131 + at / 4096) % 251);
}

void Fill(void* block, std::size_t from, std::size_t to)
{
    auto* bytes = static_cast<unsigned char*>(block);
    for (std::size_t at = from; at < to; ++at) {
        bytes[at] = PatternAt(at);
    }
}

// The first position below `bytes` where the block differs from the pattern, or `bytes`.
std::size_t FirstDifference(const void* block, std::size_t bytes)
{
    const auto* held = static_cast<const unsigned char*>(block);
    for (std::size_t at = 0; at < bytes; ++at) {
        if (held[at] != PatternAt(at)) {
            return at;
        }
    }
    return bytes;
}

using Resize = void* (*)(void*, std::size_t);
using ResizeArray = void* (*)(void*, std::size_t, std::size_t);

template <typename Function>
Function Lookup(const char* name)
{
    // What a shared library loaded by the program gets for `name`.
    void* found = ::dlsym(RTLD_DEFAULT, name);
    EXPECT_NE(found, nullptr) << name;
    return reinterpret_cast<Function>(found);
}

std::string DefinedIn(const void* function)
{
    Dl_info info{};
    if (function == nullptr || ::dladdr(function, &info) == 0 || info.dli_fname == nullptr) {
        return "<unknown>";
    }
    return info.dli_fname;
}

// Whether `block` is a mapping of its own: those start on a large page's bound and span
// whole large pages, where mimalloc puts a large block after its segment's header. (Not
// told from /proc/self/maps: the kernel may merge a mapping with a neighbour.)
bool IsOwnMapping(void* block)
{
    constexpr std::size_t kLargePage = 2 * kMiB;
    return reinterpret_cast<std::uintptr_t>(block) % kLargePage == 0 &&
           ::malloc_usable_size(block) % kLargePage == 0;
}

bool IsMapped(const void* address)
{
    return ::msync(const_cast<void*>(address), 1, MS_ASYNC) == 0;
}

long long PeakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stoll(line.substr(6));
        }
    }
    return -1;
}

TEST(GrowingBlocks, KeepTheirBytesThroughEveryResize)
{
    struct Case {
        const char* name;
        std::vector<std::size_t> sizes;  // each a realloc of the block before
    };
    const Case cases[] = {
        {"small, doubled up past the large sizes",
         {1000, 2000, 4 * kMiB - 1, 4 * kMiB, 8 * kMiB + 3, 16 * kMiB, 33 * kMiB}},
        {"large at once, then shrunk to small", {20 * kMiB, 5 * kMiB, 100, 10, 1}},
        {"up and down across the bounds", {3 * kMiB, 6 * kMiB, 2 * kMiB + 1, 12 * kMiB, 64}},
        {"by a byte at a time past a large page",
         {2 * kMiB - 2, 2 * kMiB - 1, 2 * kMiB, 2 * kMiB + 1, 4 * kMiB + 1, 4 * kMiB + 2}},
    };
    for (const Case& testCase : cases) {
        void* block = nullptr;
        std::size_t filled = 0;
        for (std::size_t size : testCase.sizes) {
            void* resized = std::realloc(block, size);
            ASSERT_NE(resized, nullptr) << testCase.name << ", to " << size;
            const std::size_t kept = filled < size ? filled : size;
            EXPECT_EQ(FirstDifference(resized, kept), kept) << testCase.name << ", to " << size;
            EXPECT_GE(::malloc_usable_size(resized), size) << testCase.name;
            Fill(resized, kept, size);
            block = resized;
            filled = size;
        }
        std::free(block);
    }
}

TEST(GrowingBlocks, EveryFunctionThatTakesABlockIsTheOneThatMadeIt)
{
    kro::UseLargeMemoryPages();
    const std::string program = DefinedIn(reinterpret_cast<const void*>(&FirstDifference));
    EXPECT_EQ(DefinedIn(Lookup<const void*>("realloc")), program);
    for (const char* name :
         {"free", "cfree", "vfree", "__libc_free", "__libc_cfree", "__libc_realloc", "reallocf",
          "reallocarray", "reallocarr", "malloc_usable_size", "malloc_size"}) {
        EXPECT_EQ(DefinedIn(Lookup<const void*>(name)), program) << name;
    }

    using Free = void (*)(void*);
    using ResizeArrayAt = int (*)(void*, std::size_t, std::size_t);
    using Size = std::size_t (*)(const void*);
    const std::size_t size = 8 * kMiB;
    for (const char* freeName : {"free", "cfree", "vfree", "__libc_free", "__libc_cfree"}) {
        void* block = std::malloc(size);
        ASSERT_NE(block, nullptr);
        Fill(block, 0, size);
        auto* resize = Lookup<Resize>("__libc_realloc");
        block = resize(block, 2 * size);
        ASSERT_NE(block, nullptr);
        block = Lookup<Resize>("reallocf")(block, 3 * size);
        ASSERT_NE(block, nullptr);
        block = Lookup<ResizeArray>("reallocarray")(block, 4, size);
        ASSERT_NE(block, nullptr);
        ASSERT_EQ(Lookup<ResizeArrayAt>("reallocarr")(&block, 5, size), 0);
        EXPECT_EQ(FirstDifference(block, size), size) << freeName;
        EXPECT_GE(::malloc_usable_size(block), 5 * size);
        EXPECT_GE(Lookup<Size>("malloc_size")(block), 5 * size);
        EXPECT_TRUE(IsOwnMapping(block));
        Lookup<Free>(freeName)(block);
        EXPECT_FALSE(IsMapped(block)) << freeName << " left the mapping in place";
    }
}

TEST(GrowingBlocks, AGrowthThatCannotBeHadKeepsTheBlock)
{
    const std::size_t size = 8 * kMiB;
    void* block = std::realloc(std::malloc(16), size);
    ASSERT_TRUE(IsOwnMapping(block));
    Fill(block, 0, size);
    // More than any address space holds, and more than a size can say with a unit added.
    // Called as a library calls them, which the compiler cannot see through.
    const auto resize = Lookup<Resize>("realloc");
    const auto resizeArray = Lookup<ResizeArray>("reallocarray");
    for (const std::size_t bytes : {std::size_t{1} << 46, SIZE_MAX / 2 + 1, SIZE_MAX}) {
        errno = 0;
        EXPECT_EQ(resize(block, bytes), nullptr) << bytes;
        EXPECT_EQ(errno, ENOMEM) << bytes;
    }
    EXPECT_EQ(resizeArray(block, SIZE_MAX / 2, 3), nullptr);
    EXPECT_EQ(FirstDifference(block, size), size);
    EXPECT_TRUE(IsOwnMapping(block));
    std::free(block);
}

TEST(GrowingBlocks, ManyAtOnceFromSeveralThreads)
{
    // More large blocks at once than the program keeps mappings for, grown and freed on
    // four threads; each only touched where checked, so little of it is resident.
    constexpr int kThreads = 4;
    constexpr int kBlocksEach = 72;
    std::vector<std::thread> threads;
    std::vector<int> wrong(kThreads, 0);
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([thread, &wrong] {
            std::vector<unsigned char*> blocks;
            for (int round = 0; round < 2; ++round) {
                for (int index = 0; index < kBlocksEach; ++index) {
                    const std::size_t size = 4 * kMiB + static_cast<std::size_t>(index) * 4096;
                    auto* block = static_cast<unsigned char*>(std::malloc(1000));
                    block[0] = static_cast<unsigned char>(thread * 100 + index);
                    block = static_cast<unsigned char*>(std::realloc(block, size));
                    block[size - 1] = static_cast<unsigned char>(index);
                    block = static_cast<unsigned char*>(std::realloc(block, 2 * size));
                    blocks.push_back(block);
                }
                for (int index = 0; index < kBlocksEach; ++index) {
                    const std::size_t size = 4 * kMiB + static_cast<std::size_t>(index) * 4096;
                    unsigned char* block = blocks[static_cast<std::size_t>(index)];
                    if (block[0] != static_cast<unsigned char>(thread * 100 + index) ||
                        block[size - 1] != static_cast<unsigned char>(index)) {
                        ++wrong[static_cast<std::size_t>(thread)];
                    }
                    std::free(block);
                }
                blocks.clear();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int thread = 0; thread < kThreads; ++thread) {
        EXPECT_EQ(wrong[static_cast<std::size_t>(thread)], 0) << "thread " << thread;
    }
    // Every mapping given back: a block grown large gets one again.
    void* block = std::realloc(std::malloc(16), 4 * kMiB);
    EXPECT_TRUE(IsOwnMapping(block));
    std::free(block);
}

TEST(GrowingBlocks, GrowWithoutHoldingTheOldBytesBeside)
{
    // As the editor's text grows: doubled, each time full.
    kro::UseLargeMemoryPages();
    const std::size_t size = 64 * kMiB;
    void* block = std::malloc(1 * kMiB);
    for (std::size_t next = 2 * kMiB; next <= size; next *= 2) {
        block = std::realloc(block, next);
        ASSERT_NE(block, nullptr);
    }
    Fill(block, 0, size);
    EXPECT_TRUE(IsOwnMapping(block));

    std::ofstream resetPeak("/proc/self/clear_refs");
    resetPeak << "5" << std::flush;  // the peak starts again from now
    ASSERT_TRUE(resetPeak) << "the peak cannot be reset";
    const long long before = PeakResidentKiB();
    ASSERT_GT(before, 0);
    block = std::realloc(block, 2 * size);
    ASSERT_NE(block, nullptr);
    const long long grownBy = PeakResidentKiB() - before;
    EXPECT_EQ(FirstDifference(block, size), size);
    EXPECT_LT(grownBy, static_cast<long long>(size / 1024 / 8))
        << "KiB more at the peak while growing " << size / kMiB << " MiB";
    std::free(block);
}

}  // namespace
