#!/usr/bin/env python3
"""Draws the installer's artwork: the main icon (32 x 32 and 16 x 16, 32-bit
with alpha, stored as PNG) and the wizard's 150 x 300 side picture (24-bit),
both showing a quill. Standard library only; the output is the same on every
run.

usage: make_artwork.py OUTPUT_FOLDER [--bmp]

Writes quillset.ico and side.pic, the side picture compressed for the stub
(see write_side_picture); --bmp also writes it as side.bmp for viewing.
"""
import math
import os
import struct
import sys
import zlib

# ---------------------------------------------------------------- the quill
# The feather lies in a unit square, nib at the lower left, tip at the upper
# right, its shaft a shallow circular arc. shade() gives the colour and
# coverage of one point of that square.

NIB = (0.10, 0.94)
TIP = (0.90, 0.06)
SAGITTA = 0.07          # how far the shaft bows out
VANE_START = 0.26       # fraction of the shaft where the vanes begin
OUTER_WIDTH = 0.15      # widest outer vane
INNER_WIDTH = 0.10      # widest inner vane

INK = (28, 38, 84)
SHAFT = (238, 228, 200)
SHAFT_EDGE = (150, 130, 95)
VANE_CORE = (252, 249, 240)
VANE_EDGE = (190, 208, 236)
OUTLINE = (70, 86, 130)
outline_width = 0.012   # in the unit square; small images need more


def _arc():
    (x0, y0), (x1, y1) = NIB, TIP
    mx, my = (x0 + x1) / 2, (y0 + y1) / 2
    dx, dy = x1 - x0, y1 - y0
    chord = math.hypot(dx, dy)
    radius = (chord * chord / 4 + SAGITTA * SAGITTA) / (2 * SAGITTA)
    # The shaft bows towards the upper left; the centre lies the other way.
    nx, ny = dy / chord, -dx / chord
    cx, cy = mx + nx * (radius - SAGITTA), my + ny * (radius - SAGITTA)
    a0 = math.atan2(y0 - cy, x0 - cx)
    a1 = math.atan2(y1 - cy, x1 - cx)
    while a1 - a0 > math.pi:
        a1 -= 2 * math.pi
    while a0 - a1 > math.pi:
        a1 += 2 * math.pi
    return cx, cy, radius, a0, a1


CX, CY, RADIUS, A0, A1 = _arc()
LENGTH = abs(A1 - A0) * RADIUS


def _profile(tau):
    """Vane half-width shape along the vane, 0..1, largest near a third."""
    if tau <= 0 or tau >= 1:
        return 0.0
    a, b = 0.45, 0.55
    peak = (a / (a + b)) ** a * (b / (a + b)) ** b
    return (tau ** a) * ((1 - tau) ** b) / peak


def _mix(c0, c1, f):
    f = min(max(f, 0.0), 1.0)
    return tuple(c0[i] + (c1[i] - c0[i]) * f for i in range(3))


def shade(u, v):
    """Colour (r, g, b) and coverage 0 or 1 of the quill at (u, v)."""
    px, py = u - CX, v - CY
    angle = math.atan2(py, px)
    while angle - A0 > math.pi:
        angle -= 2 * math.pi
    while A0 - angle > math.pi:
        angle += 2 * math.pi
    t = (angle - A0) / (A1 - A0)
    if t < -0.01 or t > 1.0:
        return None
    d = math.hypot(px, py) - RADIUS     # > 0: outer side of the bow
    dist = abs(d)

    # Shaft: thick at the nib, a hair at the tip, cut to a point at the nib.
    shaft = 0.020 * (1 - t) + 0.004 * t
    if t < 0.08:
        shaft *= max(t, 0.0) / 0.08
    if dist <= shaft:
        if t < 0.14:
            return INK
        edge = dist > shaft * 0.55
        return SHAFT_EDGE if edge else SHAFT

    tau = (t - VANE_START) / (1 - VANE_START)
    width = (OUTER_WIDTH if d > 0 else INNER_WIDTH) * _profile(tau)
    if dist > width:
        return None
    # Barbs sweep towards the tip; two splits break the vanes' edges.
    q = t * LENGTH + dist * 0.9
    if d > 0 and 0.58 < q < 0.61 and dist > 0.35 * width:
        return None
    if d < 0 and 0.80 < q < 0.823 and dist > 0.30 * width:
        return None
    if width - dist < outline_width:
        return OUTLINE
    colour = _mix(VANE_CORE, VANE_EDGE, dist / width)
    stripe = 0.5 + 0.5 * math.sin(q * 2 * math.pi / 0.018)
    darken = 1 - 0.10 * stripe * (dist / width)
    return tuple(c * darken for c in colour)


def render_quill(width, height, box, samples):
    """RGBA rows (floats, alpha 0..1) of the quill drawn into box
    (left, top, right, bottom in pixels) on a transparent canvas."""
    left, top, right, bottom = box
    rows = [[(0.0, 0.0, 0.0, 0.0)] * width for _ in range(height)]
    x_from, x_to = max(int(left), 0), min(int(math.ceil(right)), width)
    y_from, y_to = max(int(top), 0), min(int(math.ceil(bottom)), height)
    n = samples * samples
    for y in range(y_from, y_to):
        for x in range(x_from, x_to):
            r = g = b = a = 0.0
            for sy in range(samples):
                for sx in range(samples):
                    u = (x + (sx + 0.5) / samples - left) / (right - left)
                    v = (y + (sy + 0.5) / samples - top) / (bottom - top)
                    c = shade(u, v)
                    if c is not None:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        a += 1
            if a:
                rows[y][x] = (r / a, g / a, b / a, a / n)
    return rows


def over(base, top):
    """Composites an RGBA pixel over an opaque RGB one."""
    a = top[3]
    return tuple(base[i] * (1 - a) + top[i] * a for i in range(3))


# ---------------------------------------------------------------- side picture

# The background is a vertical gradient with a soft light behind the
# feather. The stub draws it itself from a few numbers (see
# write_side_picture), in integer arithmetic that this script repeats
# exactly; only the quill and the ink flourish are stored, as at most 64
# palette colours (more show no difference on this picture, and cost 2 KB).
SIDE_WIDTH, SIDE_HEIGHT = 150, 300
SIDE_TOP, SIDE_BOTTOM, SIDE_GLOW = (22, 48, 98), (38, 118, 156), (120, 170, 210)
GLOW_X, GLOW_Y = 85, 140           # centre of the light
GLOW_KX, GLOW_KY = 428, 232        # 65536 * 32 / radius^2 (radii 70 and 95)
GLOW_TABLE = 512                   # light strength per 1/32 step of the exponent
GLOW_STRENGTH = 0.35


def glow_table():
    return bytes(min(255, int(round(256 * GLOW_STRENGTH * math.exp(-t / 32.0)))) for t in range(GLOW_TABLE))


def side_background(x, y, table):
    """The background pixel (r, g, b) at column x, row y (from the top), as
    the stub computes it."""
    last = SIDE_HEIGHT - 1
    dx, dy = x - GLOW_X, y - GLOW_Y
    t = (dx * dx * GLOW_KX + dy * dy * GLOW_KY) >> 16
    weight = table[t] if t < GLOW_TABLE else 0
    pixel = []
    for top, bottom, glow in zip(SIDE_TOP, SIDE_BOTTOM, SIDE_GLOW):
        base = (top * (last - y) + bottom * y) * 256 // last   # 8.8 fixed point
        value = (base * (256 - weight) + glow * 256 * weight) >> 8
        pixel.append((value + 128) >> 8)
    return tuple(pixel)


def side_picture():
    """(width, height, rows of (r, g, b) or None where the background shows)."""
    global outline_width
    outline_width = 0.012
    width, height = SIDE_WIDTH, SIDE_HEIGHT
    quill = render_quill(width, height, (8, 52, 146, 262), 3)
    table = glow_table()
    pixels = []
    for y in range(height):
        row = []
        for x in range(width):
            base = side_background(x, y, table)
            drawn = quill[y][x][3] > 0
            # An ink flourish trailing from the nib.
            if 240 <= y <= 300 and x >= 24:
                curve = 254 + 9 * math.sin((x - 24) / 15.0) * math.exp(-(x - 24) / 110.0) + (x - 24) * 0.06
                ink = max(0.0, 1.0 - abs(y + 0.5 - curve) / 1.3)
                fade = min(1.0, (140 - x) / 40.0) if x < 140 else 0.0
                if ink * max(fade, 0.0) > 0:
                    base = _mix(base, (235, 240, 250), 0.8 * ink * max(fade, 0.0))
                    drawn = True
            colour = tuple(_byte(c) for c in over(base, quill[y][x]))
            row.append(colour if drawn and colour != side_background(x, y, table) else None)
        pixels.append(row)
    return width, height, pixels


def side_rgb(width, height, pixels):
    """The picture as rows of (r, g, b), the background filled in."""
    table = glow_table()
    return [[p if p is not None else side_background(x, y, table) for x, p in enumerate(row)]
            for y, row in enumerate(pixels)]


def _median_cut(colours, count):
    """At most `count` colours standing for `colours` (a list with repeats):
    the box with the widest spread, weighted by its population, is split at
    its median until there are enough boxes; each gives its mean."""
    boxes = [sorted(colours)]
    while len(boxes) < count:
        best = None
        for i, box in enumerate(boxes):
            spread = max(max(c[k] for c in box) - min(c[k] for c in box) for k in range(3))
            if spread == 0:
                continue
            score = spread * math.sqrt(len(box))
            if best is None or score > best[0]:
                best = (score, i)
        if best is None:
            break
        box = boxes.pop(best[1])
        k = max(range(3), key=lambda k: max(c[k] for c in box) - min(c[k] for c in box))
        box.sort(key=lambda c: (c[k], c))
        boxes += [box[:len(box) // 2], box[len(box) // 2:]]
    return sorted(set(tuple((sum(c[k] for c in b) + len(b) // 2) // len(b) for k in range(3)) for b in boxes))


def dib_bits(width, height, pixels):
    """The pixel bytes of a 24-bit bottom-up DIB: rows from the bottom up,
    blue, green, red, each row padded with zeros to a multiple of 4 bytes."""
    stride = (width * 3 + 3) & ~3
    image = bytearray()
    for y in range(height - 1, -1, -1):
        line = bytearray()
        for r, g, b in pixels[y]:
            line += bytes((_byte(b), _byte(g), _byte(r)))
        line += bytes(stride - len(line))
        image += line
    return bytes(image)


def write_bmp(path, width, height, pixels):
    image = dib_bits(width, height, pixels)
    header = struct.pack('<2sIHHI', b'BM', 14 + 40 + len(image), 0, 0, 14 + 40)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(image), 2835, 2835, 0, 0)
    with open(path, 'wb') as f:
        f.write(header + info + image)


# ---------------------------------------------------------------- LZ blocks
# The package's LZ block format, which the stub decodes anyway: a bit stream
# read from the top bit of byte 0 on, of literals (1, then 8 bits: the byte)
# and matches (0, 12 bits distance - 1, 6 bits length - 3: copy from up to
# 4096 bytes back), padded with zero bits to whole 64-bit units. Each block
# expands to at most 65536 bytes on its own.

LZ_WINDOW, LZ_MIN, LZ_MAX, LZ_BLOCK = 4096, 3, 66, 65536
LITERAL_BITS, MATCH_BITS = 9, 19
SCAN = 256  # neighbours looked at per position and direction


def _common_length(data, a, b, limit):
    """Length of the common prefix of data[a:] and data[b:], at most limit."""
    if data[a:a + limit] == data[b:b + limit]:
        return limit
    lo, hi = 0, limit  # data matches for lo bytes, not for hi
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if data[a:a + mid] == data[b:b + mid]:
            lo = mid
        else:
            hi = mid
    return lo


def _longest_matches(data):
    """For every position, the longest match (length, distance) the format
    allows from the bytes before it, or length 0. The positions are sorted by
    the bytes that follow them (ties by position), so the best earlier
    position in the window is a near neighbour in that order."""
    n = len(data)
    order = sorted(range(n), key=lambda i: (data[i:i + LZ_MAX], i))
    rank = [0] * n
    for k, i in enumerate(order):
        rank[i] = k
    # between[k]: common prefix of the positions at order[k - 1] and order[k].
    between = [0] * n
    for k in range(1, n):
        a, b = order[k - 1], order[k]
        between[k] = _common_length(data, a, b, min(LZ_MAX, n - a, n - b))
    length = [0] * n
    distance = [0] * n
    for i in range(n):
        best = best_distance = 0
        for direction in (-1, 1):
            k = rank[i]
            common = LZ_MAX
            for _ in range(SCAN):
                if direction < 0:
                    if k == 0:
                        break
                    common = min(common, between[k])
                    k -= 1
                else:
                    if k + 1 == n:
                        break
                    k += 1
                    common = min(common, between[k])
                if common < LZ_MIN or common <= best:
                    break
                j = order[k]
                if j < i and i - j <= LZ_WINDOW:
                    best, best_distance = common, i - j
                    break
        if best >= LZ_MIN:
            length[i], distance[i] = best, best_distance
    return length, distance


def lz_encode_block(data):
    """(bit count, payload) of one block: the fewest bits for the matches
    found, every shorter length of a match being a match as well."""
    assert len(data) <= LZ_BLOCK
    n = len(data)
    length, distance = _longest_matches(data)
    cost = [0] * (n + 1)
    step = [1] * n
    for i in range(n - 1, -1, -1):
        best, take = LITERAL_BITS + cost[i + 1], 1
        for m in range(LZ_MIN, length[i] + 1):
            c = MATCH_BITS + cost[i + m]
            if c < best:
                best, take = c, m
        cost[i], step[i] = best, take
    tokens = []  # as strings of binary digits
    i = 0
    while i < n:
        if step[i] == 1:
            tokens.append('1{:08b}'.format(data[i]))
        else:
            tokens.append('0{:012b}{:06b}'.format(distance[i] - 1, step[i] - LZ_MIN))
        i += step[i]
    stream = ''.join(tokens)
    bits = len(stream)
    stored = (bits + 63) // 64 * 8
    return bits, int(stream.ljust(stored * 8, '0') or '0', 2).to_bytes(stored, 'big')


def lz_decode_block(payload, bits):
    """Expands one block (valid tokens only)."""
    value = int.from_bytes(payload, 'big')
    total = len(payload) * 8
    out = bytearray()
    p = 0
    while p < bits:
        if (value >> (total - 1 - p)) & 1:
            out.append((value >> (total - p - LITERAL_BITS)) & 0xFF)
            p += LITERAL_BITS
        else:
            token = (value >> (total - p - MATCH_BITS)) & 0x3FFFF
            d, m = (token >> 6) + 1, (token & 0x3F) + LZ_MIN
            for _ in range(m):
                out.append(out[-d])
            p += MATCH_BITS
    return bytes(out)


# ---------------------------------------------------------------- side.pic

def write_side_picture(path, width, height, pixels):
    """The side picture as the stub reads it (resource SIDEPICTURE), all
    little-endian:
        u16 width, u16 height,
        u8[3] top, bottom and light colours (r, g, b),
        u16 light centre x, y (from the top left), u16 kx, ky,
        u16 table size T, T x u8 light strength,
        u8 palette count P (1..255), P x u8[3] colours (r, g, b),
        u16 block count N, N x u32 bit count, then the N blocks' payloads.
    The LZ blocks expand, 65536 bytes each but the last, to one byte per
    pixel, rows from the top: 0 where the background shows, else a palette
    colour's number from 1. The background pixel at (x, y) of a picture H
    rows high is, for each colour channel (top, bottom, light: c0, c1, c2):
        t = ((x - cx)^2 * kx + (y - cy)^2 * ky) >> 16
        w = t < T ? table[t] : 0
        base = (c0 * (H - 1 - y) + c1 * y) * 256 / (H - 1)
        value = (base * (256 - w) + c2 * 256 * w) >> 8
        channel = (value + 128) >> 8
    Written only after decoding it back to the picture."""
    drawn = [p for row in pixels for p in row if p is not None]
    palette = _median_cut(drawn, 64)
    nearest = {}
    for c in set(drawn):
        nearest[c] = 1 + min(range(len(palette)),
                             key=lambda i: (sum((palette[i][k] - c[k]) ** 2 for k in range(3)), i))
    indices = bytes(0 if p is None else nearest[p] for row in pixels for p in row)
    blocks = [lz_encode_block(indices[s:s + LZ_BLOCK]) for s in range(0, len(indices), LZ_BLOCK)]
    if b''.join(lz_decode_block(payload, bits) for bits, payload in blocks) != indices:
        raise RuntimeError('the side picture does not decode back to itself')

    table = glow_table()
    out = struct.pack('<HH', width, height)
    out += bytes(SIDE_TOP + SIDE_BOTTOM + SIDE_GLOW)
    out += struct.pack('<HHHHH', GLOW_X, GLOW_Y, GLOW_KX, GLOW_KY, len(table)) + table
    out += bytes([len(palette)]) + b''.join(bytes(c) for c in palette)
    out += struct.pack('<H', len(blocks))
    out += b''.join(struct.pack('<I', bits) for bits, _ in blocks)
    out += b''.join(payload for _, payload in blocks)
    with open(path, 'wb') as f:
        f.write(out)
    return [[None if i == 0 else palette[i - 1] for i in indices[y * width:(y + 1) * width]] for y in range(height)]


# ---------------------------------------------------------------- icon

def icon_image(size):
    global outline_width
    outline_width = 0.9 / size
    margin = size * 0.03
    quill = render_quill(size, size, (margin, margin, size - margin, size - margin), 4)
    # An ink drop at the nib.
    cx, cy, radius = size * 0.14, size * 0.86, size * 0.10
    for y in range(size):
        for x in range(size):
            cover = 0
            for sy in range(4):
                for sx in range(4):
                    dx = x + (sx + 0.5) / 4 - cx
                    dy = y + (sy + 0.5) / 4 - cy
                    if dx * dx + dy * dy <= radius * radius:
                        cover += 1
            if cover:
                a = cover / 16
                r, g, b, qa = quill[y][x]
                # The drop lies behind the quill.
                out_a = qa + a * (1 - qa)
                mix = lambda q, i: (q * qa + i * a * (1 - qa)) / out_a
                quill[y][x] = (mix(r, INK[0]), mix(g, INK[1]), mix(b, INK[2]), out_a)
    return quill


def _byte(value):
    return max(0, min(255, int(round(value))))


def icon_png(size):
    """One icon image as PNG (8-bit RGBA, rows unfiltered): lossless like the
    uncompressed form, and about a fifth of its size."""
    rows = icon_image(size)
    raw = bytearray()
    for y in range(size):
        raw.append(0)  # filter type: none
        for r, g, b, a in rows[y]:
            raw += bytes((_byte(r), _byte(g), _byte(b), _byte(a * 255)))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))

    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(bytes(raw), 9)) + chunk(b'IEND', b''))


def write_ico(path, sizes):
    images = [icon_png(s) for s in sizes]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(sizes, images):
        out += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, 'wb') as f:
        f.write(out + b''.join(images))


def main(argv):
    args = [a for a in argv[1:] if a != '--bmp']
    if len(args) != 1 or len(argv) - len(args) > 2:
        sys.stderr.write(__doc__)
        return 1
    folder = args[0]
    os.makedirs(folder, exist_ok=True)
    write_ico(os.path.join(folder, 'quillset.ico'), [32, 16])
    width, height, pixels = side_picture()
    stored = write_side_picture(os.path.join(folder, 'side.pic'), width, height, pixels)
    if '--bmp' in argv:
        write_bmp(os.path.join(folder, 'side.bmp'), width, height, side_rgb(width, height, stored))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
