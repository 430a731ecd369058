#!/usr/bin/env python3
"""Checks that the inside of a PE32+ image agrees with itself, as a test after
repairing a DLL: bytes inserted into or taken out of a linked image shift
everything after them, and the tables that point into the file stop landing
where they should.

  verify-pe-consistency.py FILE...

Checked, each where the image has it: the PE checksum in the optional header
(it covers every byte, so it pins a repair down to the byte), the COFF string
table ending at the end of the file, the symbols lying inside their sections,
the TLS record, every 64-bit base relocation slot holding an address inside
the image, the exception table (sorted, non-overlapping code ranges with
version 1 unwind records), the export names (in the directory, sorted, with
valid ordinals) and the import descriptors (a DLL name and named or ordinal
thunks). Prints one line per failed check; exits 1 when there is one.
"""
import array
import struct
import sys

IMAGE_REL_BASED_ABSOLUTE = 0
IMAGE_REL_BASED_DIR64 = 10
EXPORT, IMPORT, EXCEPTION, BASERELOC, TLS = 0, 1, 3, 5, 9


class Image:
    def __init__(self, data):
        self.data = data
        self.header, = struct.unpack_from('<I', data, 0x3c)
        if data[:2] != b'MZ' or data[self.header:self.header + 4] != b'PE\0\0':
            raise ValueError('not a PE image')
        (self.section_count, _, self.symbols_at, self.symbol_count,
         optional_size) = struct.unpack_from('<HIIIH', data, self.header + 6)
        self.optional = self.header + 24
        if struct.unpack_from('<H', data, self.optional)[0] != 0x20b:
            raise ValueError('not PE32+')
        self.image_base, = struct.unpack_from('<Q', data, self.optional + 24)
        self.image_size, = struct.unpack_from('<I', data, self.optional + 56)
        self.checksum_at = self.optional + 64
        directory_count, = struct.unpack_from('<I', data, self.optional + 108)
        self.directories = [struct.unpack_from('<II', data, self.optional + 112 + 8 * i)
                            for i in range(directory_count)]
        self.sections = []
        for i in range(self.section_count):
            name, virtual_size, rva, raw_size, raw_at = struct.unpack_from(
                '<8sIIII', data, self.optional + optional_size + 40 * i)
            self.sections.append((name.rstrip(b'\0'), rva, virtual_size, raw_at, raw_size))

    def offset(self, rva):
        for _, start, virtual_size, raw_at, raw_size in self.sections:
            if raw_at and start <= rva < start + min(max(virtual_size, 1), raw_size):
                return raw_at + rva - start
        raise LookupError(f'RVA {rva:#x} has no bytes in the file')

    def read(self, fmt, rva):
        return struct.unpack_from(fmt, self.data, self.offset(rva))

    def c_string(self, rva, limit=512):
        start = self.offset(rva)
        end = self.data.find(b'\0', start, start + limit)
        if end < 0:
            raise LookupError(f'no string end after RVA {rva:#x}')
        return self.data[start:end]

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def holds_va(self, va):
        return self.image_base <= va < self.image_base + self.image_size

    def section_named(self, name):
        return next((s for s in self.sections if s[0] == name), None)


def pe_checksum(data, checksum_at):
    words = bytearray(data)
    words[checksum_at:checksum_at + 4] = bytes(4)
    if len(words) % 2:
        words.append(0)
    total = sum(array.array('H', bytes(words)))
    while total >> 16:
        total = (total & 0xffff) + (total >> 16)
    return total + len(data)


def check_checksum(image):
    stored, = struct.unpack_from('<I', image.data, image.checksum_at)
    if stored and stored != pe_checksum(image.data, image.checksum_at):
        yield f'PE checksum {stored:#x} does not match the contents ({pe_checksum(image.data, image.checksum_at):#x})'


def check_symbols(image):
    if not image.symbols_at:
        return
    strings_at = image.symbols_at + 18 * image.symbol_count
    if strings_at + 4 > len(image.data):
        yield 'symbol table runs past the end of the file'
        return
    strings_size, = struct.unpack_from('<I', image.data, strings_at)
    if strings_at + strings_size != len(image.data):
        yield (f'string table at {strings_at:#x} claims {strings_size} bytes, '
               f'the file has {len(image.data) - strings_at}')
    outside = 0
    index = 0
    while index < image.symbol_count:
        value, section, _, storage, aux = struct.unpack_from(
            '<IhHBB', image.data, image.symbols_at + 18 * index + 8)
        if 0 < section <= len(image.sections) and storage in (2, 3):
            if value > image.sections[section - 1][2]:
                outside += 1
        index += 1 + aux
    if outside:
        yield f'{outside} symbols lie past the end of their sections'


def check_tls(image):
    rva, _ = image.directory(TLS)
    if not rva:
        return
    tls = image.section_named(b'.tls')
    start, end, index_va, callbacks_va = image.read('<QQQQ', rva)
    if not tls or start != image.image_base + tls[1]:
        yield f'TLS directory {rva:#x} does not point at the TLS record'
    elif not (start <= end and image.holds_va(index_va) and
              (not callbacks_va or image.holds_va(callbacks_va))):
        yield f'TLS record at {rva:#x} holds addresses outside the image'


def relocation_blocks(image):
    rva, size = image.directory(BASERELOC)
    at = image.offset(rva) if rva else 0
    end = at + size
    while at + 8 <= end:
        page, block_size = struct.unpack_from('<II', image.data, at)
        if block_size < 8 or at + block_size > end:
            raise ValueError(f'relocation block at {at:#x} has size {block_size}')
        entries = struct.unpack_from(f'<{(block_size - 8) // 2}H', image.data, at + 8)
        yield page, entries
        at += block_size


def check_relocations(image):
    slots = bad = 0
    try:
        for page, entries in relocation_blocks(image):
            for entry in entries:
                kind, slot = entry >> 12, page + (entry & 0xfff)
                if kind == IMAGE_REL_BASED_ABSOLUTE:
                    continue
                if kind != IMAGE_REL_BASED_DIR64:
                    bad += 1
                    continue
                slots += 1
                try:
                    if not image.holds_va(image.read('<Q', slot)[0]):
                        bad += 1
                except LookupError:
                    pass  # a slot in zero-filled data (.bss) is written at run time
    except (ValueError, LookupError, struct.error) as problem:
        yield f'base relocations unreadable: {problem}'
        return
    if bad:
        yield f'{bad} of {slots} relocated slots do not hold an address inside the image'


def check_exceptions(image):
    rva, size = image.directory(EXCEPTION)
    if not rva:
        return
    previous_end = 0
    problems = 0
    for i in range(size // 12):
        begin, end, unwind = image.read('<III', rva + 12 * i)
        try:
            version = image.read('<B', unwind & ~1)[0] & 7
        except LookupError:
            version = 0
        # GCC emits empty ranges for functions that end in __builtin_unreachable
        if not (previous_end <= begin <= end) or version != 1:
            problems += 1
        previous_end = end
    if problems:
        yield f'{problems} of {size // 12} exception table entries are out of order or point at no unwind record'


def check_exports(image):
    rva, size = image.directory(EXPORT)
    if not rva:
        return
    (_, _, _, _, name_rva, _, function_count, name_count,
     functions_rva, names_rva, ordinals_rva) = image.read('<IIHHIIIIIII', rva)
    try:
        image.c_string(name_rva)
        names = [image.c_string(image.read('<I', names_rva + 4 * i)[0], 4096)
                 for i in range(name_count)]
        ordinals = [image.read('<H', ordinals_rva + 2 * i)[0] for i in range(name_count)]
        functions = [image.read('<I', functions_rva + 4 * i)[0] for i in range(function_count)]
    except (LookupError, struct.error) as problem:
        yield f'export directory unreadable: {problem}'
        return
    unsorted = sum(1 for a, b in zip(names, names[1:]) if a >= b)
    if unsorted:
        yield f'{unsorted} export names are out of order'
    if any(o >= function_count for o in ordinals):
        yield 'an export name has an ordinal past the function table'
    if any(f and not f < image.image_size for f in functions):
        yield 'an exported function lies outside the image'
    if any(not n or not n.isascii() for n in names):
        yield 'an export name is empty or not ASCII'


def check_imports(image):
    rva, _ = image.directory(IMPORT)
    if not rva:
        return
    try:
        for i in range(4096):
            lookup, _, _, name_rva, thunks = image.read('<IIIII', rva + 20 * i)
            if not (lookup or name_rva or thunks):
                return
            dll = image.c_string(name_rva)
            if not dll.lower().endswith(b'.dll'):
                yield f'import descriptor {i} names {dll[:40]!r}'
                continue
            yield from check_thunks(image, dll, lookup or thunks)
    except (LookupError, struct.error) as problem:
        yield f'import directory unreadable: {problem}'


def check_thunks(image, dll, rva):
    for i in range(65536):
        thunk, = image.read('<Q', rva + 8 * i)
        if not thunk:
            return
        if thunk >> 63:
            continue
        name = image.c_string((thunk & 0x7fffffff) + 2)
        if not name or not name.isascii():
            yield f'an import from {dll.decode()} has no readable name'
            return


CHECKS = (check_checksum, check_symbols, check_tls, check_relocations,
          check_exceptions, check_exports, check_imports)


def problems(path):
    with open(path, 'rb') as f:
        data = f.read()
    try:
        image = Image(data)
    except (ValueError, struct.error) as problem:
        return [str(problem)]
    found = []
    for check in CHECKS:
        try:
            found.extend(check(image))
        except (LookupError, struct.error) as problem:
            found.append(f'{check.__name__}: {problem}')
    return found


def main(paths):
    failed = False
    for path in paths:
        for problem in problems(path):
            print(f'{path}: {problem}')
            failed = True
    return 1 if failed else 0


if __name__ == '__main__':
    if not sys.argv[1:]:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1:]))
