// Reading packages back: list, info, verify and extract. All of them find
// the pieces with the installer's own reader (OpenPackageView, WalkChain) and
// add the strict checks a tool wants before trusting a package.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "builder/outcome.h"
#include "codecs/cipher.h"
#include "package/package.h"
#include "services/binaryfile.h"

namespace quill::pack {

class Password;

// What deciphers an enciphered package: a context given as it stands, or the
// password of a password-protected one. Either may be absent.
struct KeySource {
    const CipherContext* context = nullptr;
    const Password* password = nullptr;
};

// How a chain of blocks looks when only its headers are walked.
struct HeaderWalk {
    enum class Status { Ok, BadMarker, TooLarge, PayloadShort, PastData, ReadFailed };
    Status status = Status::Ok;
    int64_t blocks = 0;   // block headers seen, the damaged one not counted
    int64_t end = 0;      // position right behind the chain
    int64_t offset = 0;   // where the damage lies
};

// Walks block headers from `start`, skipping payloads, by the installer's
// rules (JudgeBlockHeader); `dataEnd` is where the directory begins.
HeaderWalk WalkBlockHeaders(BinaryFile& file, int64_t fileSize, int64_t start, int64_t dataEnd);
std::string HeaderWalkText(const HeaderWalk& walk);

// An entry's name as shown: its folder below the installation folder and its
// file name, "docs\readme.txt".
std::string EntryDisplayName(const ArchiveEntry& entry);

// The commands. Each names itself ("list: ...") in its failure messages.
// Output goes to `out`; failures are returned in `failure`, never printed.
// `keys` deciphers an enciphered package; `folder` is where extract writes,
// none for every entry's stored folder.
bool ListPackage(const Text& path, std::ostream& out, Failure& failure);
bool InfoPackage(const Text& path, std::ostream& out, Failure& failure);
bool VerifyPackage(const Text& path, const KeySource& keys, std::ostream& out, Failure& failure);
bool ExtractPackage(const Text& path, const std::optional<std::filesystem::path>& folder, const KeySource& keys,
                    std::ostream& out, Failure& failure);

// Loads a 4168-byte cipher context file.
bool LoadCipherContext(const std::filesystem::path& path, CipherContext& cipher, Failure& failure);

// Formats a stored date as "YYYY-MM-DD HH:MM:SS" (UTC), or the raw number
// when it is out of range.
std::string StoredDateText(double date);

}  // namespace quill::pack
