#!/usr/bin/env python3
"""Checks that PE32+ images are whole: a program that imports a damaged DLL
dies in the loader before main, on Windows and under Wine alike, so a
toolchain with one is refused before anything is built against it.

  check-pe-images.py FILE...

An image is whole when its COFF string table (when it has a symbol table)
ends exactly at the end of the file, and its TLS data directory (when it has
one) points at the record whose raw data starts the .tls section. Prints one
line per damaged image; exits 1 when there is one.
"""
import struct
import sys


def damage(path):
    with open(path, 'rb') as f:
        data = f.read()
    if data[:2] != b'MZ':
        return None
    header = struct.unpack_from('<I', data, 0x3c)[0]
    if data[header:header + 4] != b'PE\0\0':
        return 'no PE header'
    count, = struct.unpack_from('<H', data, header + 6)
    symbols_at, symbols = struct.unpack_from('<II', data, header + 12)
    optional_size, = struct.unpack_from('<H', data, header + 20)
    optional = header + 24
    if symbols_at:
        strings_at = symbols_at + symbols * 18
        if strings_at + 4 > len(data):
            return 'symbol table runs past the end of the file'
        strings_size, = struct.unpack_from('<I', data, strings_at)
        if strings_at + strings_size != len(data):
            return (f'the string table at {strings_at:#x} claims {strings_size} bytes, '
                    f'but the file ends {len(data) - strings_at} bytes after it starts')
    if struct.unpack_from('<H', data, optional)[0] != 0x20b:
        return None
    image_base, = struct.unpack_from('<Q', data, optional + 24)
    tls_rva, _ = struct.unpack_from('<II', data, optional + 112 + 9 * 8)
    if not tls_rva:
        return None
    for i in range(count):
        name, virtual_size, rva, raw_size, raw_offset = struct.unpack_from(
            '<8sIIII', data, optional + optional_size + i * 40)
        if name.rstrip(b'\0') == b'.tls':
            tls_section = image_base + rva
        if rva <= tls_rva < rva + raw_size:
            record = raw_offset + tls_rva - rva
    try:
        start, = struct.unpack_from('<Q', data, record)
        if start != tls_section:
            return f'TLS directory {tls_rva:#x} does not point at the TLS record'
    except (NameError, struct.error):
        return 'TLS directory points outside the image'
    return None


def main(paths):
    damaged = False
    for path in paths:
        problem = damage(path)
        if problem:
            print(f'{path}: damaged: {problem}')
            damaged = True
    return 1 if damaged else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
