#!/usr/bin/env python3
"""Packs square PNG images into one Windows .ico (PNG entries, which Windows
reads since Vista), for the exe's icon resource and the installer.

  make-ico.py OUT.ico IN.png...

corvane.ico beside this script comes from the Linux build's icon writer, the
painter the program itself uses:
  for s in 16 24 32 48 64 128 256; do
    QT_QPA_PLATFORM=offscreen build/src/app/corvane-iconwriter $s /tmp/icon-$s.png; done
  packaging/windows/make-ico.py packaging/windows/corvane.ico /tmp/icon-{16,24,32,48,64,128,256}.png
"""
import struct
import sys


def png_size(data):
    if data[:8] != b'\x89PNG\r\n\x1a\n' or data[12:16] != b'IHDR':
        raise ValueError('not a PNG image')
    return struct.unpack('>II', data[16:24])


def main():
    out, inputs = sys.argv[1], sys.argv[2:]
    images = [open(path, 'rb').read() for path in inputs]
    header = struct.pack('<HHH', 0, 1, len(images))
    entries, offset = b'', 6 + 16 * len(images)
    for data in images:
        width, height = png_size(data)
        if width > 256 or height > 256:
            raise ValueError('an icon image is at most 256 pixels wide')
        # 0 stands for 256 in the one-byte size fields.
        entries += struct.pack('<BBBBHHII', width % 256, height % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(out, 'wb') as f:
        f.write(header + entries + b''.join(images))


if __name__ == '__main__':
    main()
