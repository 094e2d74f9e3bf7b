// libFuzzer target for reading packages: the input is written to a file and
// checked exactly as `quillpack verify` and `quillpack info` check it (the
// package reader, the layout checks, the block-header walk and the decoding
// of every chain), once without a cipher context and once with the all-zero
// context, which the enciphered seed packages are built with. Output goes to
// a stream without a buffer, so nothing is printed. Password key records are
// read and checked, but no password is tried: one derivation takes longer
// than a whole fuzz input should.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>

#include "builder/readback.h"
#include "builder/outcome.h"
#include "codecs/cipher.h"
#include "services/binaryfile.h"

namespace {

const std::string& InputPath() {
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("fuzz_package-" + std::to_string(::getpid()) + ".exe")).string();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const quill::CipherContext zeroContext;
    const std::string& path = InputPath();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    const bool written = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written) return 0;

    std::ostream quiet(nullptr);
    quill::pack::Failure failure;
    quill::pack::VerifyPackage(path, quill::pack::KeySource{}, quiet, failure);
    quill::pack::VerifyPackage(path, quill::pack::KeySource{&zeroContext, nullptr}, quiet, failure);
    quill::pack::InfoPackage(path, quiet, failure);
    quill::pack::ListPackage(path, quiet, failure);
    return 0;
}
