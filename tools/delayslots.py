"""Checks a linked Windows program's delay-load slots.

usage: delayslots.py PROGRAM.exe DLL

Each function of DLL that the program loads on first use has a slot that,
until the first call, holds the address of its thunk in the program's code;
the thunk loads the DLL and fills the slot. A slot that holds anything else
(a link that dropped the thunks leaves zero) sends the first call nowhere.
The delay-load record is found by its shape, since the linker leaves the
data directory entry for it empty. Exit status 1, with the reason, when
there is no record for DLL or a slot does not point into code.
"""
import struct
import sys


def fail(message):
    print('delayslots: ' + message, file=sys.stderr)
    sys.exit(1)


def main():
    if len(sys.argv) != 3:
        fail('usage: delayslots.py PROGRAM.exe DLL')
    exe_path, dll = sys.argv[1], sys.argv[2].lower().encode()
    image = open(exe_path, 'rb').read()
    pe = struct.unpack_from('<I', image, 0x3c)[0]
    sections, optional_size = struct.unpack_from('<H12xH', image, pe + 6)
    optional = pe + 24
    wide = struct.unpack_from('<H', image, optional)[0] == 0x20b
    base = struct.unpack_from('<Q', image, optional + 24)[0] if wide else struct.unpack_from('<I', image, optional + 28)[0]
    table = []  # (rva, virtual size, file offset, raw size, executable)
    for i in range(sections):
        at = optional + optional_size + 40 * i
        vsize, rva, rsize, offset = struct.unpack_from('<IIII', image, at + 8)
        flags = struct.unpack_from('<I', image, at + 36)[0]
        table.append((rva, max(vsize, rsize), offset, rsize, bool(flags & 0x20000000)))

    def at(rva, length=1):
        for start, size, offset, rsize, _ in table:
            if start <= rva and rva + length <= start + min(size, rsize):
                return offset + rva - start
        return None

    def in_code(address):
        return any(code and start <= address - base < start + size for start, size, _, _, code in table)

    slot = 8 if wide else 4
    found = 0
    for start, size, offset, rsize, _ in table:
        for record in range(offset, offset + rsize - 32, 4):
            attributes, name, module, slots, names = struct.unpack_from('<5I', image, record)
            where = at(name, len(dll) + 1) if attributes == 1 else None
            if where is None or image[where:where + len(dll) + 1].lower() != dll + b'\0':
                continue
            if at(module, slot) is None or at(slots, slot) is None or at(names, slot) is None:
                continue
            found += 1
            for n in range(4096):
                entry = struct.unpack_from('<Q' if wide else '<I', image, at(names + n * slot, slot))[0]
                if entry == 0:
                    break
                value = struct.unpack_from('<Q' if wide else '<I', image, at(slots + n * slot, slot))[0]
                if not in_code(value):
                    fail('%s: delay-load slot %d of %s holds 0x%x, not an address in the code'
                         % (exe_path, n, dll.decode(), value))
    if found == 0:
        fail('%s: no delay-load record for %s' % (exe_path, dll.decode()))


if __name__ == '__main__':
    main()
