// Small Win32 helpers shared by the Windows services, the stub's windows and
// the Windows test programs: a COM reference, a file search handle, the
// ANSI-to-wide conversion that COM calls want, and the shell's special-folder
// lookup. Windows only.
#pragma once
#include <windows.h>

#include <cstddef>
#include <memory>

#include "services/text.h"

namespace quill {

// A COM interface reference, released when it goes out of scope.
template <class T>
class ComRef {
public:
    ComRef() = default;
    ~ComRef() { Reset(); }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;

    void Reset() {
        if (p_ != nullptr) p_->Release();
        p_ = nullptr;
    }
    // The slot a creating call fills; whatever was held is released first.
    T** Out() {
        Reset();
        return &p_;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }
    // Holds `p` as a reference of its own (AddRef).
    void Share(T* p) {
        Reset();
        p_ = p;
        if (p_ != nullptr) p_->AddRef();
    }
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// A FindFirstFile search, closed when it goes out of scope.
class FindHandle {
public:
    explicit FindHandle(HANDLE handle) : handle_(handle) {}
    ~FindHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) FindClose(handle_);
    }
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// UTF-16 text for the wide system calls, NUL-terminated.
class WideText {
public:
    WideText() = default;
    WideText(std::unique_ptr<wchar_t[]> chars, size_t size) : chars_(std::move(chars)), size_(size) {}
    const wchar_t* c_str() const { return chars_ != nullptr ? chars_.get() : L""; }
    wchar_t* data() { return chars_.get(); }  // null when empty and never converted
    bool empty() const { return size_ == 0; }

private:
    std::unique_ptr<wchar_t[]> chars_;
    size_t size_ = 0;
};

// The text in the system's ANSI code page as UTF-16; empty when it cannot
// be converted.
WideText WideFromAnsi(const Text& text);

// A special folder from the shell's own lookup (SHGetFolderPathA), or empty.
// A folder the shell knows but that does not exist yet still counts: it is
// where the folder belongs, which is what both creating a shortcut in it and
// protecting it (and the folders above it) from deletion need.
Text ShellFolderPath(int csidl);

}  // namespace quill
