// The password of a password-protected package, as quillpack takes it: from
// the first line of a file (--password-file) or from an environment variable
// the command line names (--password-env), never from the command line
// itself, where process lists and shell histories would show it. A variable
// is read only when an option names it, so that one set for a whole CI job
// does not protect every package built there. Its bytes are wiped when it
// goes.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "builder/outcome.h"
#include "codecs/cipher.h"
#include "package/keyrecord.h"

namespace quill::pack {

// The variable the documentation suggests for --password-env.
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

// Where the command line says the password is: at most one of the two.
struct PasswordSource {
    std::optional<std::filesystem::path> file;  // --password-file
    std::optional<std::string> variable;        // --password-env
};

// The password from the file (its first line, without CR LF or LF) or from
// the variable; `out` stays empty when the source names neither. An empty
// password, one longer than kMaxPasswordBytes, or a variable that is not set
// is an input error.
bool LoadPassword(const PasswordSource& source, std::unique_ptr<Password>& out, Failure& failure);

// A new key record (random salt, `iterations`) and the cipher context of
// `password` for a package being built.
bool MakeBuildKey(const Password& password, uint32_t iterations, KeyRecord& record, CipherContext& context,
                  Failure& failure);

}  // namespace quill::pack
