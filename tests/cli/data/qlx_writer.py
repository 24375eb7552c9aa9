"""A small writer of the dictionary file format for the qlxinfo cases: it lays out any keys
(even ones this project's builder never makes) in one key block and one record block."""
import struct
import zlib


def block(data):
    return struct.pack("<I", 2) + struct.pack(">I", zlib.adler32(data)) + zlib.compress(data, 9)


def write(path, keys, contents, root="Library_Data", encoding=""):
    """keys: str list in sort order; contents: bytes list; UTF-16LE keys."""
    text = (f'<{root} Encoding="{encoding}" KeyCaseSensitive="No" StripKey="No"/>\r\n'
            ).encode("utf-16-le") + b"\0\0"
    out = struct.pack(">I", len(text)) + text + struct.pack("<I", zlib.adler32(text))
    offsets, stream = [], b""
    for c in contents:
        offsets.append(len(stream))
        stream += c
    kb = b"".join(struct.pack(">Q", o) + k.encode("utf-16-le") + b"\0\0"
                  for o, k in zip(offsets, keys))
    packed = block(kb)
    sk = [k.lower() for k in keys]
    info = (struct.pack(">QH", len(keys), len(sk[0])) + sk[0].encode("utf-16-le") + b"\0\0"
            + struct.pack(">H", len(sk[-1])) + sk[-1].encode("utf-16-le") + b"\0\0"
            + struct.pack(">QQ", len(packed), len(kb)))
    ipacked = block(info)
    head = struct.pack(">QQQQQ", 1, len(keys), len(info), len(ipacked), len(packed))
    out += head + struct.pack(">I", zlib.adler32(head)) + ipacked + packed
    rpacked = block(stream)
    out += struct.pack(">QQQQ", 1, len(keys), 16, len(rpacked))
    out += struct.pack(">QQ", len(rpacked), len(stream)) + rpacked
    with open(path, "wb") as f:
        f.write(out)
