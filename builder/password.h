// The password of a password-protected package, as quillpack takes it: from
// the first line of a file (--password-file) or from the QUILLPACK_PASSWORD
// environment variable, never from the command line, where process lists and
// shell histories would show it. Its bytes are wiped when it goes.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "builder/outcome.h"
#include "codecs/cipher.h"
#include "package/keyrecord.h"

namespace quill::pack {

inline constexpr char kPasswordVariable[] = "QUILLPACK_PASSWORD";
// The file may hold more lines; only this much of it is read.
inline constexpr uint64_t kMaxPasswordFile = 64 * 1024;
inline constexpr size_t kMaxPasswordBytes = 1024;
// The counts `build --iterations` accepts.
inline constexpr uint32_t kMinBuildIterations = 100000;

class Password {
public:
    Password() = default;
    ~Password();
    Password(const Password&) = delete;
    Password& operator=(const Password&) = delete;

    const uint8_t* data() const { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }
    void Assign(const char* text, size_t size);

private:
    std::vector<uint8_t> bytes_;
};

// The password from `file` (its first line, without CR LF or LF) when given,
// otherwise from QUILLPACK_PASSWORD when that is set and not empty; `out`
// stays empty when neither is. An empty first line, or one longer than
// kMaxPasswordBytes, is an input error.
bool LoadPassword(const std::optional<std::filesystem::path>& file, std::unique_ptr<Password>& out,
                  Failure& failure);

// A new key record (random salt, `iterations`) and the cipher context of
// `password` for a package being built.
bool MakeBuildKey(const Password& password, uint32_t iterations, KeyRecord& record, CipherContext& context,
                  Failure& failure);

}  // namespace quill::pack
