#!/usr/bin/env python3
"""Where the bytes of a Windows program go.

usage: stubsize.py MAPFILE [--by library|object] [--sections .text,.rdata,...]
                           [--top N]
       stubsize.py --exe PROGRAM.exe [--budget BYTES]

With a GNU ld map file (link with -Wl,-Map=FILE), sums what each object file
contributes to each section. By object (the default), each row is one object
file; objects from an archive are named "archive(member)". By library, the
rows of system archives are summed per archive and our own objects stay
separate. Sizes are in bytes, before the section alignment of the final file.

With --exe, lists the sections of the linked (stripped) program as stored in
the file, with what their alignment to whole file units adds, and the
resources one by one. With --budget as well, it is a build check: it fails
(exit status 1) when the file is larger than BYTES.
"""
import argparse
import collections
import os
import re
import struct
import sys

# " .text.name   0x00401000   0x4e0 /path/file.o" or a long section name
# on its own line with address, size and file on the next.
_INPUT = re.compile(r'^ (\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$')
_NAME_ONLY = re.compile(r'^ (\S+)$')
_REST = re.compile(r'^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$')
_OUTPUT = re.compile(r'^(\.\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)')
_OUTPUT_NAME_ONLY = re.compile(r'^(\.\S+)\s*$')


def _short(path):
    """'/x/y/libfoo.a(member.o)' -> 'libfoo.a(member.o)'."""
    m = re.match(r'^(.*?)\((.*)\)$', path)
    if m:
        return '%s(%s)' % (os.path.basename(m.group(1)), m.group(2))
    return os.path.basename(path)


def _library(path):
    short = _short(path)
    m = re.match(r'^(lib[^(]*\.a)\((.*)\)$', short)
    if not m:
        return short
    archive = m.group(1)
    if archive.startswith('libquill'):
        return short  # our own code: one row per source file
    return archive


def parse(lines):
    """Yields (output section, input section, size, file) of every input
    section that occupies room in the linked program."""
    output = None
    pending = None  # an input section name whose numbers are on the next line
    in_memory_map = False
    for line in lines:
        line = line.rstrip('\n')
        if line.startswith('Linker script and memory map'):
            in_memory_map = True
            continue
        if not in_memory_map:
            continue
        m = _OUTPUT.match(line) or _OUTPUT_NAME_ONLY.match(line)
        if m:
            output = m.group(1)
            pending = None
            continue
        if output is None:
            continue
        if pending is not None:
            r = _REST.match(line)
            name, pending = pending, None
            if r:
                yield output, name, int(r.group(2), 16), r.group(3)
                continue
        m = _INPUT.match(line)
        if m:
            yield output, m.group(1), int(m.group(3), 16), m.group(4)
            continue
        m = _NAME_ONLY.match(line)
        if m and not m.group(1).startswith('*'):
            pending = m.group(1)


def _resources(image, sections, rva, size):
    """(type, name, bytes) of every resource below the directory at rva."""
    def at(address):
        for _name, vaddr, vsize, raw, _rawsize in sections:
            if vaddr <= address < vaddr + max(vsize, 1):
                return raw + address - vaddr
        raise ValueError('address %#x outside the sections' % address)

    base = at(rva)

    def label(entry_name):
        if entry_name & 0x80000000:
            offset = base + (entry_name & 0x7FFFFFFF)
            length = struct.unpack_from('<H', image, offset)[0]
            return image[offset + 2:offset + 2 + 2 * length].decode('utf-16-le')
        return '#%d' % entry_name

    def walk(offset, path):
        named, ids = struct.unpack_from('<HH', image, offset + 12)
        for k in range(named + ids):
            entry_name, target = struct.unpack_from('<II', image, offset + 16 + 8 * k)
            if target & 0x80000000:
                yield from walk(base + (target & 0x7FFFFFFF), path + [label(entry_name)])
            else:
                data_rva, data_size = struct.unpack_from('<II', image, base + target)
                yield path[0], path[1] if len(path) > 1 else '', data_size

    yield from walk(base, [])


_RESOURCE_TYPES = {'#1': 'cursor', '#2': 'bitmap', '#3': 'icon', '#10': 'rcdata', '#14': 'icon group',
                   '#16': 'version', '#24': 'manifest'}


def show_exe(path, budget=None):
    with open(path, 'rb') as f:
        image = f.read()
    pe = struct.unpack_from('<I', image, 0x3C)[0]
    count, _, _, _, optional_size = struct.unpack_from('<HIIIH', image, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from('<H', image, optional)[0]
    file_align = struct.unpack_from('<I', image, optional + 36)[0]
    headers = struct.unpack_from('<I', image, optional + 60)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    table = optional + optional_size
    sections = []
    for k in range(count):
        name, vsize, vaddr, rawsize, raw = struct.unpack_from('<8sIIII', image, table + 40 * k)
        sections.append((name.rstrip(b'\0').decode(), vaddr, vsize, raw, rawsize))
    print('%-10s %8s %8s %8s' % ('section', 'used', 'in file', 'padding'))
    print('%-10s %8d %8d %8d' % ('(headers)', headers, headers, 0))
    for name, _vaddr, vsize, _raw, rawsize in sections:
        used = min(vsize, rawsize)
        print('%-10s %8d %8d %8d' % (name, used, rawsize, rawsize - used))
    tail = len(image) - max([headers] + [raw + rawsize for _n, _v, _s, raw, rawsize in sections])
    if tail:
        print('%-10s %8d %8d %8d' % ('(appended)', tail, tail, 0))
    print('%-10s %8s %8d   (file alignment %d)' % ('(file)', '', len(image), file_align))

    rsrc_rva, rsrc_size = struct.unpack_from('<II', image, directories + 8 * 2)
    if rsrc_rva:
        print()
        print('%-12s %-20s %8s' % ('resource', 'name', 'bytes'))
        for kind, name, size in _resources(image, sections, rsrc_rva, rsrc_size):
            print('%-12s %-20s %8d' % (_RESOURCE_TYPES.get(kind, kind), name, size))
    if budget is not None:
        print()
        verdict = 'within' if len(image) <= budget else 'OVER'
        print('%s: %d bytes (%.1f KiB), %s the budget of %d bytes (%.1f KiB)' %
              (path, len(image), len(image) / 1024, verdict, budget, budget / 1024))
        if len(image) > budget:
            return 1
    return 0


def main(argv):
    if len(argv) == 3 and argv[1] == '--exe':
        return show_exe(argv[2])
    if len(argv) == 5 and argv[1] == '--exe' and argv[3] == '--budget':
        return show_exe(argv[2], int(argv[4]))
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('mapfile')
    ap.add_argument('--by', choices=('object', 'library'), default='object')
    ap.add_argument('--sections', default='.text,.rdata,.data,.eh_frame,.idata,.bss')
    ap.add_argument('--top', type=int, default=0, help='show only the N largest rows')
    args = ap.parse_args(argv[1:])
    sections = args.sections.split(',')

    table = collections.defaultdict(lambda: collections.Counter())
    with open(args.mapfile, encoding='utf-8', errors='replace') as f:
        for output, _name, size, path in parse(f):
            if output not in sections or size == 0:
                continue
            key = _short(path) if args.by == 'object' else _library(path)
            table[key][output] += size

    rows = sorted(table.items(), key=lambda kv: -sum(kv[1].values()))
    if args.top:
        rows = rows[:args.top]
    width = max([len(k) for k, _ in rows] + [10])
    print('%-*s %s %8s' % (width, 'object', ' '.join('%8s' % s[:8] for s in sections), 'total'))
    totals = collections.Counter()
    for key, counts in rows:
        totals.update(counts)
        print('%-*s %s %8d' % (width, key, ' '.join('%8d' % counts[s] for s in sections), sum(counts.values())))
    print('%-*s %s %8d' % (width, '(sum)', ' '.join('%8d' % totals[s] for s in sections), sum(totals.values())))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
