#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

namespace kro {

// A growing array of plain values that grows with std::realloc. A std::vector or
// std::string copies into a new block and frees the old one afterwards, so a script of
// hundreds of megabytes would sit in memory twice at each growth step; for large blocks the
// C library moves pages instead of bytes (glibc remaps them), and unused capacity is never
// touched.
template <typename T>
class ReallocArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    ReallocArray() = default;
    ~ReallocArray() { std::free(data_); }
    ReallocArray(ReallocArray&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0))
    {
    }
    ReallocArray& operator=(ReallocArray&& other) noexcept
    {
        ReallocArray moved(std::move(other));
        std::swap(data_, moved.data_);
        std::swap(size_, moved.size_);
        std::swap(capacity_, moved.capacity_);
        return *this;
    }
    ReallocArray(const ReallocArray&) = delete;
    ReallocArray& operator=(const ReallocArray&) = delete;

    const T* data() const { return data_; }
    std::size_t size() const { return size_; }
    const T& operator[](std::size_t index) const { return data_[index]; }

    void Append(const T* values, std::size_t count)
    {
        if (count > capacity_ - size_) {
            Grow(count);
        }
        if (count != 0) {
            std::memcpy(data_ + size_, values, count * sizeof(T));
        }
        size_ += count;
    }

private:
    void Grow(std::size_t more)
    {
        constexpr std::size_t kMost = std::numeric_limits<std::size_t>::max() / sizeof(T);
        if (more > kMost - size_) {
            throw std::bad_alloc();
        }
        const std::size_t doubled = capacity_ > kMost / 2 ? kMost : capacity_ * 2;
        const std::size_t wanted = std::max({size_ + more, doubled, std::size_t{64}});
        void* grown = std::realloc(data_, wanted * sizeof(T));
        if (grown == nullptr) {
            throw std::bad_alloc();
        }
        data_ = static_cast<T*>(grown);
        capacity_ = wanted;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace kro
