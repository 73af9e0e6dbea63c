#!/usr/bin/env python3
"""Writes the self-test sets in "testdata/Test texts/".

Each set N holds a reference text, "N test data.txt" (UTF-16 little-endian, with the mark
FF FE in some sets and without it in others), and the same text in eight more files. None of
them is made by our engine, or the self-test would only compare the engine with itself:

- EUC, Shift JIS, UTF-8 and UTF-16: glibc iconv. For EUC and Shift JIS the result is also
  computed from the byte rules below and must agree byte for byte.
- New, Old and NEC JIS and UTF-7: the small encoders below, written from the escape and
  base-64 rules of these encodings alone.

The JIS X 0208 repertoire comes from glibc's EUC-JP decoder, with our variant cells (see
VARIANT_CELLS) applied on top. glibc maps 0x2140 and 0x2141 differently from our tables, and
vendor character sets disagree on all eight, so no iconv-made set holds them: set 4 keeps
them, and its EUC and Shift JIS files come from the byte rules only.

Before anything is written, every file is checked against the detection rules, so that the
self-test's first group can expect its codes.

    python3 tools/make_test_texts.py           # rewrite the sets
    python3 tools/make_test_texts.py --check   # exit 1 if the committed sets differ
"""

import argparse
import base64
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
OUT_DIR = ROOT / "testdata" / "Test texts"

# Our values where the published mappings of JIS X 0208 disagree.
VARIANT_CELLS = {
    0x213D: "\u2015",  # HORIZONTAL BAR
    0x2140: "\u005c",  # REVERSE SOLIDUS: read back as ASCII 0x5C, so it never survives
    0x2141: "\uff5e",  # FULLWIDTH TILDE
    0x2142: "\u2016",  # DOUBLE VERTICAL LINE
    0x215D: "\u2212",  # MINUS SIGN
    0x2171: "\u00a2",  # CENT SIGN
    0x2172: "\u00a3",  # POUND SIGN
    0x224C: "\u00ac",  # NOT SIGN
}
ROWS = [*range(1, 9), *range(16, 85)]

# Code page 1257, which gives the single-byte codes 0x80..0xFF their meaning. Only the
# UTF-16 check of detection needs it: such a unit has a code too.
CP1257_EMPTY_BYTES = [0x80, 0x81, 0x83, 0x88, 0x8A, 0x8C, 0x90, 0x98, 0x9A, 0x9C, 0x9F, 0xA1,
                      0xA5]
CP1257_EMPTY_VALUE = 0xC23B


class DataError(Exception):
    pass


def iconv(data, source, target):
    run = subprocess.run(["iconv", "-f", source, "-t", target], input=data,
                         capture_output=True, check=False)
    if run.returncode != 0:
        raise DataError(f"iconv {source} -> {target}: {run.stderr.decode().strip()}")
    return run.stdout


def glibc_jis_x0208():
    """{JIS code: character} of every cell that glibc's EUC-JP decoder knows."""
    cells = [(row, cell) for row in ROWS for cell in range(1, 95)]
    # -c drops the cells without a character; the line feed after each keeps the count.
    data = b"".join(bytes([row + 0xA0, cell + 0xA0]) + b"\n" for row, cell in cells)
    run = subprocess.run(["iconv", "-c", "-f", "EUC-JP", "-t", "UTF-16LE"], input=data,
                         capture_output=True, check=False)
    lines = run.stdout.decode("utf-16-le").split("\n")
    if len(lines) != len(cells) + 1:
        raise DataError("iconv lost a line decoding the JIS X 0208 cells")
    table = {}
    for (row, cell), text in zip(cells, lines):
        if len(text) > 1:
            raise DataError(f"row {row} cell {cell} decodes to {len(text)} characters")
        if text:
            table[((row + 0x20) << 8) | (cell + 0x20)] = text
    back = iconv("\n".join(table.values()).encode("utf-16-le"), "UTF-16LE", "EUC-JP")
    if back.split(b"\n") != [bytes([c >> 8 | 0x80, c & 0xFF | 0x80]) for c in table]:
        raise DataError("glibc's EUC-JP does not read its own cells back")
    return table


class Repertoire:
    def __init__(self):
        cells = glibc_jis_x0208()
        cells.update(VARIANT_CELLS)
        self.code_of = {ch: code for code, ch in cells.items()}
        if len(self.code_of) != len(cells):
            raise DataError("a character in two JIS X 0208 cells")
        for value in range(0x01, 0x7F):  # ASCII wins over 0x2140
            self.code_of[chr(value)] = value
        # Every JIS X 0208 character that comes back from its code unchanged.
        self.jis_characters = {code: ch for code, ch in sorted(cells.items())
                               if self.code_of[ch] == code}
        self.variants = {ch for ch in VARIANT_CELLS.values() if self.code_of[ch] > 0x7F}
        code_page = bytes(range(0x80, 0x100)).decode("cp1257", errors="replace")
        self.code_page = {CP1257_EMPTY_VALUE} | {
            ord(ch) for byte, ch in zip(range(0x80, 0x100), code_page)
            if byte not in CP1257_EMPTY_BYTES}

    def codes(self, text):
        try:
            return [self.code_of[ch] for ch in text]
        except KeyError as error:
            raise DataError(f"U+{ord(error.args[0]):04X} has no JIS code") from None

    def has_code(self, unit):
        """Whether the engine finds a code for a UTF-16 unit (its UTF-16 check of a file)."""
        return (chr(unit) in self.code_of or unit in self.code_page
                or 0xFF10 <= unit <= 0xFF5A or unit in (0xFEFF, 0xFFFE))

    def characters(self, first_row, last_row, variants=False):
        return "".join(ch for code, ch in self.jis_characters.items()
                       if first_row <= (code >> 8) - 0x20 <= last_row
                       and (variants or ch not in self.variants))


# ---- Encoders written from the rules of each encoding --------------------------------------

def euc_by_rule(codes):
    out = bytearray()
    for code in codes:
        out += bytes([code >> 8 | 0x80, code & 0xFF | 0x80]) if code > 0xFF else bytes([code])
    return bytes(out)


def sjis_by_rule(codes):
    out = bytearray()
    for code in codes:
        if code <= 0xFF:
            out.append(code)
            continue
        row, cell = (code >> 8) - 0x20, (code & 0xFF) - 0x20
        lead = (row + 1) // 2 + (0x80 if row <= 62 else 0xC0)
        if row % 2:
            trail = cell + (0x3F if cell <= 63 else 0x40)
        else:
            trail = cell + 0x9E
        out += bytes([lead, trail])
    return bytes(out)


JIS_ESCAPES = {  # (into double bytes, back to single bytes)
    "New JIS": (b"\x1b$B", b"\x1b(J"),
    "Old JIS": (b"\x1b$@", b"\x1b(J"),
    "NEC JIS": (b"\x1bK", b"\x1bH"),
}


def jis7(codes, escape_in, escape_out):
    """Escape into double bytes before a kanji run, back before every line break and
    single-byte character; a text that ends in a kanji ends without the escape back."""
    out, double = bytearray(), False
    for code in codes:
        if code > 0xFF:
            if not double:
                out += escape_in
            out += bytes([code >> 8, code & 0xFF])
        else:
            if double:
                out += escape_out
            out.append(code)
        double = code > 0xFF
    return bytes(out)


UTF7_DIRECT = set("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789'(),-./:? \t\r\n")


def utf7(text):
    """Only set D and the white space are written directly; every base-64 run is closed with
    '-', and a '+' outside a run is written '+-'."""
    out, i = [], 0
    while i < len(text):
        if text[i] in UTF7_DIRECT:
            out.append(text[i])
            i += 1
        elif text[i] == "+":
            out.append("+-")
            i += 1
        else:
            end = i
            while end < len(text) and text[end] not in UTF7_DIRECT:
                end += 1
            run = base64.b64encode(text[i:end].encode("utf-16-be")).decode().rstrip("=")
            out.append(f"+{run}-")
            i = end
    return "".join(out).encode("ascii")


# ---- Detection, as the self-test expects it ------------------------------------------------

def detect(data, repertoire):
    units = [data[i] | (data[i + 1] << 8 if i + 1 < len(data) else 0)
             for i in range(0, len(data), 2)]
    if units and units[0] == 0xFEFF:
        return 11
    if units and units[0] == 0xFFFE:
        return 43
    if units and all(repertoire.has_code(u) for u in units) \
            and not all(u & 0x8080 == 0x8080 for u in units):
        return 11
    if is_utf8(data):
        return 13
    return byte_scan(data)


def is_utf8(data):
    seen, i = False, 0
    while i < len(data):
        lead = data[i]
        follow = next((n for mask, value, n in ((0x80, 0, 0), (0xE0, 0xC0, 1), (0xF0, 0xE0, 2),
                                                (0xF8, 0xF0, 3)) if lead & mask == value), None)
        if follow is None:
            return False
        seen |= follow > 0
        tail = data[i + 1:i + 1 + follow]
        if len(tail) < follow or any(b & 0xC0 != 0x80 for b in tail):
            return False
        i += 1 + follow
    return seen


def byte_scan(data):
    pos, undecided = 0, False

    def take():
        nonlocal pos
        pos += 1
        return data[pos - 1] if pos <= len(data) else -1

    while True:
        b = take()
        if b == -1:
            return 7 if undecided else 3
        if b == 0x1B:
            c = take()
            if c == 0x24:
                d = take()
                if d in (0x42, 0x40):
                    return 8 if d == 0x42 else 9
            elif c == 0x4B:
                return 10
        elif b == 0x8E:
            c = take()
            if 0xA1 <= c <= 0xDF:
                undecided = True
            elif 0x40 <= c <= 0x7E or 0x80 <= c <= 0xA0 or 0xE0 <= c <= 0xFC:
                return 7
        elif 0x81 <= b <= 0x9F:
            return 7
        elif 0xA1 <= b <= 0xDF:
            c = take()
            if 0xF0 <= c <= 0xFE:
                return 6
            if 0xA1 <= c <= 0xDF:
                undecided = True
            elif 0xE0 <= c <= 0xEF:
                undecided = True
                while True:  # the trail scan
                    if 0x81 <= c <= 0x8D or 0x8F <= c <= 0x9F:
                        return 7
                    if 0xFD <= c <= 0xFE:
                        return 6
                    c = take()
                    if c < 0x40:
                        break
            elif c <= 0x9F:
                return 7
        elif 0xE0 <= b <= 0xEF:
            c = take()
            if 0x40 <= c <= 0x7E or 0x80 <= c <= 0xA0:
                return 7
            if 0xFD <= c <= 0xFE:
                return 6
            if 0xA1 <= c <= 0xFC:
                undecided = True
        elif 0xF0 <= b <= 0xFE:
            return 6


# ---- The sets ------------------------------------------------------------------------------

PROSE = """\
日本語の文字コードについて
==========================

日本語のテキストファイルには、いくつもの文字コードが使われています。古いパソコンではShift JISが多く、UNIXの世界ではEUCが広く使われました。電子メールでは、7ビットで送れるJISコード（ISO-2022-JP）が長いあいだ標準でした。

最近はUTF-8が主流になりましたが、昔のファイルを開くと「文字化け」が起きることがあります。そんなときは、まずファイルの文字コードを調べ、それから目的のコードに変換します。

例：「こんにちは、世界！」をUTF-16で保存すると、ひらがな1文字が2バイトになります。
カタカナの例：コンピュータ、ファイル、テキスト、エンコーディング、ヴァイオリン。
記号の例：『引用』、【注意】、※印、〒100-0001、第3版・改訂、○×△□。

価格は1,280円（税込）です。お問い合わせ先：info@example.jp
ご利用ありがとうございました。
"""

# (line, break after it): CR LF and LF mixed, one lone CR, an empty line, and no break at
# the end, so that the JIS files end in double-byte mode.
VARIANT_LINES = [
    ("日本の記号：―（水平線）、～（波形）、‖（二重縦線）、−（負号）、¢（セント）、£（ポンド）、¬（否定）。", "\r\n"),
    ("計算：1 − 2 = −1、£100 ≒ 15000円、¢50、¬A ∧ B、期間は4月～6月。", "\n"),
    ("パス：C:\\Users\\日本\\file.txt、~/文書/memo.txt", "\r"),
    ("記号の並び：a+b, 1+1=2, C++, +-, ++, x - y, 日本-語, 漢字+かな, かな+, 「+」, ~!@#$%^&*_|`'\"", "\n"),
    ("", "\r\n"),
    ("最後の行は漢字で終わり、改行はありません", ""),
]


def set_texts(rep):
    non_kanji = ["日本の非漢字（JIS X 0208 1区から8区）",
                 "ASCII: " + "".join(chr(c) for c in range(0x20, 0x7F)), ""]
    non_kanji += [f"{row}区: " + rep.characters(row, row) for row in range(1, 9)]
    kanji = ["日本の漢字（JIS X 0208 第1水準・第2水準）", "",
             "第1水準：" + rep.characters(16, 47),  # one long line
             "", "第2水準：", *(f"{row}区 " + rep.characters(row, row) for row in range(48, 85))]
    return [
        # (text, mark FF FE in the reference file, EUC and Shift JIS made by iconv)
        (PROSE.replace("\n", "\r\n"), True, True),
        ("\n".join(non_kanji), False, True),
        ("\r\n".join(kanji) + "\r\n", True, True),
        ("".join(line + end for line, end in VARIANT_LINES), False, False),
    ]


EXPECTED_DETECTION = {"EUC.euc": 6, "NEC JIS.nec": 10, "New JIS.jis": 8, "Old JIS.old": 9,
                      "Unicode.txt": 11, "UTF-7.utf": 3, "UTF-8.utf": 13, "SJS.sjs": 7}


def make_set(text, mark, by_iconv, rep):
    codes = rep.codes(text)
    if by_iconv and any(ch in rep.variants for ch in text):
        raise DataError("a variant cell in a set made by iconv")
    if any(0x80 <= code <= 0xFF for code in codes):
        raise DataError("a single-byte code-page character has no EUC form that reads back")
    code_points = b"".join(ord(ch).to_bytes(4, "little") for ch in text)
    files = {
        "test data.txt": (b"\xff\xfe" if mark else b"") + text.encode("utf-16-le"),
        "EUC.euc": euc_by_rule(codes),
        "NEC JIS.nec": jis7(codes, *JIS_ESCAPES["NEC JIS"]),
        "New JIS.jis": jis7(codes, *JIS_ESCAPES["New JIS"]),
        "Old JIS.old": jis7(codes, *JIS_ESCAPES["Old JIS"]),
        "Unicode.txt": iconv(code_points, "UTF-32LE", "UTF-16LE"),
        "UTF-7.utf": utf7(text),
        "UTF-8.utf": iconv(code_points, "UTF-32LE", "UTF-8"),
        "SJS.sjs": sjis_by_rule(codes),
    }
    if files["Unicode.txt"] != text.encode("utf-16-le") or files["UTF-8.utf"] != text.encode():
        raise DataError("iconv and Python disagree on UTF-16 or UTF-8")
    if by_iconv:
        for name, charset in (("EUC.euc", "EUC-JP"), ("SJS.sjs", "SHIFT_JIS")):
            made = iconv(code_points, "UTF-32LE", charset)
            if made != files[name]:
                at = next((i for i, (a, b) in enumerate(zip(made, files[name])) if a != b),
                          min(len(made), len(files[name])))
                raise DataError(f"iconv {charset} disagrees with the byte rules at byte {at}")
            files[name] = made
    for name, expected in EXPECTED_DETECTION.items():
        found = detect(files[name], rep)
        if found != expected:
            raise DataError(f"{name} would be detected as {found}, not {expected}")
    return files


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true",
                        help="compare with the files on disk instead of writing them")
    args = parser.parse_args()
    try:
        rep = Repertoire()
    except DataError as error:
        sys.exit(str(error))
    sets, wanted = set_texts(rep), {}
    for number, (text, mark, by_iconv) in enumerate(sets, start=1):
        try:
            files = make_set(text, mark, by_iconv, rep)
        except DataError as error:
            sys.exit(f"set {number}: {error}")
        for name, data in files.items():
            wanted[f"{number} {name}"] = data
    covered = "".join(text for text, _, _ in sets)
    missing = [f"{code:04X}" for code, ch in rep.jis_characters.items() if ch not in covered]
    if missing:
        sys.exit(f"JIS X 0208 cells in no set: {' '.join(missing)}")

    if args.check:
        stale = [name for name, data in wanted.items()
                 if not (OUT_DIR / name).is_file() or (OUT_DIR / name).read_bytes() != data]
        extra = sorted(p.name for p in OUT_DIR.glob("*") if p.name not in wanted)
        for name in stale:
            print(f"missing or different: {name}")
        for name in extra:
            print(f"not made by this script: {name}")
        sys.exit(1 if stale or extra else 0)
    OUT_DIR.mkdir(parents=True, exist_ok=True)
    for name, data in wanted.items():
        (OUT_DIR / name).write_bytes(data)
    print(f"{len(wanted) // 9} sets, {len(wanted)} files in {OUT_DIR.relative_to(ROOT)}")


if __name__ == "__main__":
    main()
