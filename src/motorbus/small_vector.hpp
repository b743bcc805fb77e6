// A vector of trivially copyable values that keeps its first N elements
// inline, so the packets and replies of an ordinary call never allocate.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>

namespace motorbus {

template <class T, size_t N>
class SmallVector {
    // Elements are moved with memcpy and never destroyed, which this assertion makes sound.
    static_assert(std::is_trivially_copyable_v<T>);

public:
    SmallVector() = default;
    explicit SmallVector(size_t count) { resize(count); }
    SmallVector(std::initializer_list<T> values) { append(std::span<const T>(values.begin(), values.size())); }
    SmallVector(const SmallVector& other) { append(other.span()); }
    SmallVector(SmallVector&& other) noexcept { take(other); }
    SmallVector& operator=(const SmallVector& other) {
        if (this != &other) {
            clear();
            append(other.span());
        }
        return *this;
    }
    SmallVector& operator=(SmallVector&& other) noexcept {
        if (this != &other) {
            // Drops any heap buffer and returns to inline capacity first, since take only replaces
            // capacity_ when other owns a heap buffer.
            heap_.reset();
            capacity_ = N;
            take(other);
        }
        return *this;
    }

    // Once a heap buffer exists it holds every element, and inline_ is no longer read.
    T* data() { return heap_ ? heap_.get() : inline_.data(); }
    const T* data() const { return heap_ ? heap_.get() : inline_.data(); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](size_t i) { return data()[i]; }
    const T& operator[](size_t i) const { return data()[i]; }
    T* begin() { return data(); }
    T* end() { return data() + size_; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size_; }
    std::span<T> span() { return {data(), size_}; }
    std::span<const T> span() const { return {data(), size_}; }

    // Keeps the heap buffer and capacity, so refilling up to the old size does not allocate.
    void clear() { size_ = 0; }
    void reserve(size_t count) { grow_to(count); }
    void resize(size_t count) {
        grow_to(count);
        // Only newly exposed elements are value-initialized; shrinking just lowers size_.
        if (count > size_) std::fill(data() + size_, data() + count, T{});
        size_ = count;
    }
    void push_back(T value) {
        grow_to(size_ + 1);
        data()[size_++] = value;
    }
    void append(std::span<const T> values) {
        if (values.empty()) return;
        grow_to(size_ + values.size());
        std::memcpy(data() + size_, values.data(), values.size() * sizeof(T));
        size_ += values.size();
    }

private:
    // Grows to at least double. With N = 64, a push_back at size 64 asks for 65 and gets 128,
    // while appending 200 bytes to an empty Bytes gets exactly 200. New storage is left
    // uninitialized, and only the first size_ elements are copied over.
    void grow_to(size_t count) {
        if (count <= capacity_) return;
        size_t capacity = std::max(count, capacity_ * 2);
        auto bigger = std::make_unique_for_overwrite<T[]>(capacity);
        if (size_ > 0) std::memcpy(bigger.get(), data(), size_ * sizeof(T));
        heap_ = std::move(bigger);
        capacity_ = capacity;
    }
    // Leaves other empty at inline capacity. A heap buffer is handed over whole, while inline
    // elements are copied, and only the first size_ of them.
    void take(SmallVector& other) {
        if (other.heap_) {
            heap_ = std::move(other.heap_);
            capacity_ = other.capacity_;
        } else if (other.size_ > 0) {
            std::memcpy(inline_.data(), other.inline_.data(), other.size_ * sizeof(T));
        }
        size_ = other.size_;
        other.size_ = 0;
        other.capacity_ = N;
    }

    std::array<T, N> inline_;
    std::unique_ptr<T[]> heap_;
    size_t size_ = 0;
    size_t capacity_ = N;
};

using Bytes = SmallVector<uint8_t, 64>;
using IdList = SmallVector<uint8_t, 32>;

}  // namespace motorbus
