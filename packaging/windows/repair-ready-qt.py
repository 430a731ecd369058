#!/usr/bin/env python3
"""Repairs the DLLs of the ready Qt for mingw that came with bytes inserted.

  repair-ready-qt.py RECIPE.json QT_PREFIX

The recipe names, per file, the SHA-256 of the damaged copy, the byte runs to
take out (offset in the damaged file, length, and the bytes themselves; a
fourth item, when present, holds the bytes that stood there before, for damage
that wrote a longer run over a shorter one) and the SHA-256 the repaired file
must have. A file whose hash is neither is left alone and reported, so a
recipe never touches a Qt it was not made for.
Exits 1 when a file could not be brought to its repaired hash.
"""
import hashlib
import json
import os
import sys


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def repair(path, entry):
    with open(path, 'rb') as f:
        data = f.read()
    digest = sha256(data)
    if digest == entry['repaired_sha256']:
        return True
    if digest != entry['damaged_sha256']:
        print(f'{path}: unknown contents (sha256 {digest}); not repaired', file=sys.stderr)
        return False
    pieces = []
    at = 0
    for offset, length, inserted, *original in entry['remove']:
        if data[offset:offset + length].hex() != inserted:
            print(f'{path}: the bytes at {offset:#x} are not the recorded ones', file=sys.stderr)
            return False
        pieces.append(data[at:offset])
        pieces.append(bytes.fromhex(original[0]) if original else b'')
        at = offset + length
    pieces.append(data[at:])
    repaired = b''.join(pieces)
    if sha256(repaired) != entry['repaired_sha256']:
        print(f'{path}: the repair did not give the recorded contents', file=sys.stderr)
        return False
    with open(path + '.repairing', 'wb') as f:
        f.write(repaired)
    os.chmod(path + '.repairing', os.stat(path).st_mode)
    os.replace(path + '.repairing', path)
    print(f'{path}: repaired ({len(entry["remove"])} runs taken out)')
    return True


def main(recipe_path, prefix):
    with open(recipe_path) as f:
        recipe = json.load(f)
    ok = all([repair(os.path.join(prefix, name), entry) for name, entry in recipe.items()])
    return 0 if ok else 1


if __name__ == '__main__':
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
