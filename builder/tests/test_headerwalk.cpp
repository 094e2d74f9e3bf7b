// The two walkers of a chain, the installer's (WalkChain, which decodes) and
// quillpack's header walk (which skips payloads), judge every block header
// alike: where a chain ends, what is damage, and how many blocks count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder/readback.h"
#include "package/chain.h"
#include "tests/unit/packagefixture.h"

namespace quill::pack {
namespace {

using quilltest::Block;
using quilltest::Bytes;

// A ChainSink that throws the decoded bytes away and only adds up their sizes, so each case can
// check how much payload WalkChain handed out before it stopped.
class CountSink : public ChainSink {
public:
    // Always returns true, so the sink never ends a walk; only the chain's own headers decide each
    // case's status.
    bool Write(const uint8_t*, uint32_t size) override {
        bytes += size;
        return true;
    }
    int64_t bytes = 0;
};

// Concatenates the encoded blocks in the order given into one chain image; an empty list gives an
// empty image.
Bytes Join(std::initializer_list<Bytes> blocks) {
    Bytes out;
    for (const Bytes& b : blocks) out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Each case is read by both walkers from the same file. In "only the last flag's low byte counts",
// the flags 256 and 257 have low bytes 0 and 1, so the walk stops after the second block: 2 blocks
// and 16 bytes, and the 'X' block is never read. "One bit more" is refused before the block is
// counted, so 0 blocks and 0 bytes.
TEST(BlockHeaderJudge, BothWalkersReadAChainAlike) {
    const Bytes eight(8, 0x61);
    const struct {
        const char* what;
        Bytes chain;
        ChainStatus chainStatus;
        HeaderWalk::Status walkStatus;
        int64_t blocks;  // counted by the header walk
        int64_t bytes;   // handed out by the chain walk
    } cases[] = {
        {"a zero bit length ends the chain whatever its marker", Join({Block('X', 0, 0, 0, {})}),
         ChainStatus::Complete, HeaderWalk::Status::Ok, 1, 0},
        {"a zero bit length behind a block ends it too",
         Join({Block(kBlockMarker, 0, 64, 0, eight), Block(kBlockMarker, 0, 0, 0, {}), Block('X', 0, 64, 1, eight)}),
         ChainStatus::Complete, HeaderWalk::Status::Ok, 2, 8},
        {"only the last flag's low byte counts",
         Join({Block(kBlockMarker, 0, 64, 256, eight), Block(kBlockMarker, 0, 64, 257, eight), Block('X', 0, 64, 1, eight)}),
         ChainStatus::Complete, HeaderWalk::Status::Ok, 2, 16},
        {"a wrong marker", Join({Block(kBlockMarker, 0, 64, 0, eight), Block('c', 0, 64, 1, eight)}),
         ChainStatus::BadMarker, HeaderWalk::Status::BadMarker, 1, 8},
        {"the largest payload", Join({Block(kBlockMarker, 0, kMaxBlockBits, 1, Bytes(kMaxBlockBytes, 7))}),
         ChainStatus::Complete, HeaderWalk::Status::Ok, 1, kMaxBlockBytes},
        {"one bit more", Join({Block(kBlockMarker, 0, kMaxBlockBits + 1, 1, Bytes(kMaxBlockBytes + 8, 7))}),
         ChainStatus::BlockTooLarge, HeaderWalk::Status::TooLarge, 0, 0},
        {"a payload cut short", Join({Block(kBlockMarker, 0, 128, 1, eight)}),
         ChainStatus::PayloadShort, HeaderWalk::Status::PayloadShort, 0, 0},
    };
    // One file is rewritten for each case, and the two buffers are shared by every case.
    quilltest::TempDir dir;
    std::vector<uint8_t> block(kBlockBufferSize), spare(kBlockBufferSize);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        quilltest::WriteWholeFile(dir / "chain", c.chain);
        BinaryFile file;
        ASSERT_TRUE(OpenForRead(file, dir / "chain"));
        const int64_t size = static_cast<int64_t>(c.chain.size());

        // The header walk covers the whole file, from offset 0 to its size, without decoding any
        // payload.
        const HeaderWalk walk = WalkBlockHeaders(file, size, 0, size);
        EXPECT_EQ(walk.status, c.walkStatus);
        EXPECT_EQ(walk.blocks, c.blocks);

        // Only the file is set on the reader; the rest keeps its defaults.
        ChainReader reader;
        reader.file = &file;
        ChainBuffers buffers{block.data(), spare.data()};
        CountSink sink;
        ChainBlock last;
        // For "a wrong marker", the first block's 8 bytes reach the sink before the walk stops on
        // the second block.
        EXPECT_EQ(WalkChain(reader, 0, {}, buffers, sink, last), c.chainStatus);
        EXPECT_EQ(sink.bytes, c.bytes);
    }
}

}  // namespace
}  // namespace quill::pack
