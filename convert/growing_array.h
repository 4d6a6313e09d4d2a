#pragma once

#include "platform/huge_pages.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

namespace kro {

// A growing array of plain values in huge-page memory (see huge_pages.h). Unlike a
// std::vector it grows by moving pages, not by copying into a new block and freeing the old
// one after, so a script of hundreds of megabytes never sits in memory twice, and capacity
// it has not used yet is never touched.
template <typename T>
class GrowingArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    GrowingArray() = default;
    ~GrowingArray() { platform::FreeHugePageBlock(block_); }
    GrowingArray(GrowingArray&& other) noexcept
        : block_(std::exchange(other.block_, {})), size_(std::exchange(other.size_, 0))
    {
    }
    GrowingArray& operator=(GrowingArray&& other) noexcept
    {
        GrowingArray moved(std::move(other));
        std::swap(block_, moved.block_);
        std::swap(size_, moved.size_);
        return *this;
    }
    GrowingArray(const GrowingArray&) = delete;
    GrowingArray& operator=(const GrowingArray&) = delete;

    const T* data() const { return static_cast<const T*>(block_.data); }
    std::size_t size() const { return size_; }
    const T& operator[](std::size_t index) const { return data()[index]; }

    void Append(const T* values, std::size_t count)
    {
        if (count > Capacity() - size_) {
            Grow(count);
        }
        if (count != 0) {
            std::memcpy(static_cast<T*>(block_.data) + size_, values, count * sizeof(T));
        }
        size_ += count;
    }

private:
    std::size_t Capacity() const { return block_.bytes / sizeof(T); }

    void Grow(std::size_t more)
    {
        constexpr std::size_t kMost = std::numeric_limits<std::size_t>::max() / sizeof(T);
        if (more > kMost - size_) {
            throw std::bad_alloc();
        }
        const std::size_t doubled = Capacity() > kMost / 2 ? kMost : Capacity() * 2;
        const std::size_t wanted = std::max({size_ + more, doubled, std::size_t{64}});
        block_ = platform::GrowHugePageBlock(block_, size_ * sizeof(T), wanted * sizeof(T));
    }

    platform::HugePageBlock block_;
    std::size_t size_ = 0;
};

}  // namespace kro
