// A small growable array for the Windows builds of the core: the subset of
// std::vector the core uses. std::vector brings its own growth code for
// every element type; here growth is one untyped function shared by all of
// them, which moves the elements to their new place by their bytes. So an
// element must not point into itself: texts (LightText), lists, numbers and
// structures of those are fine.
#pragma once
#include <cstddef>
#include <initializer_list>
#include <new>
#include <utility>

namespace quill {

// A list's storage: the elements from `begin` up to `end`, room up to `limit`.
struct ListBytes {
    char* begin = nullptr;
    char* end = nullptr;
    char* limit = nullptr;
};

// Moves the elements into storage for at least `count` elements of
// `elementSize` bytes (twice the room when `count` is 0: room for one more)
// and returns the former storage, which the caller releases with
// ReleaseListBytes once it no longer reads from it.
char* MoveListBytes(ListBytes& bytes, std::size_t count, std::size_t elementSize);
void ReleaseListBytes(char* storage) noexcept;

template <class T>
class LightList {
public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = T*;
    using const_iterator = const T*;
    using reference = T&;
    using const_reference = const T&;

    LightList() noexcept = default;
    LightList(std::initializer_list<T> items) {
        for (const T& item : items) push_back(item);
    }
    LightList(const LightList& other) {
        for (const T& item : other) push_back(item);
    }
    LightList(LightList&& other) noexcept : bytes_(other.bytes_) { other.bytes_ = {}; }
    ~LightList() {
        clear();
        ReleaseListBytes(bytes_.begin);
    }
    LightList& operator=(const LightList& other) {
        if (this != &other) {
            clear();
            for (const T& item : other) push_back(item);
        }
        return *this;
    }
    LightList& operator=(LightList&& other) noexcept {
        if (this != &other) {
            clear();
            ReleaseListBytes(bytes_.begin);
            bytes_ = other.bytes_;
            other.bytes_ = {};
        }
        return *this;
    }

    size_type size() const noexcept { return static_cast<size_type>(end() - begin()); }
    size_type capacity() const noexcept { return static_cast<size_type>(bytes_.limit - bytes_.begin) / sizeof(T); }
    bool empty() const noexcept { return bytes_.end == bytes_.begin; }
    T* data() noexcept { return begin(); }
    const T* data() const noexcept { return begin(); }
    iterator begin() noexcept { return reinterpret_cast<T*>(bytes_.begin); }
    iterator end() noexcept { return reinterpret_cast<T*>(bytes_.end); }
    const_iterator begin() const noexcept { return reinterpret_cast<const T*>(bytes_.begin); }
    const_iterator end() const noexcept { return reinterpret_cast<const T*>(bytes_.end); }
    T& operator[](size_type i) noexcept { return begin()[i]; }
    const T& operator[](size_type i) const noexcept { return begin()[i]; }
    T& front() noexcept { return *begin(); }
    const T& front() const noexcept { return *begin(); }
    T& back() noexcept { return end()[-1]; }
    const T& back() const noexcept { return end()[-1]; }

    void reserve(size_type n) {
        if (n > capacity()) ReleaseListBytes(MoveListBytes(bytes_, n, sizeof(T)));
    }
    // The arguments may name an element of this list: the former storage
    // stays until the new element is made.
    template <class... Args>
    T& emplace_back(Args&&... args) {
        char* former = nullptr;
        if (bytes_.end == bytes_.limit) former = MoveListBytes(bytes_, 0, sizeof(T));
        T* made = ::new (static_cast<void*>(bytes_.end)) T(std::forward<Args>(args)...);
        bytes_.end += sizeof(T);
        ReleaseListBytes(former);
        return *made;
    }
    void push_back(const T& item) { emplace_back(item); }
    void push_back(T&& item) { emplace_back(std::move(item)); }
    void pop_back() noexcept {
        bytes_.end -= sizeof(T);
        reinterpret_cast<T*>(bytes_.end)->~T();
    }
    void clear() noexcept {
        while (!empty()) pop_back();
    }

private:
    ListBytes bytes_;
};

}  // namespace quill
