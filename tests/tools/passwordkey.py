#!/usr/bin/env python3
"""Independent implementation of Quillset's password keys, for cross-checking.

PBKDF2-HMAC-SHA256 from Python's hashlib gives 32 bytes: the first 16 are the
cipher key, the last 16 the verifier. The key schedule starts from the
hexadecimal digits of pi (computed here with the Bailey-Borwein-Plouffe
series), XORs the 18 subkeys with the cycled key taken four bytes to a
little-endian word, then enciphers a zero block over and over with the
package cipher (indep_package.Cipher) and puts each result into the next two
words: P0..P17, then S0..S3.

Commands:
  check-dump KEYDUMP      runs quill_keydump on a table of cases and compares
  context PKG PWFILE OUT  writes the context of a password-protected package
                          (checking the verifier) in its 4168-byte form
Standard library only.
"""

import hashlib
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from indep_package import Cipher, CONTEXT_SIZE, HEADER_SIZE, CONFIG_SIZE  # noqa: E402

KEY_TAG = 0x0101
MASK32 = 0xFFFFFFFF


def pi_fraction_words(count):
    """The first `count` 32-bit words of pi's fractional part (BBP series)."""
    bits = 32 * count + 64
    one = 1 << bits
    total = 0
    k = 0
    while True:
        scale = one >> (4 * k)
        if scale == 0:
            break
        total += (4 * scale // (8 * k + 1) - 2 * scale // (8 * k + 4)
                  - scale // (8 * k + 5) - scale // (8 * k + 6))
        k += 1
    fraction = (total - 3 * one) >> 64
    return [(fraction >> (32 * (count - 1 - i))) & MASK32 for i in range(count)]


PI = pi_fraction_words(18 + 1024)


def expand_key(key):
    words = list(PI)
    # The context's stored order is S0..S3 then P; PI's is P then S0..S3.
    p = words[:18]
    s = words[18:]
    for i in range(18):
        chunk = bytes(key[(4 * i + b) % len(key)] for b in range(4))
        p[i] ^= struct.unpack("<I", chunk)[0]
    cipher = Cipher(struct.pack("<1042I", *(s + p)))
    left = right = 0
    slots = [(cipher.P, i) for i in range(18)]
    for t in range(4):
        slots += [(cipher.S[t], i) for i in range(256)]
    for n in range(0, len(slots), 2):
        left, right = cipher.encrypt_block(left, right)
        table, i = slots[n]
        table[i] = left
        table, i = slots[n + 1]
        table[i] = right
    return struct.pack("<1042I", *(cipher.S[0] + cipher.S[1] + cipher.S[2] + cipher.S[3] + cipher.P))


def derive(password, salt, iterations):
    """(context bytes, verifier) for a password."""
    dk = hashlib.pbkdf2_hmac("sha256", password, salt, iterations, 32)
    return expand_key(dk[:16]), dk[16:]


def key_record(pkg):
    """(iterations, salt, verifier) from a package's archive header, or None."""
    archive_offset, = struct.unpack_from("<i", pkg, len(pkg) - CONFIG_SIZE + 28)
    area = pkg[archive_offset + 288:archive_offset + HEADER_SIZE]
    off = 0
    while off + 6 <= len(area):
        tag, version, length = struct.unpack_from("<HHH", area, off)
        if tag == 0:
            break
        body = area[off + 6:off + 6 + length]
        if tag == KEY_TAG:
            if version != 1 or body[0] != 1:
                raise ValueError("unknown key record version or method")
            iterations, = struct.unpack_from("<I", body, 1)
            return iterations, body[5:21], body[21:37]
        off += 6 + length
    return None


CASES = [
    (b"password", bytes(range(16)), 1),
    (b"Sample Notes 2024!", bytes.fromhex("00112233445566778899aabbccddeeff"), 1000),
    ("gr\u00fc\u00dfe \u2603".encode("utf-8"), b"\xff" * 16, 2),
    (b"x" * 100, bytes(16), 3),
    (b"", b"saltsaltsaltsalt", 1),
]


def check_dump(keydump):
    bad = 0
    for password, salt, iterations in CASES:
        out = subprocess.run([keydump, password.hex(), salt.hex(), str(iterations)],
                             check=True, capture_output=True, text=True).stdout.split()
        context, verifier = derive(password, salt, iterations)
        if out[0] != verifier.hex():
            print("verifier differs for %r" % password)
            bad += 1
        if out[1] != context.hex():
            words_c = struct.unpack("<1042I", bytes.fromhex(out[1]))
            words_p = struct.unpack("<1042I", context)
            first = next(i for i in range(1042) if words_c[i] != words_p[i])
            print("context differs for %r at word %d" % (password, first))
            bad += 1
    print("%d cases, %d differences" % (len(CASES), bad))
    return 1 if bad else 0


def main(argv):
    if len(argv) == 3 and argv[1] == "check-dump":
        return check_dump(argv[2])
    if len(argv) == 5 and argv[1] == "context":
        pkg = open(argv[2], "rb").read()
        password = open(argv[3], "rb").read().split(b"\n")[0].rstrip(b"\r")
        record = key_record(pkg)
        if record is None:
            sys.exit("no key record")
        iterations, salt, verifier = record
        context, mine = derive(password, salt, iterations)
        if mine != verifier:
            sys.exit("wrong password")
        assert len(context) == CONTEXT_SIZE
        open(argv[4], "wb").write(context)
        return 0
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
