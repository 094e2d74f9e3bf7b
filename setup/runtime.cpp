// The stub's own small C++ runtime pieces. The installer is built without
// exceptions; these definitions keep the static C++ library's exception
// machinery (and its string and allocation code compiled with exceptions)
// out of the executable: allocation goes straight to the process heap, and
// the few "cannot happen" failures of the standard containers end the
// program instead of throwing.
#include <windows.h>

#include <cstddef>
#include <new>
#include <string>

#include "services/divide64.h"

namespace {

[[noreturn]] void Fatal() { ExitProcess(3); }

}  // namespace

void* operator new(std::size_t n) {
    void* p = HeapAlloc(GetProcessHeap(), 0, n != 0 ? n : 1);
    if (p == nullptr) Fatal();
    return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return HeapAlloc(GetProcessHeap(), 0, n != 0 ? n : 1); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return HeapAlloc(GetProcessHeap(), 0, n != 0 ? n : 1); }
void operator delete(void* p) noexcept {
    if (p != nullptr) HeapFree(GetProcessHeap(), 0, p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace std {
// Defined here, or the C++ library's object that defines it comes along with
// its unwind tables.
const nothrow_t nothrow{};
void __throw_bad_alloc() { Fatal(); }
void __throw_bad_array_new_length() { Fatal(); }
void __throw_length_error(const char*) { Fatal(); }
void __throw_logic_error(const char*) { Fatal(); }
void __throw_out_of_range(const char*) { Fatal(); }
void __throw_out_of_range_fmt(const char*, ...) { Fatal(); }
void __throw_invalid_argument(const char*) { Fatal(); }
void __throw_bad_function_call() { Fatal(); }
}  // namespace std

// The text type's code, compiled here without exceptions.
template class std::__cxx11::basic_string<char>;
