/*
 * Loads a build password from the first line of a file or from a named environment variable, holds
 * it in a Password whose bytes go through WipeBytes on reassignment and destruction, and turns it
 * into a new key record and cipher context. LoadPassword looks at the file source first, so when
 * both sources are set the variable is never read. MakeBuildKey takes a Password that LoadPassword
 * has filled and draws the record's salt from the system random generator before deriving the key.
 */
#include "builder/password.h"

#include <cstdlib>
#include <string>

#include "builder/fileio.h"
#include "package/passwordkey.h"
#include "services/syscrypto.h"

namespace quill::pack {
namespace fs = std::filesystem;

namespace {

// A text buffer that is wiped when it goes.
struct WipedText {
    // Holds the whole file as read, up to kMaxPasswordFile bytes and including any lines after the
    // first, so the destructor wipes all of it on every return path.
    std::string text;
    ~WipedText() { WipeBytes(text.data(), text.size()); }
};

}  // namespace

Password::~Password() { WipeBytes(bytes_.data(), bytes_.size()); }

void Password::Assign(const char* text, size_t size) {
    // clear() keeps the old contents in memory, so they are wiped first.
    WipeBytes(bytes_.data(), bytes_.size());
    bytes_.clear();
    bytes_.reserve(size);  // one allocation: no stale copies left behind
    bytes_.assign(reinterpret_cast<const uint8_t*>(text), reinterpret_cast<const uint8_t*>(text) + size);
}

bool LoadPassword(const PasswordSource& source, std::unique_ptr<Password>& out, Failure& failure) {
    // Reset first, so every failure and the no-source case leave `out` empty.
    out.reset();
    if (source.file) {
        const fs::path& file = *source.file;
        WipedText data;
        std::string problem;
        int code = kExitOk;
        if (!ReadWholeFile(file, data.text, kMaxPasswordFile, code, problem))
            return failure.Set(code, "password file " + problem);
        // Only the first line counts: for "ab\r\ncd" the newline is found at 3, the CR before it
        // takes `end` down to 2, and the password is "ab".
        size_t end = data.text.find('\n');
        if (end == std::string::npos) end = data.text.size();
        if (end > 0 && data.text[end - 1] == '\r') --end;
        const std::string where = "password file '" + ShowPath(file) + "'";
        // A file that starts with "\n" or "\r\n", or an empty file, gives no password.
        if (end == 0) return failure.Set(kExitInput, where + ": the first line is empty");
        if (end > kMaxPasswordBytes)
            return failure.Set(kExitInput, where + ": the password is longer than " +
                                               std::to_string(kMaxPasswordBytes) + " bytes");
        out = std::make_unique<Password>();
        out->Assign(data.text.data(), end);
        return true;
    }
    // Neither source named: success with `out` left empty, which means no password package.
    if (!source.variable) return true;
    const std::string& name = *source.variable;
    // A name holding '=' is refused before getenv is called with it.
    if (name.empty() || name.find('=') != std::string::npos)
        return failure.Set(kExitUsage, "--password-env takes the name of an environment variable, such as " +
                                           std::string(kPasswordVariable));
    const char* env = std::getenv(name.c_str());
    if (env == nullptr) return failure.Set(kExitInput, "--password-env: the environment variable " + name + " is not set");
    if (env[0] == '\0') return failure.Set(kExitInput, "--password-env: the environment variable " + name + " is empty");
    // The length in bytes, which is what kMaxPasswordBytes limits.
    const size_t size = std::char_traits<char>::length(env);
    if (size > kMaxPasswordBytes)
        return failure.Set(kExitInput, "--password-env: the environment variable " + name + " is longer than " +
                                           std::to_string(kMaxPasswordBytes) + " bytes");
    out = std::make_unique<Password>();
    out->Assign(env, size);
    return true;
}

bool MakeBuildKey(const Password& password, uint32_t iterations, KeyRecord& record, CipherContext& context,
                  Failure& failure) {
    // The record is reset, so only `iterations` and the new salt come from this build.
    record = KeyRecord();
    record.iterations = iterations;
    if (!RandomBytes(record.salt.data(), record.salt.size()))
        return failure.Set(kExitIo, "the system's random generator failed");
    if (!MakePackageKey(record, password.data(), password.size(), context))
        return failure.Set(kExitIo, "deriving the key from the password failed");
    return true;
}

}  // namespace quill::pack
