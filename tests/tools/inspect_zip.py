#!/usr/bin/env python3
"""Reads a ZIP file with Python's own zipfile module and prints what the tests check, as JSON."""
import json
import struct
import sys
import zipfile
import zlib


def extra_ids(extra):
    ids = []
    pos = 0
    while pos + 4 <= len(extra):
        header_id, size = struct.unpack_from("<HH", extra, pos)
        ids.append(header_id)
        pos += 4 + size
    return ids


def raw_deflate(data, level, mem_level):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, mem_level)
    return c.compress(data) + c.flush()


def main(path):
    with open(path, "rb") as f:
        blob = f.read()
    out = {"entries": []}
    eocd = blob.rfind(b"PK\x05\x06")
    # A ZIP64 end record always comes with its locator right before the end record.
    out["zip64_end_record"] = eocd >= 20 and blob[eocd - 20:eocd - 16] == b"PK\x06\x07"
    with zipfile.ZipFile(path) as z:
        out["testzip"] = z.testzip()
        for info in z.infolist():
            local = blob[info.header_offset:info.header_offset + 30]
            (sig, _ver, flags, method, mtime, mdate, _crc, csize, usize, nlen, xlen) = struct.unpack(
                "<IHHHHHIIIHH", local)
            start = info.header_offset + 30 + nlen + xlen
            compressed = blob[start:start + info.compress_size]
            data = z.read(info)
            out["entries"].append({
                "name": info.filename,
                "method": info.compress_type,
                "date_time": list(info.date_time),
                "local_dos_time": mtime,
                "local_dos_date": mdate,
                "local_method": method,
                "flags": flags,
                "central_extra_ids": extra_ids(info.extra),
                "local_extra_ids": extra_ids(blob[info.header_offset + 30 + nlen:start]),
                "size": info.file_size,
                "compress_size": info.compress_size,
                "sizes_32bit": csize != 0xFFFFFFFF and usize != 0xFFFFFFFF,
                "data_hex": data.hex(),
                "level6_mem8": compressed == raw_deflate(data, 6, 8),
                "level6_mem9": compressed == raw_deflate(data, 6, 9),
                "level9_mem8": compressed == raw_deflate(data, 9, 8),
            })
    print(json.dumps(out))


if __name__ == "__main__":
    main(sys.argv[1])
