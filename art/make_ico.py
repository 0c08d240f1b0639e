#!/usr/bin/env python3
"""Pack square RGBA PNG renders into one .ico file (standard library only).

usage: make_ico.py OUT.ico 256.png 128.png ... 16.png

256 px is stored as PNG, every smaller size as a 32-bit BGRA DIB with an
alpha-derived AND mask, which is what older tray code paths can read.
"""
import struct
import sys
import zlib

PNG_SIG = b"\x89PNG\r\n\x1a\n"


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def read_png_rgba(path):
    """Return (width, height, rows) with rows as bytearrays of RGBA."""
    data = open(path, "rb").read()
    if data[:8] != PNG_SIG:
        raise ValueError(f"{path}: not a PNG")
    pos, idat, ihdr = 8, [], None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    width, height, depth, ctype, _, _, interlace = ihdr
    channels = {6: 4, 2: 3}.get(ctype)
    if depth != 8 or channels is None or interlace:
        raise ValueError(f"{path}: need 8-bit RGB(A), non-interlaced PNG")
    raw = zlib.decompress(b"".join(idat))
    stride = width * channels
    rows, prev, pos = [], bytearray(stride), 0
    for _ in range(height):
        ftype, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        if ftype == 1:
            for i in range(channels, stride):
                line[i] = (line[i] + line[i - channels]) & 255
        elif ftype == 2:
            for i in range(stride):
                line[i] = (line[i] + prev[i]) & 255
        elif ftype == 3:
            for i in range(stride):
                left = line[i - channels] if i >= channels else 0
                line[i] = (line[i] + ((left + prev[i]) >> 1)) & 255
        elif ftype == 4:
            for i in range(stride):
                left = line[i - channels] if i >= channels else 0
                upleft = prev[i - channels] if i >= channels else 0
                line[i] = (line[i] + _paeth(left, prev[i], upleft)) & 255
        elif ftype != 0:
            raise ValueError(f"{path}: bad filter {ftype}")
        prev = line
        if channels == 3:
            line = bytearray(width * 4)
            line[0::4], line[1::4], line[2::4] = prev[0::3], prev[1::3], prev[2::3]
            line[3::4] = b"\xff" * width
        rows.append(line)
    return width, height, rows


def png_bytes(width, height, rows):
    """Re-encode as 8-bit RGBA so the stored PNG doesn't depend on the renderer's choices."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\x00" + bytes(r) for r in rows)
    return (PNG_SIG + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib_bytes(width, height, rows):
    mask_stride = ((width + 31) // 32) * 4
    pixels, mask = bytearray(), bytearray()
    for row in reversed(rows):  # DIB rows run bottom-up
        bgra = bytearray(row)
        bgra[0::4], bgra[2::4] = row[2::4], row[0::4]
        pixels += bgra
        bits = bytearray(mask_stride)
        for x in range(width):
            if row[x * 4 + 3] == 0:
                bits[x >> 3] |= 0x80 >> (x & 7)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0,
                         len(pixels) + len(mask), 0, 0, 0, 0)
    return header + bytes(pixels) + bytes(mask)


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    out, images = argv[1], []
    for path in argv[2:]:
        width, height, rows = read_png_rgba(path)
        if width != height or width > 256:
            sys.exit(f"{path}: need a square image of at most 256 px, got {width}x{height}")
        blob = png_bytes(width, height, rows) if width == 256 else dib_bytes(width, height, rows)
        images.append((width, blob))
    offset = 6 + 16 * len(images)
    head = struct.pack("<HHH", 0, 1, len(images))
    entries, blobs = b"", b""
    for size, blob in images:
        entries += struct.pack("<BBBBHHII", size & 255, size & 255, 0, 0, 1, 32, len(blob), offset)
        blobs += blob
        offset += len(blob)
    with open(out, "wb") as f:
        f.write(head + entries + blobs)


if __name__ == "__main__":
    main(sys.argv)
