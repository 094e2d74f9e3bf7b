// Writing a package: the stub, then the archive (header, every file's chain
// of blocks, directory, trailer), the licence text and the configuration
// block, in one sequential pass into a temporary file beside the output.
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

namespace quill::pack {

// Everything in front of the configuration block must lie below 2^31 bytes,
// since the configuration stores its offsets as signed 32-bit numbers.
inline constexpr int64_t kMaxPackageBody = 0x7FFFFFFF;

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

// One stored block before enciphering.
struct EncodedBlock {
    bool strong = false;  // a strong block (codecs/strong.h); `compressed` then does not apply
    bool compressed = false;
    uint32_t bitLength = 0;
    std::vector<uint8_t> payload;  // StoredBlockSize(bitLength, 64) bytes
};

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
