#!/usr/bin/env python3
"""Screenshot helpers for scripts/screenshots.sh, with nothing beyond Python's own library.

  screenshot_tools.py xwd2png IN.xwd OUT.png [X Y W H]   a 24/32-bit xwd dump (xwd -root) as PNG,
                                                         optionally cut to a rectangle
  screenshot_tools.py vnc2png HOST:PORT OUT.png          one frame of a VNC server (RFB 3.8,
                                                         no password), such as Qt's vnc platform
"""
import socket
import struct
import sys
import zlib


def write_png(path, width, height, rows):
    """rows: a list of `height` byte strings of width*3 RGB bytes."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + row for row in rows)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


def rgb_rows(pixels, width, height, stride, little_endian, size=4):
    """Pixels of `size` bytes (0x00RRGGBB or 0xRRGGBB in the given byte order) as RGB rows."""
    rows = []
    skip = size - 3  # the unused top byte, in front of R when big-endian
    for y in range(height):
        line = pixels[y * stride:y * stride + width * size]
        row = bytearray(width * 3)
        if little_endian:  # B G R (X)
            row[0::3] = line[2::size]
            row[1::3] = line[1::size]
            row[2::3] = line[0::size]
        else:  # (X) R G B
            row[0::3] = line[skip::size]
            row[1::3] = line[skip + 1::size]
            row[2::3] = line[skip + 2::size]
        rows.append(bytes(row))
    return rows


def xwd2png(source, target, crop=None):
    data = open(source, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, version, pixmap_format = fields[0], fields[1], fields[2]
    width, height, byte_order, bits_per_pixel, stride = fields[4], fields[5], fields[7], fields[11], fields[12]
    colors = fields[19]
    # A 24-bit screen gives 4 bytes a pixel; xwd may still call them 24 bits (a window's visual).
    size = stride // width if width else 0
    if version != 7 or pixmap_format != 2 or bits_per_pixel not in (24, 32) or size not in (3, 4):
        sys.exit("only ZPixmap xwd files of a 24-bit screen (xwd -root) are read")
    pixels = data[header_size + colors * 12:]
    rows = rgb_rows(pixels, width, height, stride, byte_order == 0, size)
    if crop:
        x, y, w, h = crop
        rows = [row[x * 3:(x + w) * 3] for row in rows[y:y + h]]
        width, height = w, h
    write_png(target, width, height, rows)


def read_exact(sock, size):
    out = b""
    while len(out) < size:
        more = sock.recv(size - len(out))
        if not more:
            raise EOFError("the VNC server closed the connection")
        out += more
    return out


def vnc2png(address, target):
    host, port = address.rsplit(":", 1)
    sock = socket.create_connection((host, int(port)), timeout=20)
    server = read_exact(sock, 12)  # "RFB 003.00x\n"
    if server < b"RFB 003.007":
        # 3.3 (Qt's server): the server names the one security type, 1 for none.
        sock.sendall(b"RFB 003.003\n")
        if struct.unpack(">I", read_exact(sock, 4))[0] != 1:
            sys.exit("the VNC server wants a password")
    else:
        sock.sendall(b"RFB 003.008\n")
        count = read_exact(sock, 1)[0]
        kinds = read_exact(sock, count)
        if 1 not in kinds:
            sys.exit("the VNC server wants a password")
        sock.sendall(b"\x01")
        if struct.unpack(">I", read_exact(sock, 4))[0] != 0:
            sys.exit("the VNC server refused the connection")
    sock.sendall(b"\x01")  # shared
    width, height = struct.unpack(">HH", read_exact(sock, 4))
    read_exact(sock, 16)  # the server's pixel format
    read_exact(sock, struct.unpack(">I", read_exact(sock, 4))[0])  # desktop name
    # 32 bits per pixel, little-endian 0x00RRGGBB, raw encoding only.
    sock.sendall(struct.pack(">BxxxBBBBHHHBBBxxx", 0, 32, 24, 0, 1, 255, 255, 255, 16, 8, 0))
    sock.sendall(struct.pack(">BxHi", 2, 1, 0))
    sock.sendall(struct.pack(">BBHHHH", 3, 0, 0, 0, width, height))
    frame = bytearray(width * height * 4)
    covered = 0
    while covered < width * height:
        kind = read_exact(sock, 1)[0]
        if kind != 0:  # colour map or bell: not asked for, skipped as far as they go
            continue
        read_exact(sock, 1)
        (rects,) = struct.unpack(">H", read_exact(sock, 2))
        for _ in range(rects):
            x, y, w, h, encoding = struct.unpack(">HHHHi", read_exact(sock, 12))
            if encoding != 0:
                sys.exit("the VNC server sent an encoding other than raw")
            block = read_exact(sock, w * h * 4)
            for row in range(h):
                start = ((y + row) * width + x) * 4
                frame[start:start + w * 4] = block[row * w * 4:(row + 1) * w * 4]
            covered += w * h
    sock.close()
    write_png(target, width, height, rgb_rows(bytes(frame), width, height, width * 4, True))


if __name__ == "__main__":
    if len(sys.argv) in (4, 8) and sys.argv[1] == "xwd2png":
        xwd2png(sys.argv[2], sys.argv[3], tuple(map(int, sys.argv[4:8])) if len(sys.argv) == 8 else None)
    elif len(sys.argv) == 4 and sys.argv[1] == "vnc2png":
        vnc2png(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
