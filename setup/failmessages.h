// Included ahead of every source of the shipped 32-bit stub (the compiler's
// -include). The standard containers pass a message to the C++ library's
// failure functions (std::__throw_length_error and the like), and each object
// file keeps its own copy of those texts, nine of "vector::_M_realloc_insert"
// alone. In the stub those functions end the program without a word
// (setup/runtime.cpp), so their messages are left empty.
#pragma once
#include <bits/c++config.h>

#undef __N
#define __N(msgid) ""
