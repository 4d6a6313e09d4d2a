// A program that brings its own operator new must bring the operator delete that frees
// what it returns: otherwise which delete runs is left to the order the dynamic linker
// happens to search the libraries in, and a delete of another allocator's memory corrupts
// the heap.
#include "large_pages.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <dlfcn.h>
#include <new>
#include <string>

namespace {

// The file (program or shared library) whose code `function` is.
std::string DefinedIn(const void* function)
{
    // dladdr returns 0 on failure, unlike most C library calls. The path is returned as a string,
    // so callers compare text and not pointers.
    Dl_info info{};
    if (::dladdr(function, &info) == 0 || info.dli_fname == nullptr) {
        return "<unknown>";
    }
    return info.dli_fname;
}

// The allocation functions are overloaded, so the caller names the exact function type:
// Address<New>(&::operator new) picks the form that takes only a size.
template <typename Function>
const void* Address(Function function)
{
    return reinterpret_cast<const void*>(function);
}

// One allocation form and one deallocation form that may be handed its memory. The name labels a
// failed row.
struct Pair {
    const char* name;
    const void* allocate;
    const void* deallocate;
};

// Compares where the functions live instead of trying them out, since a mismatched pair may appear
// to work for a long time before the heap breaks.
TEST(AllocationFunctions, EachComesWithTheDeallocationThatFreesItsMemory)
{
    kro::UseLargeMemoryPages();  // as the programs start; links the replacements in
    using std::align_val_t;
    using std::nothrow_t;
    using std::size_t;
    using New = void* (*)(size_t);
    using NewNothrow = void* (*)(size_t, const nothrow_t&) noexcept;
    using NewAligned = void* (*)(size_t, align_val_t);
    using NewAlignedNothrow = void* (*)(size_t, align_val_t, const nothrow_t&) noexcept;
    using Delete = void (*)(void*) noexcept;
    using DeleteSized = void (*)(void*, size_t) noexcept;
    using DeleteNothrow = void (*)(void*, const nothrow_t&) noexcept;
    using DeleteAligned = void (*)(void*, align_val_t) noexcept;
    using DeleteSizedAligned = void (*)(void*, size_t, align_val_t) noexcept;
    using DeleteAlignedNothrow = void (*)(void*, align_val_t, const nothrow_t&) noexcept;

    // An allocation form appears once for each delete that can receive its block. Plain new has
    // two rows, because the compiler may call the sized delete when it knows the type's size.
    // Nothrow new has two as well: ordinary delete frees the block later, while the nothrow delete
    // runs only if a constructor throws during the new expression. If the program replaced new but
    // not sized delete, the second row would set the program's path against a library's.
    const Pair pairs[] = {
        {"new / delete", Address<New>(&::operator new), Address<Delete>(&::operator delete)},
        {"new / sized delete", Address<New>(&::operator new),
         Address<DeleteSized>(&::operator delete)},
        {"new[] / delete[]", Address<New>(&::operator new[]),
         Address<Delete>(&::operator delete[])},
        {"new[] / sized delete[]", Address<New>(&::operator new[]),
         Address<DeleteSized>(&::operator delete[])},
        {"nothrow new / delete", Address<NewNothrow>(&::operator new),
         Address<Delete>(&::operator delete)},
        {"nothrow new / nothrow delete", Address<NewNothrow>(&::operator new),
         Address<DeleteNothrow>(&::operator delete)},
        {"nothrow new[] / nothrow delete[]", Address<NewNothrow>(&::operator new[]),
         Address<DeleteNothrow>(&::operator delete[])},
        {"aligned new / aligned delete", Address<NewAligned>(&::operator new),
         Address<DeleteAligned>(&::operator delete)},
        {"aligned new / sized aligned delete", Address<NewAligned>(&::operator new),
         Address<DeleteSizedAligned>(&::operator delete)},
        {"aligned new[] / aligned delete[]", Address<NewAligned>(&::operator new[]),
         Address<DeleteAligned>(&::operator delete[])},
        {"aligned new[] / sized aligned delete[]", Address<NewAligned>(&::operator new[]),
         Address<DeleteSizedAligned>(&::operator delete[])},
        {"aligned nothrow new / aligned nothrow delete",
         Address<NewAlignedNothrow>(&::operator new),
         Address<DeleteAlignedNothrow>(&::operator delete)},
        {"aligned nothrow new[] / aligned nothrow delete[]",
         Address<NewAlignedNothrow>(&::operator new[]),
         Address<DeleteAlignedNothrow>(&::operator delete[])},
    };
    // EXPECT and not ASSERT, so one run lists every pair that is split.
    for (const Pair& pair : pairs) {
        EXPECT_EQ(DefinedIn(pair.deallocate), DefinedIn(pair.allocate)) << pair.name;
    }
}

// Every form, used as the language uses it, through whatever allocator the program has.
TEST(AllocationFunctions, EveryFormAllocatesAndFrees)
{
    kro::UseLargeMemoryPages();
    // An alignment of 256 is above what plain new promises on common platforms, so expressions
    // with this type call the align_val_t overloads. Its size is 256 too, so array elements follow
    // each other without padding.
    struct alignas(256) Wide {
        char bytes[256];
    };
    // Repeated so that blocks freed in one round can be handed out again in the next, which gives
    // damage from a wrong free a chance to show.
    for (int round = 0; round < 1000; ++round) {
        auto* one = new char(1);
        auto* many = new char[4096];
        auto* wide = new Wide;
        auto* wides = new Wide[3];
        // The nothrow forms report failure by returning null instead of throwing, hence the null
        // checks below for these two alone.
        auto* none = new (std::nothrow) char[64];
        auto* wideNone = new (std::nothrow) Wide[2];
        ASSERT_NE(none, nullptr);
        ASSERT_NE(wideNone, nullptr);
        // The remainder is 0 only on a multiple of 256; an address ending in 0x80 would give 128.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide) % alignof(Wide), 0u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wides) % alignof(Wide), 0u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wideNone) % alignof(Wide), 0u);
        // Each block goes back through the form that matches its new: delete for single objects,
        // delete[] for arrays. Blocks from nothrow new take the ordinary delete expressions, and
        // those of the wide type reach the aligned overloads without being told to, because the
        // compiler picks them from the type.
        delete one;
        delete[] many;
        delete wide;
        delete[] wides;
        delete[] none;
        delete[] wideNone;
    }
}

}  // namespace
