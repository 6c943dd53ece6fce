#!/usr/bin/env bash
# Renders the program's icon (packaging/linux/icons/ta-verup.svg) into the Windows icon
# src/win32/ta-verup.ico: 16, 24, 32 and 48 pixels as 32-bit bitmaps with alpha, 256 pixels as
# PNG, as Windows expects them. Run it when the SVG changes and commit the result; the build does
# not need the tools (rsvg-convert from librsvg2-bin, pngtopam from netpbm, python3).
set -euo pipefail
cd "$(dirname "$0")/.."
svg=packaging/linux/icons/ta-verup.svg
out=src/win32/ta-verup.ico
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for s in 16 24 32 48 256; do
  rsvg-convert -w "$s" -h "$s" "$svg" -o "$work/$s.png"
  pngtopam -alphapam "$work/$s.png" >"$work/$s.pam"
done

python3 - "$work" "$out" <<'PY'
import struct, sys
work, out = sys.argv[1], sys.argv[2]

def read_pam(path):
    data = open(path, 'rb').read()
    head, _, body = data.partition(b'ENDHDR\n')
    fields = dict(l.split(b' ', 1) for l in head.split(b'\n')[1:] if b' ' in l)
    w, h, depth = int(fields[b'WIDTH']), int(fields[b'HEIGHT']), int(fields[b'DEPTH'])
    assert depth == 4 and int(fields[b'MAXVAL']) == 255, path
    return w, h, body

def dib(w, h, rgba):
    rows = []
    for y in range(h - 1, -1, -1):  # bottom-up
        row = rgba[y * w * 4:(y + 1) * w * 4]
        rows.append(b''.join(bytes((row[i + 2], row[i + 1], row[i], row[i + 3])) for i in range(0, len(row), 4)))
    mask_row = ((w + 31) // 32) * 4
    header = struct.pack('<IiiHHIIiiII', 40, w, h * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    return header + b''.join(rows) + bytes(mask_row * h)

images = []
for s in (16, 24, 32, 48):
    w, h, rgba = read_pam(f'{work}/{s}.pam')
    images.append((s, dib(w, h, rgba)))
images.append((256, open(f'{work}/256.png', 'rb').read()))

offset = 6 + 16 * len(images)
entries, blobs = b'', b''
for s, blob in images:
    entries += struct.pack('<BBBBHHII', s % 256, s % 256, 0, 0, 1, 32, len(blob), offset + len(blobs))
    blobs += blob
open(out, 'wb').write(struct.pack('<HHH', 0, 1, len(images)) + entries + blobs)
PY
echo "wrote $out ($(stat -c %s "$out") bytes)"
