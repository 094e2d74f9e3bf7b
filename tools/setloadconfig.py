#!/usr/bin/env python3
"""Points a linked Windows program's load-configuration data directory at its
_load_config_used record.

usage: setloadconfig.py PROGRAM.exe MAPFILE

GNU ld (up to binutils 2.40 at least) links the record but leaves the data
directory entry empty, so the loader never sees it. The record's address
comes from the link map (the program itself is stripped); its size is the
record's own first field. The program is changed in place (its checksum, when
it has one, is computed again); running it again changes nothing. Exit status 1, with the reason, when the map has no record,
the address lies outside the file's sections or the record looks wrong.
"""
import re
import struct
import sys

LOAD_CONFIG_ENTRY = 10
# "                0x00419ac0                __load_config_used"
_SYMBOL = re.compile(r'^\s+0x([0-9a-f]+)\s+_?_load_config_used\s*$')


def fail(message):
    print('setloadconfig: ' + message, file=sys.stderr)
    sys.exit(1)


def pe_checksum(image, checksum_at):
    """The image's checksum: its 16-bit words summed with end-around carry
    (the checksum field itself counted as zero), plus the file's length."""
    data = bytes(image[:checksum_at]) + b'\0\0\0\0' + bytes(image[checksum_at + 4:])
    if len(data) % 2:
        data += b'\0'
    total = 0
    for (word,) in struct.iter_unpack('<H', data):
        total += word
        total = (total & 0xffff) + (total >> 16)
    return (total & 0xffff) + len(image)


def symbol_address(map_path):
    with open(map_path, encoding='utf-8', errors='replace') as f:
        for line in f:
            m = _SYMBOL.match(line)
            if m:
                return int(m.group(1), 16)
    fail('%s: no _load_config_used in the link map' % map_path)


def main():
    if len(sys.argv) != 3:
        fail('usage: setloadconfig.py PROGRAM.exe MAPFILE')
    exe_path, map_path = sys.argv[1], sys.argv[2]
    address = symbol_address(map_path)
    with open(exe_path, 'rb') as f:
        image = bytearray(f.read())
    if image[:2] != b'MZ':
        fail('%s: not a Windows program' % exe_path)
    pe = struct.unpack_from('<I', image, 0x3c)[0]
    if image[pe:pe + 4] != b'PE\0\0':
        fail('%s: no PE header' % exe_path)
    sections, optional_size = struct.unpack_from('<H12xH', image, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from('<H', image, optional)[0]
    if magic == 0x10b:
        image_base = struct.unpack_from('<I', image, optional + 28)[0]
        directories = optional + 96
    elif magic == 0x20b:
        image_base = struct.unpack_from('<Q', image, optional + 24)[0]
        directories = optional + 112
    else:
        fail('%s: unknown optional header 0x%x' % (exe_path, magic))
    count = struct.unpack_from('<I', image, directories - 4)[0]
    if count <= LOAD_CONFIG_ENTRY:
        fail('%s: only %d data directories' % (exe_path, count))

    rva = address - image_base
    offset = None
    table = optional + optional_size
    for i in range(sections):
        virtual_size, virtual_address, raw_size, raw_offset = struct.unpack_from('<IIII', image, table + 40 * i + 8)
        if virtual_address <= rva < virtual_address + min(virtual_size, raw_size):
            offset = raw_offset + rva - virtual_address
    if offset is None:
        fail('%s: _load_config_used (RVA 0x%x) is not stored in the file' % (exe_path, rva))
    size = struct.unpack_from('<I', image, offset)[0]
    if not 0x40 <= size <= 0x400:
        fail('%s: _load_config_used has an unlikely size %d' % (exe_path, size))

    entry = directories + 8 * LOAD_CONFIG_ENTRY
    struct.pack_into('<II', image, entry, rva, size)
    # A checksum the linker wrote is computed again over the changed image.
    checksum_at = optional + 64
    if struct.unpack_from('<I', image, checksum_at)[0] != 0:
        struct.pack_into('<I', image, checksum_at, pe_checksum(image, checksum_at))
    with open(exe_path, 'r+b') as f:
        f.write(image)


if __name__ == '__main__':
    main()
