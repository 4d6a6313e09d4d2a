#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace kro::platform {

// Large buffers here are filled front to back right after they are made. On machines where
// every first touch of a small page is expensive, asking for huge pages and growing in
// place (instead of copying into a new buffer) removes most of that cost.

// Memory for `bytes` bytes, zero or more; throws std::bad_alloc when there is none.
void* AllocateLarge(std::size_t bytes);
// Grows a block from AllocateLarge, keeping its content; may move it.
void* GrowLarge(void* block, std::size_t oldBytes, std::size_t newBytes);
void FreeLarge(void* block, std::size_t bytes) noexcept;
// The capacity AllocateLarge and GrowLarge actually hand out for a request.
std::size_t LargeCapacityFor(std::size_t bytes);

// Hints that the memory in [data, data + bytes) is about to be filled; harmless anywhere.
void AdviseFillSoon(const void* data, std::size_t bytes) noexcept;

// A growing array of plain values in such memory.
template <typename T>
class LargeArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    LargeArray() = default;
    ~LargeArray() { FreeLarge(data_, capacity_ * sizeof(T)); }
    LargeArray(const LargeArray&) = delete;
    LargeArray& operator=(const LargeArray&) = delete;
    LargeArray(LargeArray&& other) noexcept { Swap(other); }
    LargeArray& operator=(LargeArray&& other) noexcept
    {
        LargeArray moved(std::move(other));
        Swap(moved);
        return *this;
    }

    const T* data() const { return data_; }
    std::size_t size() const { return size_; }
    const T& operator[](std::size_t index) const { return data_[index]; }

    void Append(const T* values, std::size_t count)
    {
        if (count > capacity_ - size_) {
            Grow(size_ + count);
        }
        if (count != 0) {
            std::memcpy(data_ + size_, values, count * sizeof(T));
        }
        size_ += count;
    }
    void PushBack(const T& value) { Append(&value, 1); }

private:
    void Grow(std::size_t needed)
    {
        const std::size_t wanted = std::max(needed, capacity_ * 2);
        if (wanted > static_cast<std::size_t>(-1) / sizeof(T)) {
            throw std::bad_alloc();
        }
        const std::size_t bytes = LargeCapacityFor(wanted * sizeof(T));
        data_ = static_cast<T*>(data_ == nullptr ? AllocateLarge(bytes)
                                                 : GrowLarge(data_, capacity_ * sizeof(T), bytes));
        capacity_ = bytes / sizeof(T);
    }

    void Swap(LargeArray& other) noexcept
    {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace kro::platform
