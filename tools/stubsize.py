#!/usr/bin/env python3
"""Sums what each object file contributes to each section of a linked
program, from a GNU ld map file (link with -Wl,-Map=FILE).

usage: stubsize.py MAPFILE [--by library|object] [--sections .text,.rdata,...]
                           [--top N]

By object (the default), each row is one object file; objects from an
archive are named "archive(member)". By library, the rows of system
archives are summed per archive and our own objects stay separate. Sizes
are in bytes, before the section alignment of the final file.
"""
import argparse
import collections
import os
import re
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


def main(argv):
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
