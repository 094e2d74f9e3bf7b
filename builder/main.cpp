// quillpack: builds and checks Quillset installer packages.
#include <iostream>

#include "builder/cli.h"

int main(int argc, char** argv) {
    return quill::pack::RunQuillpack(argc, argv, std::cout, std::cerr);
}
