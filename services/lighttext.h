// A small text type for the Windows builds of the core: the subset of
// std::string the core uses, with every operation that allocates, copies or
// frees out of line, so that each construction, copy and destruction is one
// call at its site rather than the standard string's inlined short-string
// branches. Three words (buffer, size, capacity); the buffer always ends in
// a NUL, and an empty text that never grew points at one shared NUL.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace quill {

// Holds its text in data_, size_ and capacity_. The members defined in this header read those
// fields, hand them on or forward to declared members, and apart from the std::string conversion
// none of them allocates itself.
class LightText {
public:
    using value_type = char;
    using size_type = std::size_t;
    using traits_type = std::char_traits<char>;
    using iterator = char*;
    using const_iterator = const char*;
    // The largest size_type. It is the default length meaning "to the end" for assign, append,
    // erase and substr, and the default start meaning "from the end" for rfind and the find_last_
    // members; callers compare find results with it for "not found".
    static constexpr size_type npos = static_cast<size_type>(-1);

    LightText() noexcept;
    // Implicit, so a string literal or any other NUL-terminated const char* converts wherever a
    // LightText is expected.
    LightText(const char* s);
    LightText(const char* s, size_type n);
    LightText(size_type n, char c);
    // Delegates with the pointer distance as the length, so first and last must point into one
    // array, with first not after last.
    LightText(const char* first, const char* last) : LightText(first, static_cast<size_type>(last - first)) {}
    // Explicit, so a std::string_view becomes a LightText only where the conversion is written
    // out; the std::string constructor below is implicit.
    explicit LightText(std::string_view s);
    LightText(const std::string& s);
    LightText(const LightText& other);
    LightText(LightText&& other) noexcept;
    ~LightText();

    LightText& operator=(const LightText& other);
    LightText& operator=(LightText&& other) noexcept;
    LightText& operator=(const char* s);
    LightText& operator=(std::string_view s);
    LightText& operator=(char c);

    size_type size() const noexcept { return size_; }
    size_type length() const noexcept { return size_; }
    size_type capacity() const noexcept { return capacity_; }
    bool empty() const noexcept { return size_ == 0; }
    const char* c_str() const noexcept { return data_; }
    const char* data() const noexcept { return data_; }
    char* data() noexcept { return data_; }
    // No bounds check: i must be at most size_, and index size_ reads the terminating NUL.
    char& operator[](size_type i) noexcept { return data_[i]; }
    const char& operator[](size_type i) const noexcept { return data_[i]; }
    char& front() noexcept { return data_[0]; }
    const char& front() const noexcept { return data_[0]; }
    // Reads data_[size_ - 1], so the text must not be empty.
    char& back() noexcept { return data_[size_ - 1]; }
    const char& back() const noexcept { return data_[size_ - 1]; }
    iterator begin() noexcept { return data_; }
    iterator end() noexcept { return data_ + size_; }
    const_iterator begin() const noexcept { return data_; }
    const_iterator end() const noexcept { return data_ + size_; }
    // Implicit, so a LightText can be passed to any std::string_view parameter, including those of
    // the find, compare, Equal and Join members; the std::string conversion below is explicit and
    // builds a new string each time.
    operator std::string_view() const noexcept { return {data_, size_}; }
    explicit operator std::string() const { return std::string(data_, size_); }

    void clear() noexcept;
    void reserve(size_type n);
    void resize(size_type n, char c = '\0');
    void push_back(char c);
    void pop_back() noexcept;
    void swap(LightText& other) noexcept;

    LightText& assign(const char* s, size_type n);
    LightText& assign(std::string_view s);
    LightText& assign(size_type n, char c);
    // View gives at most n characters from pos, so the default npos takes the rest of s: "abcdef"
    // with pos 2 gives "cdef".
    LightText& assign(const LightText& s, size_type pos, size_type n = npos) { return assign(s.View(pos, n)); }
    LightText& append(const char* s, size_type n);
    LightText& append(std::string_view s);
    LightText& append(size_type n, char c);
    LightText& append(const LightText& s, size_type pos, size_type n = npos) { return append(s.View(pos, n)); }
    LightText& operator+=(std::string_view s) { return append(s); }
    LightText& operator+=(const LightText& s) { return append(s.data_, s.size_); }
    LightText& operator+=(const char* s);
    LightText& operator+=(char c) {
        push_back(c);
        return *this;
    }
    LightText& insert(size_type pos, std::string_view s);
    LightText& insert(size_type pos, size_type n, char c);
    // The offset is taken before the insert and the pointer is rebuilt from data_ after it, so the
    // returned iterator stays right even if the insert moves the buffer.
    iterator insert(const_iterator at, char c) {
        const size_type pos = static_cast<size_type>(at - data_);
        insert(pos, 1, c);
        return data_ + pos;
    }
    LightText& erase(size_type pos = 0, size_type n = npos);
    LightText& replace(size_type pos, size_type n, std::string_view s);

    LightText substr(size_type pos = 0, size_type n = npos) const;
    size_type find(char c, size_type pos = 0) const noexcept;
    size_type find(std::string_view s, size_type pos = 0) const noexcept;
    size_type rfind(char c, size_type pos = npos) const noexcept;
    size_type rfind(std::string_view s, size_type pos = npos) const noexcept;
    size_type find_first_of(std::string_view set, size_type pos = 0) const noexcept;
    size_type find_last_of(std::string_view set, size_type pos = npos) const noexcept;
    size_type find_first_not_of(std::string_view set, size_type pos = 0) const noexcept;
    size_type find_last_not_of(std::string_view set, size_type pos = npos) const noexcept;
    // The single-character forms reuse find and rfind, each of which searches for that one
    // character.
    size_type find_first_of(char c, size_type pos = 0) const noexcept { return find(c, pos); }
    size_type find_last_of(char c, size_type pos = npos) const noexcept { return rfind(c, pos); }
    // Wraps the parameter c as a one-character view; the view lives only for the call, which is as
    // long as it is used.
    size_type find_first_not_of(char c, size_type pos = 0) const noexcept {
        return find_first_not_of(std::string_view(&c, 1), pos);
    }
    size_type find_last_not_of(char c, size_type pos = npos) const noexcept {
        return find_last_not_of(std::string_view(&c, 1), pos);
    }
    int compare(std::string_view s) const noexcept;
    int compare(size_type pos, size_type n, std::string_view s) const noexcept;
    bool starts_with(std::string_view s) const noexcept;
    bool ends_with(std::string_view s) const noexcept;

    // The LightText and std::string cases reach Equal(std::string_view, std::string_view) through
    // implicit conversions, while a const char* picks the overload that takes one.
    friend bool operator==(const LightText& a, const LightText& b) noexcept { return Equal(a, b); }
    friend bool operator==(const LightText& a, std::string_view b) noexcept { return Equal(a, b); }
    friend bool operator==(const LightText& a, const char* b) noexcept { return Equal(a, b); }
    friend bool operator==(const LightText& a, const std::string& b) noexcept { return Equal(a, b); }
    // Only operator< is defined for ordering; it uses compare, with b passed through its
    // string_view conversion.
    friend bool operator<(const LightText& a, const LightText& b) noexcept { return a.compare(b) < 0; }

    friend LightText operator+(const LightText& a, const LightText& b) { return Join(a, b); }
    friend LightText operator+(const LightText& a, std::string_view b) { return Join(a, b); }
    friend LightText operator+(std::string_view a, const LightText& b) { return Join(a, b); }
    friend LightText operator+(const LightText& a, const char* b) { return Join(a, b); }
    friend LightText operator+(const char* a, const LightText& b) { return Join(a, b); }
    friend LightText operator+(const LightText& a, const std::string& b) { return Join(a, b); }
    friend LightText operator+(const std::string& a, const LightText& b) { return Join(a, b); }
    // A char is passed as a one-character view of the parameter itself, so Join sees it as a text
    // of length one.
    friend LightText operator+(const LightText& a, char b) { return Join(a, std::string_view(&b, 1)); }
    friend LightText operator+(char a, const LightText& b) { return Join(std::string_view(&a, 1), b); }
    // Appending to a temporary reuses its buffer.
    friend LightText operator+(LightText&& a, const LightText& b) { return std::move(a.append(b.data_, b.size_)); }
    // append returns a reference, so std::move is needed for the result to be move-constructed
    // from a and take its buffer rather than copy it.
    friend LightText operator+(LightText&& a, std::string_view b) { return std::move(a.append(b)); }
    friend LightText operator+(LightText&& a, const char* b) { return std::move(a += b); }
    friend LightText operator+(LightText&& a, const std::string& b) { return std::move(a.append(b)); }
    friend LightText operator+(LightText&& a, char b) { return std::move(a.append(1, b)); }

private:
    // The part of the text from pos, at most n characters.
    std::string_view View(size_type pos, size_type n) const noexcept;
    static bool Equal(std::string_view a, std::string_view b) noexcept;
    static bool Equal(const LightText& a, const char* b) noexcept;
    // Builds the sum of two texts; the const char* overloads below take the NUL-terminated side as
    // it is.
    static LightText Join(std::string_view a, std::string_view b);
    static LightText Join(const LightText& a, const char* b);
    static LightText Join(const char* a, const LightText& b);
    // Room for at least n characters (and the NUL), keeping the contents.
    void Grow(size_type n);

    char* data_;
    // The character count, not including the NUL.
    size_type size_;
    size_type capacity_;  // 0: data_ is the shared empty text
};

}  // namespace quill
