#!/usr/bin/env python3
"""Helpers for the quillpack command-line tests (standard library only).

  packtool.py gen DIR                    writes the source files of the tests
  packtool.py stub FILE SIZE [KIND]      writes a SIZE-byte stand-in installer program:
                                         a PE header, the stub marker and zeros (KIND: gui,
                                         console, dll, signed; lzma: a GUI program with the LZMA
                                         decoder's codec marker too (version 1; lzma2: version 2,
                                         with the x86-64 call filter), zstd3: one whose codec marker
                                         names another codec only; foreign: a GUI program without
                                         the stub marker, as any other Windows program)
  packtool.py context FILE SEED          writes a pseudo-random 4168-byte context
  packtool.py layout PKG STUB_SIZE       checks the record offsets of a package
  packtool.py patch PKG OUT CASE         writes a damaged copy of PKG
  packtool.py name PKG OUT INDEX FIELD VALUE
                                         writes a copy of PKG whose entry INDEX
                                         stores VALUE (Windows-1252) as its FIELD
                                         (fileName or subPath), resealed
  packtool.py ivs PKG1 PKG2              two builds of one enciphered project:
                                         every file's vector distinct, and the two
                                         differ only in vectors, cipher text, salt
                                         and verifier
"""
import hashlib
import os
import random
import re
import struct
import sys

CONFIG = 5236
RECORD = 856
BLOCK = 12
MARKER = b"\x15Install Files Present"
# The stub marker as package/stubmarker.h defines it, with its zero byte.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "package", "stubmarker.h")) as _f:
    STUB_MARKER = re.search(r'kStubMarker = "([^"]+)"', _f.read()).group(1).encode() + b"\0"


def gen(folder):
    rng = random.Random(4711)
    def put(rel, data):
        path = os.path.join(folder, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    text = b"".join(b"line %d of the sample text, with words that repeat\n" % i for i in range(4000))
    noise = lambda n: bytes(rng.getrandbits(8) for _ in range(n))
    put("bin/app.exe", text[:20000])
    put("empty.dat", b"")
    put("exact64k.txt", text[:65536])
    put("exact128k.txt", text[:131072])
    put("plus5.bin", noise(65536 + 5))          # raw piece, then a 5-byte tail
    put("noise.bin", noise(100003))             # raw pieces with a 3-byte tail
    put("noise64k.bin", noise(65536))           # one raw piece, no tail
    put("tail7.bin", noise(7))
    put("docs/readme.txt", b"Read me first.\r\nSecond line.\r\n")
    put("docs/sub/deep.txt", text[:777])
    put("docs/sub/odd.bin", noise(8 * 1000 + 1))
    put("licence.txt", b"Licence terms\nUse at your own risk.\n")


def stub(path, size, kind="gui"):
    """A minimal 32-bit PE image of `size` bytes: DOS header, PE signature, file
    and optional header, one section holding the rest of the file."""
    size = int(size)
    headers = 0x40 + 24 + 224 + 40
    assert size >= headers, "a stub needs at least %d bytes" % headers
    b = bytearray(size)
    b[0:2] = b"MZ"
    struct.pack_into("<I", b, 0x3C, 0x40)
    b[0x40:0x44] = b"PE\0\0"
    characteristics = 0x0102 | (0x2000 if kind == "dll" else 0)
    struct.pack_into("<HHIIIHH", b, 0x44, 0x14C, 1, 0, 0, 0, 224, characteristics)
    opt = 0x58
    struct.pack_into("<H", b, opt, 0x10B)
    struct.pack_into("<I", b, opt + 60, headers)                       # SizeOfHeaders
    struct.pack_into("<H", b, opt + 68, 3 if kind == "console" else 2)  # Subsystem
    struct.pack_into("<I", b, opt + 92, 16)                            # NumberOfRvaAndSizes
    if kind == "signed":                                               # a certificate table at the end
        struct.pack_into("<II", b, opt + 96 + 4 * 8, size - 16, 16)
    sec = opt + 224
    b[sec:sec + 5] = b".text"
    struct.pack_into("<II", b, sec + 16, size - headers, headers)      # raw size, raw position
    # In the section's data: the stub marker, then the codec marker.
    if kind != "foreign":
        b[headers:headers + len(STUB_MARKER)] = STUB_MARKER
    markers = {"lzma": b"QuillsetStubCodecs:lzma/1;\0", "lzma2": b"QuillsetStubCodecs:lzma/2;\0",
               "zstd3": b"QuillsetStubCodecs:zstd/3;\0"}
    if kind in markers:
        b[headers + 16:headers + 16 + len(markers[kind])] = markers[kind]
    with open(path, "wb") as f:
        f.write(b)


def context(path, seed):
    rng = random.Random(int(seed))
    with open(path, "wb") as f:
        f.write(bytes(rng.getrandbits(8) for _ in range(4168)))


def i32(b, o):
    return struct.unpack_from("<i", b, o)[0]


def i64(b, o):
    return struct.unpack_from("<q", b, o)[0]


def parse(b):
    """The package's pieces: (archiveOffset, licenseOffset, entries), each
    entry (record position, dataOffset, unpacked, packed)."""
    cfg = config_position(b)
    ao, lo = i32(b, cfg + 28), i32(b, cfg + 4452)
    count = i32(b, lo - 4)
    first = lo - 8 - RECORD * count
    entries = []
    for k in range(count):
        pos = first + RECORD * k
        entries.append((pos, i64(b, pos + 808), i64(b, pos + 520), i64(b, pos + 784)))
    return ao, lo, entries


def blocks(b, start):
    """Block headers of one chain: (position, compressed, bitLength, last)."""
    out, pos = [], start
    while True:
        marker, comp, _res, bits, last = struct.unpack_from("<BBHIi", b, pos)
        assert marker == 0x43, "marker at %d" % pos
        out.append((pos, comp, bits, last))
        pos += BLOCK + (bits + 63) // 64 * 8
        if last & 0xFF == 1 or bits == 0:
            return out, pos


def layout(pkg, stub_size):
    b = open(pkg, "rb").read()
    cfg = len(b) - CONFIG
    problems = []
    def check(ok, what):
        if not ok:
            problems.append(what)
    check(b[cfg:cfg + 22] == MARKER, "install marker")
    ao, lo, entries = parse(b)
    check(ao == int(stub_size), "archiveOffset %d != stub size %s" % (ao, stub_size))
    check(b[ao:ao + 4] == b"KOB1" and b[ao + 4] == 2, "archive header magic / reserved4")
    check(b[lo - 8:lo - 4] == b"KOB1", "trailer magic")
    check(i32(b, lo - 4) == len(entries), "entry count")
    # Zero bytes behind the licence make the file a multiple of 8 bytes long.
    check(len(b) % 8 == 0, "file length %d is not a multiple of 8" % len(b))
    text = b[lo:cfg].rstrip(b"\0")
    check(cfg - lo - len(text) < 8, "%d zero bytes in front of the configuration" % (cfg - lo - len(text)))
    has_licence = b[cfg + 4451]
    check((len(text) > 0) == (has_licence == 1), "licence length %d vs hasLicense %d" % (len(text), has_licence))
    if has_licence:
        check(b"\0" not in text and b"\n" not in text.replace(b"\r\n", b""), "licence text CR LF")
    expect = RECORD
    for pos, data_offset, unpacked, packed in entries:
        check(data_offset == expect, "dataOffset %d, expected %d" % (data_offset, expect))
        chain, end = blocks(b, ao + data_offset)
        payload = sum((bits + 63) // 64 * 8 for _, _, bits, _ in chain)
        check(payload == packed, "packedSize %d != payload sum %d" % (packed, payload))
        for i, (bpos, comp, bits, last) in enumerate(chain):
            check(last == (1 if i == len(chain) - 1 else 0), "lastBlock at %d" % bpos)
            check(bits <= 524288, "bitLength at %d" % bpos)
            check(comp in (1, 2) or bits % 64 == 0, "raw block of %d bits at %d" % (bits, bpos))
            check(comp != 2 or bits % 8 == 0, "strong block of %d bits at %d" % (bits, bpos))
        if unpacked == 0:
            check(len(chain) == 1 and chain[0][2] == 0, "empty file chain")
        expect = end - ao
    directory = lo - 8 - RECORD * len(entries)
    check(ao + expect == directory, "directory at %d, chains end at %d" % (directory, ao + expect))
    for p in problems:
        print("layout: " + p, file=sys.stderr)
    return 1 if problems else 0


EXT_AREA, EXT_SIZE = 4456, 780
TAG_INTEGRITY = 2


def pe_fields(b):
    """File positions of the image checksum and the security directory
    entry, or None for a file without PE headers."""
    if len(b) < 64 or b[:2] != b"MZ":
        return None
    pe = struct.unpack_from("<I", b, 0x3C)[0]
    if pe + 24 + 2 > len(b) or b[pe:pe + 4] != b"PE\0\0":
        return None
    opt = pe + 24
    dirs = opt + (96 if struct.unpack_from("<H", b, opt)[0] == 0x10B else 112)
    return opt + 64, dirs + 4 * 8


def config_position(b):
    """The configuration block ends at the file's end or, in a signed file,
    where the certificate table begins."""
    fields = pe_fields(b)
    if fields and fields[1] + 8 <= len(b):
        at, size = struct.unpack_from("<II", b, fields[1])
        if size and at + size == len(b):
            return at - CONFIG
    return len(b) - CONFIG


def integrity_body(b, cfg):
    """Offset of the integrity digest in the file, or None."""
    off = cfg + EXT_AREA
    end = off + EXT_SIZE
    while off + 6 <= end:
        tag, _version, length = struct.unpack_from("<HHH", b, off)
        if tag == 0:
            return None
        if tag == TAG_INTEGRITY:
            return off + 6
        off += 6 + length
    return None


def seal(b):
    """Recomputes the integrity digest of the package in `b` (a bytearray)."""
    if len(b) < CONFIG + 0x40:
        return
    cfg = config_position(b)
    if b[cfg:cfg + 22] != MARKER:
        return
    body = integrity_body(b, cfg)
    if body is None:
        return
    front = bytearray(b[:cfg])
    fields = pe_fields(b)
    if fields:
        front[fields[0]:fields[0] + 4] = bytes(4)
        front[fields[1]:fields[1] + 8] = bytes(8)
    block = bytearray(b[cfg:cfg + CONFIG])
    block[body - cfg:body - cfg + 32] = bytes(32)
    b[body:body + 32] = hashlib.sha256(bytes(front) + bytes(block)).digest()


def sign(pkg, out, size=1024):
    """Appends `size` bytes as a certificate table, aligned to 8 bytes, and
    points the security directory at it."""
    b = bytearray(open(pkg, "rb").read())
    fields = pe_fields(b)
    assert fields, "not a PE file"
    b += bytes(-len(b) % 8)
    struct.pack_into("<II", b, fields[1], len(b), int(size))
    struct.pack_into("<I", b, fields[0], 0x1234567)
    b += bytes((i * 7 + 3) & 0xFF for i in range(int(size)))
    with open(out, "wb") as f:
        f.write(b)
    return 0


# Stored names and folders that lead outside their base: where the field
# lies (the configuration block, or the first directory record), its offset
# there, and the value written into it.
FIELD_CASES = {
    "default_dot": ("config", 867, b"."),
    "startmenu_system32": ("config", 32, b"\\..\\..\\..\\..\\..\\..\\windows\\system32"),
    "startmenu_up": ("config", 32, b"\\.."),
    "appdata_up": ("config", 1123, b"..\\.."),
    "main_outside": ("config", 288, b"..\\notepad.exe"),
    "subpath_nobackslash": ("entry", 264, b"evil"),
    "filename_climb": ("entry", 8, b".."),
}


def patch(pkg, out, case, sealed=False):
    b = bytearray(open(pkg, "rb").read())
    cfg = config_position(b)
    ao, lo, entries = parse(b)
    def first_block(comp=None):
        for _pos, data_offset, _u, _p in entries:
            for bpos, c, bits, _last in blocks(b, ao + data_offset)[0]:
                if bits and (comp is None or c == comp):
                    return bpos
        raise SystemExit("no such block")
    def last_entry_block():
        return blocks(b, ao + entries[-1][1])[0][-1][0]
    if case == "cut_end":
        b = b[:-100]
    elif case == "cut_middle":
        del b[ao + 1000:ao + 3000]
    elif case == "tiny":
        b = b[:100]
    elif case == "no_marker":
        b[cfg + 1] ^= 0x20
    elif case == "entrycount_negative":
        struct.pack_into("<i", b, lo - 4, -1)
    elif case == "entrycount_huge":
        struct.pack_into("<i", b, lo - 4, 100000)
    elif case == "licenseoffset_huge":
        struct.pack_into("<i", b, cfg + 4452, 0x7FFFFF00)
    elif case == "licenseoffset_negative":
        struct.pack_into("<i", b, cfg + 4452, -1000)
    elif case == "licenseoffset_in_stub":
        struct.pack_into("<i", b, cfg + 4452, 100)
    elif case == "archiveoffset_negative":
        struct.pack_into("<i", b, cfg + 28, -5)
    elif case == "archiveoffset_past_end":
        struct.pack_into("<i", b, cfg + 28, len(b) + 10)
    elif case == "dataoffset_small":
        struct.pack_into("<q", b, entries[0][0] + 808, 10)
    elif case == "dataoffset_negative":
        struct.pack_into("<q", b, entries[0][0] + 808, -856)
    elif case == "dataoffset_huge":
        struct.pack_into("<q", b, entries[0][0] + 808, 1 << 40)
    elif case in ("storedpath_host", "storedpath_climb", "storedpath_unc"):
        stored = {"storedpath_host": b"\\tmp\\quill-stored-host",
                  "storedpath_climb": b"C:\\..\\..\\quill-stored-climb",
                  "storedpath_unc": b"\\\\host\\share\\quill"}[case]
        for pos, _d, _u, _p in entries:
            b[pos + 528] = len(stored)
            b[pos + 529:pos + 529 + len(stored)] = stored
    elif case in FIELD_CASES:                # a stored name or folder that leads elsewhere
        where, offset, value = FIELD_CASES[case]
        pos = (cfg if where == "config" else entries[0][0]) + offset
        b[pos:pos + 256] = bytes([len(value)]) + value + bytes(255 - len(value))
    elif case == "bitlength_600000":
        struct.pack_into("<I", b, first_block() + 4, 600000)
    elif case == "marker_flip":
        b[first_block()] = 0x44
    elif case == "compressed_payload_zeroed":
        pos = first_block(comp=1)
        b[pos + BLOCK:pos + BLOCK + 8] = bytes(8)
    elif case == "strong_payload_flip":      # inside the LZMA data of the first strong block
        pos = first_block(comp=2)
        b[pos + BLOCK + 40] ^= 0x10
    elif case == "strong_crc_flip":
        pos = first_block(comp=2)
        b[pos + BLOCK + 8] ^= 0x01
    elif case == "strong_position":          # the stream position of the first strong block
        pos = first_block(comp=2)
        b[pos + BLOCK] ^= 0x01
    elif case == "strong_bitlength_short":   # the block's bit count cuts its last chunk
        for _pos, data_offset, _u, _p in entries:  # one whose stored size stays the same
            chain = [x for x in blocks(b, ao + data_offset)[0] if x[1] == 2 and (x[2] // 8) % 8 != 1]
            if chain:
                struct.pack_into("<I", b, chain[0][0] + 4, chain[0][2] - 8)
                break
        else:
            raise SystemExit("no such block")
    elif case == "codec_record_version":     # a strong codec record of a version yet to come
        assert struct.unpack_from("<H", b, ao + 288)[0] == 0x0102
        struct.pack_into("<H", b, ao + 288 + 2, 9)
    elif case == "codec_record_dictionary":  # 1 GiB: more than the installer reserves
        assert struct.unpack_from("<H", b, ao + 288)[0] == 0x0102
        struct.pack_into("<I", b, ao + 288 + 6 + 2, 1 << 30)
    elif case == "filter_record_overrun":    # the entry's record list runs past its area
        for pos, _d, _u, _p in entries:
            if struct.unpack_from("<H", b, pos + 816)[0] == 0x0201:
                struct.pack_into("<H", b, pos + 816 + 4, 200)
                break
        else:
            raise SystemExit("no filter record")
    elif case == "key_record_version":       # a password key record of a version yet to come
        off = ao + 288
        while struct.unpack_from("<H", b, off)[0] not in (0, 0x0101):
            off += 6 + struct.unpack_from("<H", b, off + 4)[0]
        assert struct.unpack_from("<H", b, off)[0] == 0x0101, "no password key record"
        struct.pack_into("<H", b, off + 2, 9)
    elif case == "last_block_cleared":
        struct.pack_into("<i", b, last_entry_block() + 8, 0)
    elif case == "unpacked_size_off":
        pos = entries[0][0] + 520
        struct.pack_into("<q", b, pos, i64(b, pos) + 1)
    elif case == "flip_stub":
        b[0x60] ^= 0x01  # the DOS stub's message: never run, yet covered
    elif case == "flip_archive":
        b[entries[0][0] - 100] ^= 0x01
    elif case == "flip_licence":
        b[lo] ^= 0x01
    elif case == "flip_config":
        b[cfg + 611] ^= 0x01
    elif case == "flip_digest":
        b[integrity_body(b, cfg)] ^= 0x01
    elif case == "cut_certificate":
        b = b[:-10]
    elif case == "cut_certificate_whole":
        fields = pe_fields(b)
        b = b[:struct.unpack_from("<I", b, fields[1])[0]]
    else:
        raise SystemExit("unknown case " + case)
    if sealed:
        seal(b)
    with open(out, "wb") as f:
        f.write(b)
    return 0


def name(pkg, out, index, field, value):
    """Stores `value` as one entry's file name or folder, as no build
    would, and reseals the package so that only the name is wrong."""
    b = bytearray(open(pkg, "rb").read())
    _ao, _lo, entries = parse(b)
    raw = value.encode("cp1252")
    assert len(raw) <= 255
    pos = entries[int(index)][0] + {"fileName": 8, "subPath": 264}[field]
    b[pos:pos + 256] = bytes([len(raw)]) + raw + bytes(255 - len(raw))
    seal(b)
    with open(out, "wb") as f:
        f.write(b)
    return 0


def ivs(pkg1, pkg2):
    a, b = open(pkg1, "rb").read(), open(pkg2, "rb").read()
    problems = []
    if len(a) != len(b):
        problems.append("sizes differ")
    # The blocks match but for the integrity digest, which covers the data.
    if a[-CONFIG:-CONFIG + EXT_AREA] != b[-CONFIG:-CONFIG + EXT_AREA]:
        problems.append("configuration blocks differ")
    ao, lo, ea = parse(a)
    _, _, eb = parse(b)
    if a[lo:len(a) - CONFIG] != b[lo:len(b) - CONFIG]:
        problems.append("licences differ")
    if a[ao:ao + 288] != b[ao:ao + 288]:
        problems.append("archive headers differ")
    vectors_a = [a[e[0]:e[0] + 8] for e in ea]
    vectors_b = [b[e[0]:e[0] + 8] for e in eb]
    if len(set(vectors_a)) != len(vectors_a):
        problems.append("two files share a vector")
    for k, (x, y) in enumerate(zip(ea, eb)):
        if vectors_a[k] == vectors_b[k]:
            problems.append("entry %d has the same vector in both builds" % k)
        if a[x[0] + 8:x[0] + RECORD] != b[y[0] + 8:y[0] + RECORD]:
            problems.append("entry %d differs outside its vector" % k)
        heads_a, _ = blocks(a, ao + x[1])
        heads_b, _ = blocks(b, ao + y[1])
        if heads_a != heads_b:
            problems.append("entry %d: block headers differ" % k)
    for p in problems:
        print("ivs:", p)
    return 1 if problems else 0


def main(argv):
    cmd = argv[1]
    if cmd == "gen":
        gen(argv[2])
        return 0
    if cmd == "stub":
        stub(argv[2], argv[3], *argv[4:5])
        return 0
    if cmd == "context":
        context(argv[2], argv[3])
        return 0
    if cmd == "layout":
        return layout(argv[2], argv[3])
    if cmd == "patch":
        return patch(argv[2], argv[3], argv[4], argv[5:6] == ["seal"])
    if cmd == "name":
        return name(*argv[2:7])
    if cmd == "sign":
        return sign(argv[2], argv[3], *argv[4:5])
    if cmd == "ivs":
        return ivs(argv[2], argv[3])
    raise SystemExit("unknown command " + cmd)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
