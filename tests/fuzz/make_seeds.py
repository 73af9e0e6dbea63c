#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets from the shipped test texts and edge cases.

Rerunnable: python3 tests/fuzz/make_seeds.py (the corpus folders are replaced)."""
import hashlib
import pathlib
import shutil

HERE = pathlib.Path(__file__).resolve().parent
TEXTS = HERE.parent.parent / "testdata" / "Test texts"

# Positions in FuzzCodes (FuzzInput.h): the byte that chooses a code is taken modulo its size.
CODE_INDEX = {0: 0, 3: 1, 6: 2, 7: 3, 8: 4, 9: 5, 10: 6, 11: 7, 12: 8, 13: 9, 43: 10, 932: 11,
              51932: 12}
# The Windows variants read the texts of their plain forms, and a few characters of their own.
WINDOWS_CODE = {7: 932, 6: 51932}
WINDOWS_EDGES = [(932, b"\x87\x40\xed\x40\xfa\x40\xf0\x40\x81"),
                 (51932, b"\xad\xa1\x8f\xf3\xf3\xf9\xa1\xf5\xa1\x8f")]
EXTENSION_CODE = {".euc": 6, ".sjs": 7, ".jis": 8, ".old": 9, ".nec": 10, ".utf": 13,
                  ".txt": 11}
# Enough of each text to hold every kind of character it has, small enough to mutate fast.
TEXT_BYTES = 600

EDGES = [
    b"", b"\xff\xfe", b"\xfe\xff", b"\xff\xfe\x41", b"\xef\xbb\xbfA", b"\x1b", b"\x1b$",
    b"\x1b$B", b"\x1b$B\x30", b"\x1b$B\x30\x21\x1b(B", b"\x1b$@\x30\x21\x1bK\x30\x21\x1bH",
    b"\x1b(I\x31", b"\x8e", b"\x8e\xb1", b"\x8f\xa1\xa1", b"\x81", b"\x81\x40", b"\xa1",
    b"\xa1\xa1\xe0\xfd", b"\xe0\x40", b"\xf0\xfe", b"\xc3", b"\xe3\x81", b"\xf0\x9f\x98\x80",
    b"\xed\xa0\x80", b"\xf8\x88\x80\x80\x80", b"+", b"+-", b"+AAA", b"+ZeVnLIqe-", b"a+2D3cAA-b",
    b"\x00\xd8", b"\x00\xdc\x00\xd8", b"\x3d\xd8\x00\xde", b"A\rB\nC\r\n\r\nD",
    b"\r\n", b"\xa5\x5c\x7e", b"\x00\x00\x00", b"\xff" * 7,
]


def write(folder, data):
    folder.mkdir(parents=True, exist_ok=True)
    (folder / hashlib.sha1(data).hexdigest()).write_bytes(data)


def main():
    corpus = HERE / "corpus"
    shutil.rmtree(corpus, ignore_errors=True)
    texts = []
    for path in sorted(TEXTS.iterdir()):
        if path.name.startswith("1 ") and path.suffix in EXTENSION_CODE:
            code = 11 if "Unicode" in path.name else EXTENSION_CODE[path.suffix]
            if "UTF-7" in path.name:
                code = 12
            texts.append((code, path.read_bytes()[:TEXT_BYTES]))
    edges = [(code, edge) for edge in EDGES for code in (8, 11, 12, 13)]
    windows = [(WINDOWS_CODE[code], data) for code, data in texts if code in WINDOWS_CODE]
    for code, data in texts + edges + windows + WINDOWS_EDGES:
        # Decoded with the code it was made for, encoded with that one or another.
        for target in ("CodecFuzzer", "FileOpsFuzzer"):
            write(corpus / target, bytes([CODE_INDEX[code], CODE_INDEX[code]]) + data)
            write(corpus / target, bytes([CODE_INDEX[code], (CODE_INDEX[code] + 3) % 11]) + data)
        write(corpus / "DetectionFuzzer", data)
        write(corpus / "StringsFuzzer", bytes([1, 0]) + data)


if __name__ == "__main__":
    main()
