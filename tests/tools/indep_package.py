#!/usr/bin/env python3
"""Independent writer of Quillset packages, for cross-checking quillpack.

It writes a package (stub, KOB archive, directory, trailer, licence text and
InstallerConfig) with block choices of its own that differ on purpose from the
C++ builder: a greedy LZ coder that prefers the farthest of equally long
matches, adjustable piece sizes, raw blocks whenever they are not worse,
literal-coded tails behind raw blocks, optional lastBlock value 257, optional
chains ended by an empty block header, optional raw blocks whose bit count is
not a multiple of 64. The reader must cope with all of them.

Commands:
  write OUT --stub STUB --name NAME --main MAIN [options] FILE[=SUBPATH] ...
  makecontext OUT [--seed N]
  decode-check            self-test of coder, cipher and layout
  extract PKG DIR [--context CTX]   reference reader, for diagnosing disputes
  dump PKG                prints the package's records

Standard library only.
"""

import argparse
import os
import random
import struct
import sys
import tempfile
import time

CONFIG_SIZE = 5236
HEADER_SIZE = 856
ENTRY_SIZE = 856
TRAILER_SIZE = 8
BLOCK_HEADER_SIZE = 12
CONTEXT_SIZE = 4 * 256 * 4 + 18 * 4  # S0..S3, then P0..P17
MAX_BLOCK_BYTES = 65536
MAX_BLOCK_BITS = MAX_BLOCK_BYTES * 8
WINDOW = 4096
MIN_MATCH = 3
MAX_MATCH = 66
INSTALL_MARKER = b"Install Files Present"
MASK32 = 0xFFFFFFFF


# ---------------------------------------------------------------------------
# Small record helpers


def counted(text, capacity):
    """A CountedString: length byte, then `capacity` bytes, text first."""
    raw = text.encode("latin-1") if isinstance(text, str) else bytes(text)
    if len(raw) > capacity:
        raise ValueError("text longer than %d bytes: %r" % (capacity, text))
    return bytes([len(raw)]) + raw + bytes(capacity - len(raw))


def read_counted(buf, offset):
    n = buf[offset]
    return buf[offset + 1:offset + 1 + n].decode("latin-1")


def put(buf, offset, data):
    buf[offset:offset + len(data)] = data


def ole_date(epoch_seconds):
    """Days since 1899-12-30 00:00 as a double (time of day as fraction)."""
    return 25569.0 + epoch_seconds / 86400.0


def stored_block_size(bits, unit=64):
    q, r = divmod(bits, unit)
    if r > 0:
        q += 1
    return q * (unit // 8)


# ---------------------------------------------------------------------------
# LZ bit stream


class BitWriter:
    """Collects fields most significant bit first."""

    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.nacc = 0
        self.bits = 0

    def write(self, value, width):
        self.acc = (self.acc << width) | (value & ((1 << width) - 1))
        self.nacc += width
        self.bits += width
        while self.nacc >= 8:
            self.nacc -= 8
            self.out.append((self.acc >> self.nacc) & 0xFF)
        self.acc &= (1 << self.nacc) - 1

    def payload(self):
        """Stream padded with zero bits to whole 64-bit units."""
        data = bytearray(self.out)
        if self.nacc:
            data.append((self.acc << (8 - self.nacc)) & 0xFF)
        data.extend(bytes(stored_block_size(self.bits) - len(data)))
        return bytes(data)


def lz_tokens(data, use_matches=True, depth=48):
    """Greedy parse into ('lit', byte) and ('match', distance, length).

    Candidates come from hash chains over 3-byte prefixes; of the longest
    matches found, the farthest one wins, which pushes distances towards the
    far end of the window.
    """
    n = len(data)
    tokens = []
    head = {}
    prev = [-1] * n

    def insert(i):
        if i + MIN_MATCH <= n:
            key = data[i:i + MIN_MATCH]
            prev[i] = head.get(key, -1)
            head[key] = i

    pos = 0
    while pos < n:
        best_len, best_dist = 0, 0
        if use_matches and pos + MIN_MATCH <= n:
            limit = min(MAX_MATCH, n - pos)
            cand = head.get(data[pos:pos + MIN_MATCH], -1)
            tries = depth
            while cand >= 0 and pos - cand <= WINDOW and tries > 0:
                tries -= 1
                # Quick reject: a longer or equal match must agree at best_len-1.
                probe = best_len - 1 if best_len > 0 else 0
                if data[cand + probe] == data[pos + probe]:
                    length = 0
                    while length < limit and data[cand + length] == data[pos + length]:
                        length += 1
                    if length >= best_len and length >= MIN_MATCH:
                        best_len, best_dist = length, pos - cand
                cand = prev[cand]
        if best_len >= MIN_MATCH:
            tokens.append(("match", best_dist, best_len))
            for i in range(pos, pos + best_len):
                insert(i)
            pos += best_len
        else:
            tokens.append(("lit", data[pos]))
            insert(pos)
            pos += 1
    return tokens


def lz_write(tokens):
    """Token list to (payload, bit count)."""
    w = BitWriter()
    for t in tokens:
        if t[0] == "lit":
            w.write(1, 1)
            w.write(t[1], 8)
        else:
            _, dist, length = t
            assert 1 <= dist <= WINDOW and MIN_MATCH <= length <= MAX_MATCH
            w.write(0, 1)
            w.write(dist - 1, 12)
            w.write(length - MIN_MATCH, 6)
    return w.payload(), w.bits


def lz_encode(data, use_matches=True):
    return lz_write(lz_tokens(data, use_matches))


def lz_decode(payload, bits):
    """Reference expansion of one block's bit stream (valid blocks only)."""

    def field(k, width):
        v = 0
        for j in range(k, k + width):
            v = (v << 1) | ((payload[j >> 3] >> (7 - (j & 7))) & 1)
        return v

    out = bytearray()
    p = 0
    while p < bits:
        if field(p, 1):
            if p + 9 > bits:
                raise ValueError("literal cut off at bit %d" % p)
            out.append(field(p + 1, 8))
            p += 9
        else:
            if p + 19 > bits:
                raise ValueError("match cut off at bit %d" % p)
            dist = field(p + 1, 12) + 1
            length = field(p + 13, 6) + MIN_MATCH
            p += 19
            if dist > len(out):
                raise ValueError("match reaches before the block at bit %d" % (p - 19))
            for _ in range(length):
                out.append(out[len(out) - dist])
        if len(out) > MAX_BLOCK_BYTES:
            raise ValueError("block expands beyond %d bytes" % MAX_BLOCK_BYTES)
    if p != bits:
        raise ValueError("tokens end at bit %d, bit count is %d" % (p, bits))
    return bytes(out)


# ---------------------------------------------------------------------------
# Block cipher


class Cipher:
    def __init__(self, context_bytes):
        if len(context_bytes) != CONTEXT_SIZE:
            raise ValueError("context must be %d bytes" % CONTEXT_SIZE)
        words = struct.unpack("<%dI" % (CONTEXT_SIZE // 4), context_bytes)
        self.S = [list(words[i * 256:(i + 1) * 256]) for i in range(4)]
        self.P = list(words[1024:1042])

    def f(self, x):
        s0, s1, s2, s3 = self.S
        return ((((s0[x & 255] + s1[(x >> 8) & 255]) & MASK32)
                 ^ s2[(x >> 16) & 255]) + s3[x >> 24]) & MASK32

    def decrypt_block(self, left, right):
        P = self.P
        for i in range(17, 1, -1):
            left ^= P[i]
            right ^= self.f(left)
            left, right = right, left
        left, right = right, left
        right ^= P[1]
        left ^= P[0]
        return left, right

    def encrypt_block(self, left, right):
        # Inverse of decrypt_block, its steps undone in reverse order.
        P = self.P
        left ^= P[0]
        right ^= P[1]
        left, right = right, left
        for i in range(2, 18):
            # A decryption round maps (l, r) to (r ^ f(l ^ P[i]), l ^ P[i]).
            left, right = right ^ P[i], left ^ self.f(right)
        return left, right

    def encrypt_cbc(self, data, iv):
        assert len(data) % 8 == 0
        v0, v1 = struct.unpack("<II", iv)
        out = bytearray(len(data))
        for k in range(0, len(data), 8):
            p0, p1 = struct.unpack_from("<II", data, k)
            c0, c1 = self.encrypt_block(p0 ^ v0, p1 ^ v1)
            struct.pack_into("<II", out, k, c0, c1)
            v0, v1 = c0, c1
        return bytes(out)

    def decrypt_cbc(self, data, iv):
        v0, v1 = struct.unpack("<II", iv)
        out = bytearray(data)
        for k in range(0, len(data) // 8 * 8, 8):
            c0, c1 = struct.unpack_from("<II", data, k)
            p0, p1 = self.decrypt_block(c0, c1)
            struct.pack_into("<II", out, k, p0 ^ v0, p1 ^ v1)
            v0, v1 = c0, c1
        return bytes(out)


def make_context(seed):
    rng = random.Random(seed)
    return struct.pack("<%dI" % (CONTEXT_SIZE // 4),
                       *(rng.getrandbits(32) for _ in range(CONTEXT_SIZE // 4)))


# ---------------------------------------------------------------------------
# Blocks and chains


class Options:
    def __init__(self, store=False, piece=MAX_BLOCK_BYTES, last257=False,
                 zero_end=False, slack=False):
        if not 1 <= piece <= MAX_BLOCK_BYTES:
            raise ValueError("piece size must be 1..65536")
        self.store = store
        self.piece = piece
        self.last257 = last257
        self.zero_end = zero_end
        self.slack = slack


def piece_blocks(piece, opts):
    """Blocks (compressed, bit count, plain payload) for one piece of a file.

    A compressed block is used when it is smaller than the raw bytes, or when
    the piece's length is not a multiple of 8 (a raw payload is always written
    whole, so it must not be padded). Otherwise the whole multiple of 8 goes
    raw and any remaining 1..7 bytes follow as a literal-coded block.
    """
    if not opts.store:
        payload, bits = lz_encode(piece)
        if bits <= MAX_BLOCK_BITS and (len(piece) % 8 or len(payload) < len(piece)):
            return [(1, bits, payload)]
    blocks = []
    whole = len(piece) // 8 * 8
    if whole:
        # A bit count 63 below the full length still rounds up to the same
        # payload, which the reader must write in full.
        bits = whole * 8 - (63 if opts.slack else 0)
        blocks.append((0, bits, piece[:whole]))
    if whole < len(piece):
        payload, bits = lz_encode(piece[whole:], use_matches=False)
        blocks.append((1, bits, payload))
    return blocks


def block_header(compressed, bits, last_value):
    return struct.pack("<BBHIi", 0x43, compressed, 0, bits, last_value)


def file_chain(data, opts, cipher, iv):
    """The bytes of one file's chain, its packedSize and whether any of its
    blocks is compressed."""
    blocks = []
    for start in range(0, len(data), opts.piece):
        blocks.extend(piece_blocks(data[start:start + opts.piece], opts))
    last_value = 257 if opts.last257 else 1
    out = bytearray()
    packed = 0
    if not blocks:
        # An empty file: one header with no payload.
        out += block_header(0, 0, last_value)
        return bytes(out), 0, False
    for index, (compressed, bits, payload) in enumerate(blocks):
        assert len(payload) == stored_block_size(bits)
        final = index == len(blocks) - 1
        flag = last_value if final and not opts.zero_end else 0
        if cipher is not None:
            payload = cipher.encrypt_cbc(payload, iv)
        out += block_header(compressed, bits, flag)
        out += payload
        packed += len(payload)
    if opts.zero_end:
        # The chain ends at a header whose bit count is 0.
        out += block_header(0, 0, 0)
    return bytes(out), packed, any(b[0] == 1 for b in blocks)


# ---------------------------------------------------------------------------
# Package


class SourceFile:
    def __init__(self, path, sub_path="", name=None):
        self.path = path
        self.sub_path = sub_path
        self.name = name or os.path.basename(path)


def build_package(stub, files, opts, *, name, main, version="1.0",
                  start_menu=None, subfolder=None, app_data="",
                  licence=None, context=None, shortcuts=(), seed=1):
    """Returns the bytes of a complete package."""
    rng = random.Random(seed)
    cipher = Cipher(context) if context is not None else None
    start_menu = start_menu if start_menu is not None else "\\" + name
    subfolder = subfolder if subfolder is not None else "\\" + name
    now = time.time()

    archive_offset = len(stub)
    chains = bytearray()
    entries = []
    data_offset = HEADER_SIZE
    any_compressed = False
    for src in files:
        with open(src.path, "rb") as f:
            data = f.read()
        iv = bytes(rng.getrandbits(8) for _ in range(8))
        chain, packed, compressed = file_chain(data, opts, cipher, iv)
        any_compressed = any_compressed or compressed
        entry = bytearray(ENTRY_SIZE)
        put(entry, 0, iv)
        put(entry, 8, counted(src.name, 255))
        put(entry, 264, counted(src.sub_path, 255))
        put(entry, 520, struct.pack("<q", len(data)))
        put(entry, 528, counted("C:\\Program Files" + subfolder + src.sub_path, 255))
        put(entry, 784, struct.pack("<q", packed))
        entry[793] = 0x20  # archive attribute
        put(entry, 800, struct.pack("<d", ole_date(os.path.getmtime(src.path))))
        put(entry, 808, struct.pack("<q", data_offset))
        entries.append(bytes(entry))
        chains += chain
        data_offset += len(chain)

    header = bytearray(HEADER_SIZE)
    put(header, 0, b"KOB1")
    header[4] = 2
    header[6] = 1 if cipher is not None else 0
    put(header, 7, counted(name, 255))
    # Stored archives mark themselves uncompressed even though their 1..7 byte
    # tails are literal-coded: each block's own flag decides its expansion.
    header[272] = 1 if (any_compressed and not opts.store) else 0
    put(header, 280, struct.pack("<d", ole_date(now)))

    trailer = b"KOB1" + struct.pack("<i", len(entries))
    body = bytes(header) + bytes(chains) + b"".join(entries) + trailer
    license_offset = archive_offset + len(body)
    licence = licence or b""
    if b"\0" in licence:
        raise ValueError("licence text must not hold a zero byte")
    if license_offset + len(licence) >= 2 ** 31:
        raise ValueError("package too large")

    config = bytearray(CONFIG_SIZE)
    put(config, 0, counted(INSTALL_MARKER, 23))
    put(config, 28, struct.pack("<i", archive_offset))
    put(config, 32, counted(start_menu, 255))
    put(config, 288, counted(main, 255))
    put(config, 544, counted(version, 64))
    put(config, 610, counted(name, 255))
    put(config, 867, counted(subfolder, 255))
    put(config, 1123, counted(app_data, 255))
    if len(shortcuts) > 6:
        raise ValueError("at most six shortcuts")
    for i, (target, caption) in enumerate(shortcuts):
        put(config, 1379 + 256 * i, counted(target, 255))
        put(config, 2915 + 256 * i, counted(caption, 255))
    config[4451] = 1 if licence else 0
    put(config, 4452, struct.pack("<i", license_offset))

    return bytes(stub) + body + licence + bytes(config)



# ---------------------------------------------------------------------------
# Reference reader (follows the installer's way of locating every piece)


def read_package(pkg, context=None):
    """Returns (config fields, header fields, [entry dict with 'data'])."""
    size = len(pkg)
    if size < CONFIG_SIZE:
        raise ValueError("no package: file too short")
    cfg = pkg[size - CONFIG_SIZE:]
    if cfg[0] != len(INSTALL_MARKER) or cfg[1:22] != INSTALL_MARKER:
        raise ValueError("no package: marker missing")
    archive_offset, = struct.unpack_from("<i", cfg, 28)
    license_offset, = struct.unpack_from("<i", cfg, 4452)
    config = {
        "archiveOffset": archive_offset,
        "licenseOffset": license_offset,
        "hasLicense": cfg[4451],
        "displayName": read_counted(cfg, 610),
        "mainExeName": read_counted(cfg, 288),
        "versionText": read_counted(cfg, 544),
        "startMenuFolder": read_counted(cfg, 32),
        "defaultSubfolder": read_counted(cfg, 867),
        "appDataFolder": read_counted(cfg, 1123),
        "licence": pkg[license_offset:size - CONFIG_SIZE].split(b"\0")[0]
        if cfg[4451] else b"",
    }
    hdr = pkg[archive_offset:archive_offset + HEADER_SIZE]
    header = {"magic": hdr[0:4], "encrypted": hdr[6], "compressed": hdr[272],
              "archiveName": read_counted(hdr, 7)}
    trailer_pos = license_offset - TRAILER_SIZE
    count, = struct.unpack_from("<i", pkg, trailer_pos + 4)
    cipher = None
    if header["encrypted"] == 1 and context is not None:
        cipher = Cipher(context)
    entries = []
    for k in range(count, 0, -1):
        rec = pkg[trailer_pos - ENTRY_SIZE * k:trailer_pos - ENTRY_SIZE * (k - 1)]
        e = {
            "iv": rec[0:8],
            "fileName": read_counted(rec, 8),
            "subPath": read_counted(rec, 264),
            "unpackedSize": struct.unpack_from("<q", rec, 520)[0],
            "storedPath": read_counted(rec, 528),
            "packedSize": struct.unpack_from("<q", rec, 784)[0],
            "attributes": rec[793],
            "dataOffset": struct.unpack_from("<q", rec, 808)[0],
        }
        if header["encrypted"] != 1 or cipher is not None:
            e["data"], e["blocks"] = read_chain(pkg, archive_offset + e["dataOffset"],
                                                cipher, e["iv"])
        entries.append(e)
    return config, header, entries


def read_chain(pkg, pos, cipher, iv):
    out = bytearray()
    blocks = []
    while pos + BLOCK_HEADER_SIZE <= len(pkg):
        marker, compressed, _, bits, _ = struct.unpack_from("<BBHIi", pkg, pos)
        last = pkg[pos + 8]
        if bits == 0:
            blocks.append((compressed, 0, last))
            break
        if marker != 0x43:
            raise ValueError("block marker 0x%02x at %d" % (marker, pos))
        if bits > MAX_BLOCK_BITS:
            raise ValueError("bit count %d at %d" % (bits, pos))
        pos += BLOCK_HEADER_SIZE
        payload = pkg[pos:pos + stored_block_size(bits)]
        if len(payload) < stored_block_size(bits):
            raise ValueError("payload cut short at %d" % pos)
        pos += len(payload)
        if cipher is not None:
            payload = cipher.decrypt_cbc(payload, iv)
        out += lz_decode(payload, bits) if compressed == 1 else payload
        blocks.append((compressed, bits, last))
        if last == 1:
            break
    return bytes(out), blocks


# ---------------------------------------------------------------------------
# Self-test


def self_test():
    failures = []

    def check(cond, what):
        if not cond:
            failures.append(what)

    for bits, size in [(0, 0), (1, 8), (64, 8), (65, 16), (969, 128), (524288, 65536)]:
        check(stored_block_size(bits) == size, "stored size of %d bits" % bits)

    # Fixed bit patterns.
    payload, bits = lz_write([("lit", 0x41)])
    check((payload, bits) == (bytes([0xA0, 0x80]) + bytes(6), 9), "literal 0x41 pattern")
    payload, bits = lz_write([("lit", 0x61), ("match", 1, 5)])
    check(bits == 28 and lz_decode(payload, bits) == b"a" * 6, "literal + run of 5")
    payload, _ = lz_write([("match", 4096, 66)])
    check(payload[:3] == bytes([0x7F, 0xFF, 0xE0]), "match field layout")

    rng = random.Random(7)
    text = b"".join(b"line %d of the quill text, quill text %d\r\n" % (i % 37, i % 11)
                    for i in range(3000))
    far = bytes(rng.getrandbits(8) for _ in range(4096))
    cases = {
        "empty": b"",
        "one": b"x",
        "two": b"xy",
        "run": b"\0" * MAX_BLOCK_BYTES,
        "text": text[:MAX_BLOCK_BYTES],
        "random": bytes(rng.getrandbits(8) for _ in range(5000)),
        "far": far + far[:66] + far[:3],
        "period3": b"abc" * 1000,
    }
    for label, data in cases.items():
        tokens = lz_tokens(data)
        payload, bits = lz_write(tokens)
        try:
            back = lz_decode(payload, bits)
        except ValueError as err:
            back = None
            failures.append("%s: %s" % (label, err))
        check(back == data, "round trip of %s" % label)
        check(all(b == 0 for b in payload[(bits + 7) // 8:]), "zero padding of %s" % label)
        if label == "far":
            check(("match", 4096, 66) in tokens, "farthest match used for %s" % label)
        if label == "run":
            check(bits <= MAX_BLOCK_BITS and ("match", 1, 66) in tokens,
                  "overlapping run for %s" % label)
    literals, bits = lz_encode(b"abcabcabc", use_matches=False)
    check(bits == 81 and lz_decode(literals, bits) == b"abcabcabc", "literal-only coding")

    # Cipher: the described properties of decryption, then the inverse.
    zero = Cipher(bytes(CONTEXT_SIZE))
    check(zero.decrypt_block(1, 2) == (2, 1), "zero context swaps halves")
    words = [0x11111111, 0x22222222, 0x33333333, 0x44444444]
    check(zero.decrypt_cbc(struct.pack("<4I", *words), bytes(8)) ==
          struct.pack("<4I", words[1], words[0], words[3] ^ words[0], words[2] ^ words[1]),
          "zero context CBC")
    check(zero.decrypt_cbc(b"1234567", bytes(8)) == b"1234567", "short buffer unchanged")
    ctx = bytearray(CONTEXT_SIZE)
    struct.pack_into("<I", ctx, 4, 1)  # S0[1] = 1
    c = Cipher(bytes(ctx))
    check(c.f(1) == 1 and c.f(1 << 24) == 0, "S0 takes the low byte")
    ctx = bytearray(CONTEXT_SIZE)
    struct.pack_into("<I", ctx, 3 * 1024 + 4, 1)  # S3[1] = 1
    c = Cipher(bytes(ctx))
    check(c.f(1) == 0 and c.f(1 << 24) == 1, "S3 takes the high byte")
    c = Cipher(make_context(99))
    for _ in range(50):
        l, r = rng.getrandbits(32), rng.getrandbits(32)
        check(c.decrypt_block(*c.encrypt_block(l, r)) == (l, r), "block round trip")
    iv = bytes(range(8))
    plain = bytes(rng.getrandbits(8) for _ in range(256))
    enc = c.encrypt_cbc(plain, iv)
    check(c.decrypt_cbc(enc, iv) == plain, "CBC round trip")
    check(enc[8:16] != c.encrypt_cbc(plain[8:16], iv), "CBC chains within a call")

    # Whole packages, read back by the reference reader.
    with tempfile.TemporaryDirectory() as tmp:
        sources = []
        for label, data in [("empty.bin", b""), ("small.txt", b"Hello quill\r\n"),
                            ("text.txt", text + b"!"), ("noise.bin",
                             bytes(rng.getrandbits(8) for _ in range(70003)))]:
            path = os.path.join(tmp, label)
            with open(path, "wb") as f:
                f.write(data)
            sources.append(SourceFile(path, "" if label != "text.txt" else "\\docs\\a"))
        variants = [Options(), Options(store=True), Options(piece=1000, last257=True),
                    Options(zero_end=True, slack=True, store=True), Options(piece=4099)]
        for n, opts in enumerate(variants):
            context = make_context(n) if n % 2 else None
            pkg = build_package(b"MZ" + bytes(500 + n), sources, opts, name="Prod",
                                main="prod.exe", licence=b"Terms\r\n" if n else None,
                                context=context, seed=n)
            config, header, entries = read_package(pkg, context)
            check(config["archiveOffset"] == 502 + n, "archiveOffset %d" % n)
            check(pkg[config["licenseOffset"] - 8:config["licenseOffset"] - 4] == b"KOB1",
                  "trailer at licenseOffset - 8 (%d)" % n)
            check([e["fileName"] for e in entries] == [os.path.basename(s.path) for s in sources],
                  "directory order (%d)" % n)
            prev_end = HEADER_SIZE
            for e, s in zip(entries, sources):
                with open(s.path, "rb") as f:
                    check(e["data"] == f.read(), "contents of %s (%d)" % (e["fileName"], n))
                check(e["dataOffset"] == prev_end, "chains contiguous (%d)" % n)
                prev_end = e["dataOffset"] + e["packedSize"] + BLOCK_HEADER_SIZE * len(e["blocks"])
            check(config["archiveOffset"] + prev_end ==
                  config["licenseOffset"] - 8 - ENTRY_SIZE * len(entries),
                  "directory right behind the chains (%d)" % n)

    for f in failures:
        print("FAIL:", f, file=sys.stderr)
    print("decode-check: %s" % ("FAILED" if failures else "ok"))
    return 1 if failures else 0


# ---------------------------------------------------------------------------
# Command line


def parse_file_arg(arg):
    if "=" in arg:
        path, sub = arg.rsplit("=", 1)
    else:
        path, sub = arg, ""
    if sub and not sub.startswith("\\"):
        raise SystemExit("subpath must be empty or begin with a backslash: %r" % sub)
    return SourceFile(path, sub)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = ap.add_subparsers(dest="cmd", required=True)

    w = sub.add_parser("write", help="write a package")
    w.add_argument("out")
    w.add_argument("--stub", required=True)
    w.add_argument("--store", action="store_true", help="no LZ except 1..7 byte tails")
    w.add_argument("--context", help="encipher with this 4168-byte context")
    w.add_argument("--licence")
    w.add_argument("--name", required=True)
    w.add_argument("--main", required=True)
    w.add_argument("--version", default="1.0")
    w.add_argument("--startmenu")
    w.add_argument("--subfolder")
    w.add_argument("--appdata", default="")
    w.add_argument("--shortcut", action="append", default=[], metavar="TARGET=CAPTION")
    w.add_argument("--piece", type=int, default=MAX_BLOCK_BYTES)
    w.add_argument("--last257", action="store_true", help="lastBlock written as 257")
    w.add_argument("--zero-end", action="store_true",
                   help="end chains with an empty block header instead of lastBlock")
    w.add_argument("--slack", action="store_true",
                   help="raw blocks declare 63 bits fewer than their payload")
    w.add_argument("--seed", type=int, default=1, help="seed of the entries' ivs")
    w.add_argument("files", nargs="+", metavar="FILE[=SUBPATH]")

    m = sub.add_parser("makecontext", help="write a pseudo-random cipher context")
    m.add_argument("out")
    m.add_argument("--seed", type=int, default=1)

    sub.add_parser("decode-check", help="self-test")

    x = sub.add_parser("extract", help="reference extraction")
    x.add_argument("pkg")
    x.add_argument("dir")
    x.add_argument("--context")

    d = sub.add_parser("dump", help="print the records")
    d.add_argument("pkg")
    d.add_argument("--context")

    a = ap.parse_args(argv)
    if a.cmd == "write":
        with open(a.stub, "rb") as f:
            stub = f.read()
        licence = None
        if a.licence:
            with open(a.licence, "rb") as f:
                licence = f.read()
        context = None
        if a.context:
            with open(a.context, "rb") as f:
                context = f.read()
        shortcuts = [tuple(s.split("=", 1)) for s in a.shortcut]
        opts = Options(store=a.store, piece=a.piece, last257=a.last257,
                       zero_end=a.zero_end, slack=a.slack)
        pkg = build_package(stub, [parse_file_arg(x) for x in a.files], opts,
                            name=a.name, main=a.main, version=a.version,
                            start_menu=a.startmenu, subfolder=a.subfolder,
                            app_data=a.appdata, licence=licence, context=context,
                            shortcuts=shortcuts, seed=a.seed)
        with open(a.out, "wb") as f:
            f.write(pkg)
        return 0
    if a.cmd == "makecontext":
        with open(a.out, "wb") as f:
            f.write(make_context(a.seed))
        return 0
    if a.cmd == "decode-check":
        return self_test()
    with open(a.pkg, "rb") as f:
        pkg = f.read()
    context = None
    if a.context:
        with open(a.context, "rb") as f:
            context = f.read()
    config, header, entries = read_package(pkg, context)
    if a.cmd == "dump":
        print(config)
        print(header)
        for e in entries:
            shown = {k: v for k, v in e.items() if k != "data"}
            shown["iv"] = e["iv"].hex()
            print(shown)
        return 0
    for e in entries:
        if "data" not in e:
            raise SystemExit("archive is encrypted; give --context")
        folder = os.path.join(a.dir, *[p for p in e["subPath"].split("\\") if p])
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, e["fileName"]), "wb") as f:
            f.write(e["data"])
    return 0


if __name__ == "__main__":
    sys.exit(main())
