// Building a package from a project: the checks (names and folders, the
// stub), the plan (sizes, dates, vectors), the writing through the package
// writer (package/writer.h) into a temporary file beside the output, and
// the rename into place. The encoding of each file's pieces is here too.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "builder/outcome.h"
#include "builder/project.h"
#include "codecs/cipher.h"
#include "codecs/lz.h"
#include "package/keyrecord.h"
#include "package/writer.h"

namespace quill::pack {

struct BuildOptions {
    std::filesystem::path output;
    std::filesystem::path stub;
    bool store = false;                     // no LZ matching: pieces are stored raw
    bool fast = false;                      // quicker, weaker matching
    PackCodec codec = PackCodec::Lz;        // Lzma: one strong stream over the whole archive
    uint32_t dictionary = 0;                // strong codec's dictionary; 0: kStrongDefaultDictionary
    const CipherContext* cipher = nullptr;  // enciphers every payload when set
    const KeyRecord* keyRecord = nullptr;   // a password package: how `cipher` derives from it
    int64_t bodyLimit = kMaxPackageBody;    // lowered by tests
    bool progress = false;                  // one updating line on stderr
    std::optional<int64_t> sourceDate;      // SOURCE_DATE_EPOCH: replaces every file's time
};

struct BuildSummary {
    size_t files = 0;
    int64_t inputBytes = 0;
    int64_t packageBytes = 0;
};

bool BuildPackage(const Project& project, const BuildOptions& options, BuildSummary& summary,
                  Failure& failure);

using quill::EncodedBlock;

// Encodes one piece of a file (at most 65536 bytes, at least 1) into one or
// two blocks. A piece is compressed when that makes it smaller (and
// `encoder` is given). Otherwise it is stored raw; since a reader writes a
// raw block's whole payload, a raw block holds only the piece's 8-byte
// aligned prefix and the rest (up to 7 bytes) follows as a block of literals.
void EncodePiece(const uint8_t* data, size_t size, LzEncoder* encoder, std::vector<EncodedBlock>& out);

// A compressed block made only of literal tokens (9 bits per byte).
EncodedBlock LiteralBlock(const uint8_t* data, size_t size);

// The codec words a stub's marker lists ("lzma/1"), empty when the stub
// carries no marker: a stub built before the strong codec existed.
std::string StubCodecWords(const std::vector<uint8_t>& stub);
// True when the words ("lzma/1;...") name `codec` with a record version of
// at least `version`.
bool StubReadsCodec(const std::string& words, const std::string& codec, unsigned version);

}  // namespace quill::pack
