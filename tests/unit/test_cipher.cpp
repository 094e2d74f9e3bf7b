// The package block cipher: round function, block, CBC passes, stored form.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/cipher.h"

namespace quill {
namespace {

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetLe32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

std::unique_ptr<CipherContext> PseudoContext(uint32_t seed) {
    auto ctx = std::make_unique<CipherContext>();
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    for (uint32_t* table : {ctx->S0, ctx->S1, ctx->S2, ctx->S3})
        for (int i = 0; i < 256; ++i) table[i] = next();
    for (auto& p : ctx->P) p = next();
    return ctx;
}

TEST(CipherF, IndexesTablesFromTheLowByte) {
    enum Table { kS0, kS1, kS2, kS3 };
    const struct {
        Table table;
        uint32_t x;
        uint32_t expect;
    } cases[] = {
        {kS0, 1, 1}, {kS0, 1u << 24, 0}, {kS3, 1, 0}, {kS3, 1u << 24, 1},
        {kS1, 1u << 8, 1}, {kS1, 1, 0}, {kS2, 1u << 16, 1}, {kS2, 1u << 8, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        CipherContext ctx;
        uint32_t* tables[] = {ctx.S0, ctx.S1, ctx.S2, ctx.S3};
        tables[c.table][1] = 1;
        EXPECT_EQ(CipherF(ctx, c.x), c.expect);
    }
}

TEST(CipherF, AddsXorsAndAddsInOrder) {
    CipherContext ctx;
    ctx.S0[0] = 0xFFFFFFFFu;  // S0 + S1 wraps to 1
    ctx.S1[0] = 2;
    ctx.S2[0] = 3;
    ctx.S3[0] = 5;
    EXPECT_EQ(CipherF(ctx, 0), ((1u ^ 3u) + 5u));
}

TEST(CipherBlock, KnownAnswers) {
    const uint32_t l0 = 0x11223344u, r0 = 0xA0B0C0D0u, k = 0x0F0F0000u;
    const struct {
        const char* name;
        void (*setup)(CipherContext&);
        uint32_t l, r;
    } cases[] = {
        {"all zero swaps the halves", [](CipherContext&) {}, r0, l0},
        {"whitening words", [](CipherContext& c) { c.P[0] = 0x1000; c.P[1] = 0x2000; }, r0 ^ 0x1000, l0 ^ 0x2000},
        {"first round key P17", [](CipherContext& c) { c.P[17] = 0x0F0F0000u; }, r0, l0 ^ k},
        {"last round key P2", [](CipherContext& c) { c.P[2] = 0x0F0F0000u; }, r0 ^ k, l0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CipherContext ctx;
        c.setup(ctx);
        uint32_t l = l0, r = r0;
        DecryptBlock64(ctx, l, r);
        EXPECT_EQ(l, c.l);
        EXPECT_EQ(r, c.r);
    }
    // The round function feeds on the keyed left half: with F(x) = X only
    // for a low byte of 0, (0, 0) cycles through (X, 0), (0, X), (0, 0) and
    // leaves the 16th round at (X, 0), swapped back to (0, X).
    CipherContext ctx;
    ctx.S0[0] = 0x01020304u;
    uint32_t l = 0, r = 0;
    DecryptBlock64(ctx, l, r);
    EXPECT_EQ(l, 0u);
    EXPECT_EQ(r, 0x01020304u);
}

TEST(CipherBlock, EncryptInvertsDecrypt) {
    const auto ctx = PseudoContext(12345);
    uint32_t seed = 1;
    for (int i = 0; i < 200; ++i) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t l0 = seed, r0 = seed * 2654435761u;
        uint32_t l = l0, r = r0;
        EncryptBlock64(*ctx, l, r);
        EXPECT_FALSE(l == l0 && r == r0);
        DecryptBlock64(*ctx, l, r);
        ASSERT_EQ(l, l0);
        ASSERT_EQ(r, r0);
    }
}

TEST(CipherCbc, AllZeroTablesChainOnCiphertext) {
    const CipherContext ctx;
    const uint8_t iv[8] = {};
    const uint32_t c[4] = {0x03020100u, 0x17161514u, 0x2B2A2928u, 0x3F3E3D3Cu};
    uint8_t buf[16];
    for (int i = 0; i < 4; ++i) PutLe32(buf + 4 * i, c[i]);
    DecryptBufferCbc(ctx, buf, sizeof buf, iv);
    const uint32_t expect[4] = {c[1], c[0], c[3] ^ c[0], c[2] ^ c[1]};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(GetLe32(buf + 4 * i), expect[i]) << i;
}

TEST(CipherCbc, VectorIsTwoLittleEndianHalves) {
    const CipherContext ctx;
    const uint8_t iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t buf[8] = {};
    PutLe32(buf, 0xAABBCCDDu);
    DecryptBufferCbc(ctx, buf, sizeof buf, iv);
    EXPECT_EQ(GetLe32(buf), 0x04030201u);
    EXPECT_EQ(GetLe32(buf + 4), 0xAABBCCDDu ^ 0x08070605u);
}

TEST(CipherCbc, OnlyWholeUnitsChange) {
    const auto ctx = PseudoContext(7);
    const uint8_t iv[8] = {9, 8, 7, 6, 5, 4, 3, 2};
    for (const size_t length : {size_t{0}, size_t{7}, size_t{8}, size_t{20}, size_t{65537}}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> plain(length);
        for (size_t i = 0; i < length; ++i) plain[i] = static_cast<uint8_t>(i * 31 + 5);
        std::vector<uint8_t> buf = plain;
        EncryptBufferCbc(*ctx, buf.data(), buf.size(), iv);
        const size_t whole = length / 8 * 8;
        for (size_t i = whole; i < length; ++i) ASSERT_EQ(buf[i], plain[i]);
        if (whole > 0) {
            EXPECT_NE(std::vector<uint8_t>(buf.begin(), buf.begin() + whole),
                      std::vector<uint8_t>(plain.begin(), plain.begin() + whole));
        }
        DecryptBufferCbc(*ctx, buf.data(), buf.size(), iv);
        EXPECT_EQ(buf, plain);
    }
}

TEST(CipherCbc, DecryptOfTwentyBytesLeavesTheTail) {
    const auto ctx = PseudoContext(3);
    const uint8_t iv[8] = {};
    std::vector<uint8_t> buf(20);
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<uint8_t>(i + 1);
    std::vector<uint8_t> seven(buf.begin(), buf.begin() + 7);
    const std::vector<uint8_t> before = buf, sevenBefore = seven;
    DecryptBufferCbc(*ctx, buf.data(), buf.size(), iv);
    DecryptBufferCbc(*ctx, seven.data(), seven.size(), iv);
    EXPECT_EQ(seven, sevenBefore);
    EXPECT_NE(std::vector<uint8_t>(buf.begin(), buf.begin() + 16), std::vector<uint8_t>(before.begin(), before.begin() + 16));
    EXPECT_EQ(std::vector<uint8_t>(buf.begin() + 16, buf.end()), std::vector<uint8_t>(before.begin() + 16, before.end()));
}

TEST(CipherCbc, ChainRestartsWithEveryCall) {
    const auto ctx = PseudoContext(11);
    const uint8_t iv[8] = {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x23, 0x45, 0x67};
    uint8_t first[16], second[8];
    for (int i = 0; i < 16; ++i) first[i] = static_cast<uint8_t>(0x40 + i);
    std::copy(first + 8, first + 16, second);  // same ciphertext as first's second unit
    DecryptBufferCbc(*ctx, first, sizeof first, iv);
    uint8_t again[8];
    std::copy(second, second + 8, again);
    DecryptBufferCbc(*ctx, second, sizeof second, iv);
    DecryptBufferCbc(*ctx, again, sizeof again, iv);
    // Both calls start from iv, not from the unit before.
    EXPECT_TRUE(std::equal(second, second + 8, again));
    EXPECT_FALSE(std::equal(second, second + 8, first + 8));
}

// The pass deciphers several units at once; it must give what deciphering
// one unit after the other gives, for every count of units and whatever
// trails the last whole unit.
TEST(CipherCbc, EqualsUnitByUnitChain) {
    const auto ctx = PseudoContext(2024);
    const uint8_t iv[8] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
    std::vector<size_t> lengths;
    for (size_t units = 0; units <= 26; ++units) lengths.push_back(8 * units);
    for (const size_t length : {size_t{95}, size_t{101}, size_t{65528}, size_t{65536}, size_t{65537}})
        lengths.push_back(length);
    for (const size_t length : lengths) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> buf(length);
        for (size_t i = 0; i < length; ++i) buf[i] = static_cast<uint8_t>((i * 197 + 11) ^ (i >> 7));
        std::vector<uint8_t> expect = buf;
        uint32_t v0 = GetLe32(iv), v1 = GetLe32(iv + 4);
        for (size_t off = 0; off + 8 <= length; off += 8) {
            const uint32_t c0 = GetLe32(&expect[off]), c1 = GetLe32(&expect[off + 4]);
            uint32_t l = c0, r = c1;
            DecryptBlock64(*ctx, l, r);
            PutLe32(&expect[off], l ^ v0);
            PutLe32(&expect[off + 4], r ^ v1);
            v0 = c0;
            v1 = c1;
        }
        DecryptBufferCbc(*ctx, buf.data(), buf.size(), iv);
        ASSERT_EQ(buf, expect);
    }
}

TEST(CipherContextForm, LoadAndStore) {
    std::vector<uint8_t> stored(CipherContext::kStoredSize);
    for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
    CipherContext ctx;
    ASSERT_TRUE(ctx.Load(stored.data(), stored.size()));
    EXPECT_EQ(ctx.S0[0], GetLe32(&stored[0]));
    EXPECT_EQ(ctx.S1[0], GetLe32(&stored[1024]));
    EXPECT_EQ(ctx.S3[255], GetLe32(&stored[4092]));
    EXPECT_EQ(ctx.P[0], GetLe32(&stored[4096]));
    EXPECT_EQ(ctx.P[17], GetLe32(&stored[4164]));
    std::vector<uint8_t> back(CipherContext::kStoredSize);
    ctx.Store(back.data());
    EXPECT_EQ(back, stored);

    CipherContext fresh;
    for (const size_t wrong : {size_t{0}, CipherContext::kStoredSize - 1}) {
        EXPECT_FALSE(fresh.Load(stored.data(), wrong));
    }
    std::vector<uint8_t> longer(stored);
    longer.push_back(0);
    EXPECT_FALSE(fresh.Load(longer.data(), longer.size()));
    EXPECT_EQ(fresh.S0[0], 0u);
    EXPECT_EQ(fresh.P[17], 0u);
}

}  // namespace
}  // namespace quill
