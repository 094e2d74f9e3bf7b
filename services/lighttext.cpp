/*
 * LightText keeps a NUL-terminated buffer of capacity_ + 1 bytes, or the shared one-byte gEmpty
 * while capacity_ is zero. Most edits funnel into replace, character fills into insert(pos, n, c),
 * and both call Grow for room. Searches and comparisons are views over string_view, so positions
 * and npos behave as there.
 */
#include "services/lighttext.h"

#include <cstring>
#include <utility>

namespace quill {

namespace {

// Every text with capacity_ zero points here; the destructor and Grow free data_ only when
// capacity_ is nonzero, so this buffer is never deleted.
char gEmpty[1] = {'\0'};

using size_type = LightText::size_type;

// The part of [pos, pos + n) that lies in a text of `size` characters.
size_type Clip(size_type size, size_type pos, size_type n) {
    // Example: size 5, pos 3, n 10 gives 2; pos 7 is first pulled back to 5 and gives 0. An npos
    // count is cut the same way.
    if (pos > size) pos = size;
    return n < size - pos ? n : size - pos;
}

}  // namespace

LightText::LightText() noexcept : data_(gEmpty), size_(0), capacity_(0) {}

LightText::LightText(const char* s) : LightText(std::string_view(s)) {}

LightText::LightText(const char* s, size_type n) : LightText(std::string_view(s, n)) {}

LightText::LightText(size_type n, char c) : LightText() { append(n, c); }

LightText::LightText(std::string_view s) : LightText() { append(s); }

LightText::LightText(const std::string& s) : LightText(std::string_view(s)) {}

LightText::LightText(const LightText& other) : LightText(std::string_view(other)) {}

// The source is left on gEmpty with capacity zero, so its destructor frees nothing.
LightText::LightText(LightText&& other) noexcept : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = gEmpty;
    other.size_ = 0;
    other.capacity_ = 0;
}

LightText::~LightText() {
    if (capacity_ != 0) delete[] data_;
}

LightText& LightText::operator=(const LightText& other) {
    if (this != &other) assign(other.data_, other.size_);
    return *this;
}

LightText& LightText::operator=(LightText&& other) noexcept {
    // Swapping hands this text's former buffer to `other`, whose destructor frees it.
    swap(other);
    return *this;
}

LightText& LightText::operator=(const char* s) { return assign(std::string_view(s)); }

LightText& LightText::operator=(std::string_view s) { return assign(s); }

LightText& LightText::operator=(char c) { return assign(1, c); }

void LightText::Grow(size_type n) {
    if (n <= capacity_) return;
    // Capacity at least doubles, never falls below n and never below 15: capacity 20 asked for 21
    // becomes 40, capacity 0 asked for 3 becomes 15. The copy takes size_ + 1 bytes to carry the
    // NUL along.
    size_type room = capacity_ * 2;
    if (room < n) room = n;
    if (room < 15) room = 15;
    char* grown = new char[room + 1];
    std::memcpy(grown, data_, size_ + 1);
    if (capacity_ != 0) delete[] data_;
    data_ = grown;
    capacity_ = room;
}

void LightText::clear() noexcept { resize(0); }

void LightText::reserve(size_type n) { Grow(n); }

void LightText::resize(size_type n, char c) {
    if (n > size_) {
        append(n - size_, c);
    } else if (capacity_ != 0) {
        size_ = n;
        data_[n] = '\0';
    }
}

void LightText::push_back(char c) { append(1, c); }

void LightText::pop_back() noexcept { resize(size_ - 1); }

void LightText::swap(LightText& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
}

LightText& LightText::assign(const char* s, size_type n) { return replace(0, size_, std::string_view(s, n)); }

LightText& LightText::assign(std::string_view s) { return replace(0, size_, s); }

LightText& LightText::assign(size_type n, char c) {
    // Clearing first leaves room in place, so append can often fill the existing buffer.
    clear();
    return append(n, c);
}

LightText& LightText::append(const char* s, size_type n) { return replace(size_, 0, std::string_view(s, n)); }

LightText& LightText::append(std::string_view s) { return replace(size_, 0, s); }

LightText& LightText::append(size_type n, char c) { return insert(size_, n, c); }

LightText& LightText::insert(size_type pos, std::string_view s) { return replace(pos, 0, s); }

LightText& LightText::insert(size_type pos, size_type n, char c) {
    if (pos > size_) pos = size_;
    Grow(size_ + n);
    // The tail moves n places together with its NUL before the gap is filled with `c`.
    std::memmove(data_ + pos + n, data_ + pos, size_ - pos + 1);
    std::memset(data_ + pos, c, n);
    size_ += n;
    return *this;
}

LightText& LightText::erase(size_type pos, size_type n) { return replace(pos, n, std::string_view()); }

LightText& LightText::replace(size_type pos, size_type n, std::string_view s) {
    if (pos > size_) pos = size_;
    n = Clip(size_, pos, n);
    const size_type total = size_ - n + s.size();
    // An empty result on a text without a buffer needs no work and stays on gEmpty.
    if (total == 0 && capacity_ == 0) return *this;
    // The replacement may be part of this text: build into a fresh buffer
    // when it is, or when this one is too small.
    const bool inside = s.data() >= data_ && s.data() <= data_ + size_;
    if (inside || total > capacity_) {
        // The prefix, the replacement and the suffix are copied in that order; the swap leaves the
        // old buffer in `built`, which frees it on return.
        LightText built;
        built.Grow(total);
        std::memcpy(built.data_, data_, pos);
        std::memcpy(built.data_ + pos, s.data(), s.size());
        std::memcpy(built.data_ + pos + s.size(), data_ + pos + n, size_ - pos - n);
        built.size_ = total;
        built.data_[total] = '\0';
        swap(built);
        return *this;
    }
    // The suffix and its NUL move first, so a longer or shorter replacement never overwrites them:
    // for "abcdef", replace(1, 2, "WXYZ") moves "def" from 3 to 5, then writes "WXYZ" at 1, giving
    // "aWXYZdef".
    std::memmove(data_ + pos + s.size(), data_ + pos + n, size_ - pos - n + 1);
    std::memcpy(data_ + pos, s.data(), s.size());
    size_ = total;
    return *this;
}

std::string_view LightText::View(size_type pos, size_type n) const noexcept {
    // Both the start and the length are clipped, so an out-of-range request gives an empty or
    // shortened view instead of reading past the text.
    if (pos > size_) pos = size_;
    return std::string_view(data_ + pos, Clip(size_, pos, n));
}

LightText LightText::substr(size_type pos, size_type n) const { return LightText(View(pos, n)); }

size_type LightText::find(char c, size_type pos) const noexcept { return std::string_view(*this).find(c, pos); }

size_type LightText::find(std::string_view s, size_type pos) const noexcept {
    return std::string_view(*this).find(s, pos);
}

size_type LightText::rfind(char c, size_type pos) const noexcept { return std::string_view(*this).rfind(c, pos); }

size_type LightText::rfind(std::string_view s, size_type pos) const noexcept {
    return std::string_view(*this).rfind(s, pos);
}

size_type LightText::find_first_of(std::string_view set, size_type pos) const noexcept {
    return std::string_view(*this).find_first_of(set, pos);
}

size_type LightText::find_last_of(std::string_view set, size_type pos) const noexcept {
    return std::string_view(*this).find_last_of(set, pos);
}

size_type LightText::find_first_not_of(std::string_view set, size_type pos) const noexcept {
    return std::string_view(*this).find_first_not_of(set, pos);
}

size_type LightText::find_last_not_of(std::string_view set, size_type pos) const noexcept {
    return std::string_view(*this).find_last_not_of(set, pos);
}

int LightText::compare(std::string_view s) const noexcept { return std::string_view(*this).compare(s); }

int LightText::compare(size_type pos, size_type n, std::string_view s) const noexcept {
    return std::string_view(*this).compare(pos, n, s);
}

bool LightText::starts_with(std::string_view s) const noexcept { return std::string_view(*this).starts_with(s); }

bool LightText::ends_with(std::string_view s) const noexcept { return std::string_view(*this).ends_with(s); }

LightText& LightText::operator+=(const char* s) { return append(std::string_view(s)); }

bool LightText::Equal(std::string_view a, std::string_view b) noexcept { return a == b; }

bool LightText::Equal(const LightText& a, const char* b) noexcept { return std::string_view(a) == b; }

LightText LightText::Join(const LightText& a, const char* b) { return Join(std::string_view(a), b); }

LightText LightText::Join(const char* a, const LightText& b) { return Join(a, std::string_view(b)); }

LightText LightText::Join(std::string_view a, std::string_view b) {
    LightText joined;
    // One Grow for the combined length lets both appends fill the same buffer.
    joined.Grow(a.size() + b.size());
    joined.append(a);
    joined.append(b);
    return joined;
}

}  // namespace quill
