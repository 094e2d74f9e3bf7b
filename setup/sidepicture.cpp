#include "setup/sidepicture.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "codecs/lz.h"
#include "services/lecursor.h"

namespace quill::forms {

// The side picture resource (made by tools/make_artwork.py, where its layout
// and the background's formula are described): the background's colours,
// light and light table, a palette, and LZ blocks that expand to one byte
// per pixel, rows from the top, 0 for the background, else a palette colour
// from 1.
HBITMAP DecodeSidePicture(HINSTANCE instance) {
    HRSRC found = FindResourceA(instance, "SIDEPICTURE", reinterpret_cast<LPCSTR>(RT_RCDATA));
    HGLOBAL loaded = found != nullptr ? LoadResource(instance, found) : nullptr;
    const auto* data = static_cast<const uint8_t*>(loaded != nullptr ? LockResource(loaded) : nullptr);
    if (data == nullptr) return nullptr;
    const LeReader in(data, SizeofResource(instance, found));
    const uint32_t width = in.U16(0);
    const uint32_t height = in.U16(2);
    const uint8_t* const colours = data + 4;  // top, bottom and light, 3 bytes each
    const int32_t centreX = in.U16(13);
    const int32_t centreY = in.U16(15);
    const uint32_t kx = in.U16(17);
    const uint32_t ky = in.U16(19);
    const uint32_t tableSize = in.U16(21);
    const size_t table = 23;
    const size_t paletteCount = in.U8(table + tableSize);
    const size_t palette = table + tableSize + 1;
    const size_t blockList = palette + 3 * paletteCount;
    const uint16_t blocks = in.U16(blockList);
    // Every part the pixels are made from is checked here once; the loops
    // below read the bytes directly.
    size_t offset = blockList + 2 + size_t{4} * blocks;
    if (width == 0 || height < 2 || !in.Fits(0, offset)) return nullptr;

    const size_t total = size_t{width} * height;
    const std::unique_ptr<uint8_t[]> indices(new uint8_t[total]);
    size_t done = 0;
    for (size_t b = 0; b < blocks && done < total; ++b) {
        uint32_t count = in.U32(blockList + 2 + 4 * b);
        const auto stored = static_cast<size_t>(StoredBlockSize(count, 64));
        const size_t want = std::min<size_t>(total - done, kLzBlockLimit);
        if (!in.Fits(offset, stored)) break;
        DecodeLzBlock(nullptr, data + offset, stored, indices.get() + done, want, count);
        if (count != want) break;
        done += want;
        offset += stored;
    }
    if (done != total) return nullptr;

    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = static_cast<LONG>(width);
    info.bmiHeader.biHeight = static_cast<LONG>(height);  // bottom-up
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (bitmap == nullptr) return nullptr;
    const size_t stride = (size_t{width} * 3 + 3) & ~size_t{3};
    const uint32_t last = height - 1;
    const uint8_t* index = indices.get();
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* pixel = static_cast<uint8_t*>(pixels) + stride * (last - y);  // blue, green, red
        const int32_t dy = static_cast<int32_t>(y) - centreY;
        for (int32_t dx = -centreX; dx < static_cast<int32_t>(width) - centreX; ++dx, pixel += 3) {
            const size_t colour = *index++;
            for (size_t c = 0; c < 3; ++c) {
                uint32_t value;
                if (colour - 1 < paletteCount) {  // 0 and numbers past the palette: background
                    value = data[palette + 3 * (colour - 1) + c];
                } else {
                    const uint32_t t = (static_cast<uint32_t>(dx * dx) * kx + static_cast<uint32_t>(dy * dy) * ky) >> 16;
                    const uint32_t w = t < tableSize ? data[table + t] : 0;
                    const uint32_t base = (colours[c] * (last - y) + colours[3 + c] * y) * 256 / last;
                    value = (((base * (256 - w) + colours[6 + c] * 256 * w) >> 8) + 128) >> 8;
                }
                pixel[2 - c] = static_cast<uint8_t>(value);
            }
        }
    }
    return bitmap;
}

}  // namespace quill::forms
