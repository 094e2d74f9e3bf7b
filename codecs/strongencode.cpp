#include "codecs/strongencode.h"

#include <lzma.h>

#include <cstring>

#include "codecs/crc32.h"
#include "codecs/x86filter.h"

namespace quill {

struct StrongEncoder::Impl {
    lzma_stream stream = LZMA_STREAM_INIT;
    lzma_options_lzma options{};
    Crc32 crc;
    std::vector<uint8_t> filtered;
    bool started = false;
    ~Impl() { lzma_end(&stream); }
};

StrongEncoder::StrongEncoder() : impl_(std::make_unique<Impl>()) {}
StrongEncoder::~StrongEncoder() = default;

uint32_t FitDictionary(uint32_t wanted, uint64_t total) {
    uint64_t fit = wanted;
    if (total < fit) fit = (total + 1023) / 1024 * 1024;
    if (fit < kStrongMinDictionary) fit = kStrongMinDictionary;
    return static_cast<uint32_t>(fit);
}

bool StrongEncoder::Start(uint32_t dictionarySize, std::string& problem) {
    Impl& e = *impl_;
    if (dictionarySize < kStrongMinDictionary || dictionarySize > kStrongMaxDictionary) {
        problem = "dictionary size " + std::to_string(dictionarySize) + " is outside the range the installer reads";
        return false;
    }
    // A running stream is set up again in place: liblzma keeps its memory
    // when the settings allow.
    e.started = false;
    if (lzma_lzma_preset(&e.options, 6)) {
        problem = "the LZMA encoder has no level 6";
        return false;
    }
    e.options.dict_size = dictionarySize;
    // No position bits for the literal and match state: neither machine code
    // (instructions of any length) nor text keeps a 4-byte rhythm. Measured
    // on a 9-file program and on C headers, 0.2 % smaller than the default 2.
    e.options.pb = 0;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &e.options}, {LZMA_VLI_UNKNOWN, nullptr}};
    const lzma_ret ret = lzma_raw_encoder(&e.stream, filters);
    if (ret != LZMA_OK) {
        problem = ret == LZMA_MEM_ERROR ? "not enough memory for the LZMA encoder"
                                        : "the LZMA encoder refused its settings (" + std::to_string(ret) + ")";
        return false;
    }
    params_.codec = StrongCodec::Lzma;
    params_.properties = static_cast<uint8_t>((e.options.pb * 5 + e.options.lp) * 9 + e.options.lc);
    params_.dictionarySize = dictionarySize;
    position_ = 0;
    e.started = true;
    return true;
}

bool StrongEncoder::EncodeBlock(const uint8_t* data, size_t size, BranchFilter filter, uint32_t fileOffset,
                                std::vector<uint8_t>& payload, std::string& problem) {
    Impl& e = *impl_;
    if (!e.started || size == 0 || size > kStrongPieceBytes) {
        problem = "internal: a strong block of " + std::to_string(size) + " bytes";
        return false;
    }
    using L = StrongBlockLayout;
    payload.assign(65536 + 64, 0);  // room beyond the limit, so an overlong result is seen rather than cut
    for (int i = 0; i < 8; ++i) payload[L::streamPosition + i] = static_cast<uint8_t>(position_ >> (8 * i));
    const uint32_t crc = e.crc.Update(0, data, size);
    for (int i = 0; i < 4; ++i) payload[L::crc + i] = static_cast<uint8_t>(crc >> (8 * i));

    const uint8_t* input = data;
    if (filter != BranchFilter::None) {
        e.filtered.assign(data, data + size);
        ApplyBranchFilter(filter, e.filtered.data(), size, fileOffset);
        input = e.filtered.data();
    }
    // Everything the piece holds, then a flush: the stream's chunks end here
    // and the next piece's chunks go on from the same dictionary and state.
    e.stream.next_in = input;
    e.stream.avail_in = size;
    e.stream.next_out = payload.data() + L::chunks;
    e.stream.avail_out = payload.size() - L::chunks;
    lzma_ret ret;
    do {
        ret = lzma_code(&e.stream, LZMA_SYNC_FLUSH);
    } while (ret == LZMA_OK && e.stream.avail_out > 0);
    if (ret != LZMA_STREAM_END || e.stream.avail_in != 0) {
        e.started = false;
        problem = "the LZMA encoder failed (" + std::to_string(ret) + ")";
        return false;
    }
    const size_t used = payload.size() - e.stream.avail_out;
    if (used > 65536) {
        e.started = false;
        problem = "internal: a piece's LZMA chunks do not fit one block (" + std::to_string(used) + " bytes)";
        return false;
    }
    payload.resize(used);
    position_ += size;
    return true;
}

}  // namespace quill
