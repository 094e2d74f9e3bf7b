#include "codecs/strong.h"

#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "codecs/crc32.h"
#include "codecs/x86filter.h"

extern "C" {
#include "LzmaDec.h"
// Part of LzmaDec.c without a declaration in its header: restarts the range
// decoder (a new chunk), optionally resetting the dictionary and the state.
void LzmaDec_InitDicAndState(CLzmaDec* p, Bool initDic, Bool initState);
}

namespace quill {

// Kept in the read-only data of every program that links the decoder;
// StubCodecRecordVersion reads it at run time so the linker cannot drop it.
extern const char kStubCodecMarker[];
const char kStubCodecMarker[] = "QuillsetStubCodecs:lzma/2;";

uint16_t StubCodecRecordVersion() {
    // The digit after "lzma/".
    const volatile char* marker = kStubCodecMarker;
    return static_cast<uint16_t>(marker[sizeof kStubCodecMarkerName - 1 + 5] - '0');
}

bool StrongPropertiesValid(uint8_t properties) {
    if (properties >= 9 * 5 * 5) return false;
    const unsigned lc = properties % 9;
    const unsigned lp = (properties / 9) % 5;
    return lc + lp <= 4;
}

namespace {

#if defined(__linux__)
// The dictionary is read at random all over: on 2 MiB pages the decoder
// misses the address cache far less often, and the system maps it in a few
// hundred steps instead of one per 4 KiB. Only whole large pages inside the
// requested size are asked for, so no more memory is touched than before.
constexpr size_t kLargePage = size_t{2} << 20;

void* SdkAlloc(void*, size_t size) {
    if (size < kLargePage) return size ? std::malloc(size) : nullptr;
    void* address = std::aligned_alloc(kLargePage, (size + kLargePage - 1) & ~(kLargePage - 1));
    if (address) madvise(address, size & ~(kLargePage - 1), MADV_HUGEPAGE);  // a hint: failure is harmless
    return address;
}
#else
void* SdkAlloc(void*, size_t size) { return size ? std::malloc(size) : nullptr; }
#endif
void SdkFree(void*, void* address) { std::free(address); }
ISzAlloc kSdkAlloc = {SdkAlloc, SdkFree};  // the SDK takes it by non-const pointer

uint32_t Be16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }

// LZMA2 control bytes.
constexpr uint8_t kControlStoredResetDictionary = 0x01;
constexpr uint8_t kControlStored = 0x02;
constexpr uint8_t kControlLzma = 0x80;  // and above: bits 5-6 the reset level

}  // namespace

struct StrongDecoder::Impl {
    CLzmaDec lzma;
    Crc32 crc;
    StrongParams params;
    uint64_t position = 0;
    bool started = false;
    bool broken = false;
    // What the next chunks must reset, as LZMA2 requires.
    bool needDictionaryReset = true;
    bool needStateReset = true;
    bool needProperties = true;

    Impl() { LzmaDec_Construct(&lzma); }
    ~Impl() { LzmaDec_Free(&lzma, &kSdkAlloc); }

    // Puts stored bytes into the dictionary, as if the decoder had produced them.
    void AppendStored(const uint8_t* data, size_t size) {
        const size_t total = size;
        while (size > 0) {
            if (lzma.dicPos == lzma.dicBufSize) lzma.dicPos = 0;
            size_t room = lzma.dicBufSize - lzma.dicPos;
            if (room > size) room = size;
            std::memcpy(lzma.dic + lzma.dicPos, data, room);
            lzma.dicPos += room;
            data += room;
            size -= room;
        }
        if (lzma.checkDicSize == 0 && lzma.prop.dicSize - lzma.processedPos <= total)
            lzma.checkDicSize = lzma.prop.dicSize;
        lzma.processedPos += static_cast<UInt32>(total);
    }

    StrongStatus Chunks(const uint8_t* in, size_t size, uint8_t* out, size_t capacity, size_t& produced);
};

StrongDecoder::StrongDecoder() : impl_(new (std::nothrow) Impl) {}
StrongDecoder::~StrongDecoder() = default;

uint64_t StrongDecoder::Position() const { return impl_ ? impl_->position : 0; }

StrongStatus StrongDecoder::Start(const StrongParams& params) {
    if (!impl_) return StrongStatus::NoMemory;
    Impl& d = *impl_;
    d.started = false;
    d.broken = true;
    if (params.codec != StrongCodec::Lzma || !StrongPropertiesValid(params.properties) ||
        params.dictionarySize < kStrongMinDictionary || params.dictionarySize > kStrongMaxDictionary)
        return StrongStatus::Unsupported;
    const uint8_t props[LZMA_PROPS_SIZE] = {
        params.properties, static_cast<uint8_t>(params.dictionarySize),
        static_cast<uint8_t>(params.dictionarySize >> 8), static_cast<uint8_t>(params.dictionarySize >> 16),
        static_cast<uint8_t>(params.dictionarySize >> 24)};
    const SRes res = LzmaDec_Allocate(&d.lzma, props, LZMA_PROPS_SIZE, &kSdkAlloc);
    if (res == SZ_ERROR_MEM) return StrongStatus::NoMemory;
    if (res != SZ_OK) return StrongStatus::Unsupported;
    LzmaDec_Init(&d.lzma);
    d.params = params;
    d.position = 0;
    d.needDictionaryReset = d.needStateReset = d.needProperties = true;
    d.started = true;
    d.broken = false;
    return StrongStatus::Ok;
}

StrongStatus StrongDecoder::Impl::Chunks(const uint8_t* in, size_t size, uint8_t* out, size_t capacity,
                                         size_t& produced) {
    produced = 0;
    size_t at = 0;
    while (at < size) {
        const uint8_t control = in[at];
        if (control < kControlLzma) {  // 00, the end of a stream, is refused here: this one never ends
            // Stored bytes: they join the dictionary, and the next LZMA chunk
            // must start from a fresh state.
            if (control != kControlStored && control != kControlStoredResetDictionary) return StrongStatus::Corrupt;
            if (size - at < 3) return StrongStatus::Corrupt;
            const size_t length = Be16(in + at + 1) + 1;
            at += 3;
            if (control == kControlStoredResetDictionary) {
                LzmaDec_InitDicAndState(&lzma, True, False);
                needDictionaryReset = false;
            } else if (needDictionaryReset) {
                return StrongStatus::Corrupt;
            }
            if (length > size - at || length > capacity - produced) return StrongStatus::Corrupt;
            AppendStored(in + at, length);
            std::memcpy(out + produced, in + at, length);
            produced += length;
            at += length;
            needStateReset = true;
            continue;
        }

        const unsigned reset = (control >> 5) & 3;  // 0 none, 1 state, 2 state + properties, 3 all
        const size_t header = reset >= 2 ? 6 : 5;
        if (size - at < header) return StrongStatus::Corrupt;
        const size_t unpacked = ((size_t{control} & 0x1F) << 16) + Be16(in + at + 1) + 1;
        const size_t packed = Be16(in + at + 3) + 1;
        if (reset >= 2 && in[at + 5] != params.properties) return StrongStatus::Corrupt;
        if ((reset < 3 && needDictionaryReset) || (reset < 2 && needProperties) || (reset < 1 && needStateReset))
            return StrongStatus::Corrupt;
        at += header;
        if (packed > size - at || unpacked > capacity - produced) return StrongStatus::Corrupt;
        LzmaDec_InitDicAndState(&lzma, reset == 3 ? True : False, reset >= 1 ? True : False);
        needDictionaryReset = needProperties = needStateReset = false;

        SizeT outLength = unpacked;
        SizeT inLength = packed;
        ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
        const SRes res = LzmaDec_DecodeToBuf(&lzma, out + produced, &outLength, in + at, &inLength,
                                             LZMA_FINISH_ANY, &status);
        // A sound chunk ends exactly: all its bytes used, all its data made,
        // and the range decoder at rest (nothing left of a longer match).
        if (res != SZ_OK || outLength != unpacked || inLength != packed ||
            status != LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK)
            return StrongStatus::Corrupt;
        produced += unpacked;
        at += packed;
    }
    return StrongStatus::Ok;
}

StrongStatus StrongDecoder::DecodeBlock(const uint8_t* payload, size_t size, BranchFilter filter, uint32_t fileOffset,
                                        uint8_t* out, size_t capacity, uint32_t& produced) {
    produced = 0;
    if (!impl_ || !impl_->started || impl_->broken) return StrongStatus::Corrupt;
    Impl& d = *impl_;
    d.broken = true;  // until this block has decoded soundly
    using L = StrongBlockLayout;
    if (size <= L::kPrefixSize) return StrongStatus::Corrupt;
    uint64_t position = 0;
    for (int i = 7; i >= 0; --i) position = (position << 8) | payload[L::streamPosition + static_cast<size_t>(i)];
    if (position != d.position) return StrongStatus::OutOfOrder;
    uint32_t crc = 0;
    for (int i = 3; i >= 0; --i) crc = (crc << 8) | payload[L::crc + static_cast<size_t>(i)];

    if (capacity > 65536) capacity = 65536;
    size_t length = 0;
    const StrongStatus status = d.Chunks(payload + L::chunks, size - L::chunks, out, capacity, length);
    if (status != StrongStatus::Ok) return status;
    if (length == 0) return StrongStatus::Corrupt;
    UndoBranchFilter(filter, out, length, fileOffset);
    if (d.crc.Update(0, out, length) != crc) return StrongStatus::Corrupt;
    d.position += length;
    d.broken = false;
    produced = static_cast<uint32_t>(length);
    return StrongStatus::Ok;
}

}  // namespace quill
