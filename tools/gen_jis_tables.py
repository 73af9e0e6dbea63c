#!/usr/bin/env python3
"""Generates engine/tables/JisTables.h and engine/tables/WindowsTables.{h,cpp}.

Sources: Python's euc_jp codec for JIS X 0208 and its cp1250..cp1258 codecs for the
Windows code pages, with our deliberate deviations applied as the named rules below; glibc's
iconv converters CP932 and EUC-JP-MS for the Windows variants (tools/windows_tables.py).

    python3 tools/gen_jis_tables.py           # rewrite the files
    python3 tools/gen_jis_tables.py --check   # exit 1 if the committed files differ
"""

import argparse
import sys
from pathlib import Path

import windows_tables

ROOT = Path(__file__).resolve().parent.parent
OUT_DIR = ROOT / "engine" / "tables"
SCRIPT = "tools/gen_jis_tables.py"

KANJI_FIRST_ROW, KANJI_LAST_ROW, KANJI_LAST_CELL = 0x30, 0x74, 0x26
KANJI_SIZE = 6398
ASSIGNED_KANJI = 6355
NON_KANJI_SIZE = 220
CODE_PAGES = range(1250, 1259)
NO_CHARACTER = 0xC23B  # what our code-page tables hold where a byte has no character

# The cells where published mappings of JIS X 0208 disagree: (JIS code, value, reason).
VARIANT_CELLS = [
    (0x213D, 0x2015, "HORIZONTAL BAR, not EM DASH: U+2014 stays the code page's 0x97"),
    (0x2140, 0x005C, "REVERSE SOLIDUS, not U+FF3C: U+FF3C falls to the computed full-width span"),
    (0x2141, 0xFF5E, "FULLWIDTH TILDE, not WAVE DASH, as Windows reads the cell"),
    (0x2142, 0x2016, "DOUBLE VERTICAL LINE, not PARALLEL TO"),
    (0x215D, 0x2212, "MINUS SIGN, not FULLWIDTH HYPHEN-MINUS"),
    (0x2171, 0x00A2, "CENT SIGN, not its full-width form"),
    (0x2172, 0x00A3, "POUND SIGN, not its full-width form"),
    (0x224C, 0x00AC, "NOT SIGN, not its full-width form"),
]

# Cells JIS X 0208 leaves unassigned hold 0, whatever a codec's extensions put there.
EMPTY_KANJI_CELLS = list(range(0x4F54, 0x4F7F))
EMPTY_ROW_22_CELLS = [
    *range(0x222F, 0x223A),
    *range(0x2242, 0x224A),
    *range(0x2251, 0x225C),
    *range(0x226B, 0x2272),
    *range(0x227A, 0x227E),
]


def _bytes(first, last):
    return list(range(first, last + 1))


# Bytes that hold NO_CHARACTER, also where the published table defines a character (the
# euro sign and others): the engine has always read them so, and old files must convert alike.
NO_CHARACTER_BYTES = {
    1250: [0x80, 0x81, 0x83, 0x88, 0x90, 0x98, 0xAC],
    1251: [0x88, 0x98],
    1252: [0x80, 0x81, 0x8D, 0x8E, 0x8F, 0x90, 0x9D, 0x9E],
    1253: [0x80, 0x81, 0x88, 0x8A, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x98, 0x9A, 0x9C, 0x9D, 0x9E,
           0x9F, 0xAA, 0xD2, 0xFF],
    1254: [0x80, 0x81, 0x8D, 0x8E, 0x8F, 0x90, 0x9D, 0x9E],
    1255: [0x80, 0x81, 0x8A, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x9A, 0x9C, 0x9D, 0x9E, 0x9F, 0xA1,
           0xAA, 0xB8, 0xBA, 0xBF, *_bytes(0xD7, 0xDF), 0xFB, 0xFC, 0xFF],
    1256: [0x80, 0x8A, 0x8F, 0x98, 0x9A, 0x9F, 0xAA, 0xC0, 0xFF],
    1257: [0x80, 0x81, 0x83, 0x88, 0x8A, 0x8C, 0x90, 0x98, 0x9A, 0x9C, 0x9F, 0xA1, 0xA5],
    1258: [0x80, 0x81, 0x8A, 0x8D, 0x8E, 0x8F, 0x90, 0x9A, 0x9D, 0x9E],
}

# Single bytes whose value differs from the published table: (code page, byte, value, reason).
CODE_PAGE_OVERRIDES = [
    (1255, 0xCA, 0x05BA, "HEBREW POINT HOLAM HASER FOR VAV, left undefined by the published table"),
    (1258, 0xCC, 0x0340, "COMBINING GRAVE TONE MARK, not COMBINING GRAVE ACCENT"),
    (1258, 0xEC, 0x0341, "COMBINING ACUTE TONE MARK, not COMBINING ACUTE ACCENT"),
]


class DataError(Exception):
    pass


def decode_jis(code):
    """The UTF-16 unit of a JIS X 0208 code per the euc_jp codec, or None if undefined."""
    try:
        text = bytes([(code >> 8) | 0x80, (code & 0xFF) | 0x80]).decode("euc_jp")
    except UnicodeDecodeError:
        return None
    if len(text) != 1 or not 0 < ord(text) <= 0xFFFF:
        raise DataError(f"JIS 0x{code:04X} decodes to {text!r}, not one BMP character")
    return ord(text)


def decode_byte(code_page, byte):
    try:
        text = bytes([byte]).decode(f"cp{code_page}")
    except UnicodeDecodeError:
        return None
    if len(text) != 1 or ord(text) > 0xFFFF:
        raise DataError(f"code page {code_page} byte 0x{byte:02X} decodes to {text!r}")
    return ord(text)


def kanji_codes():
    for row in range(KANJI_FIRST_ROW, KANJI_LAST_ROW + 1):
        last_cell = KANJI_LAST_CELL if row == KANJI_LAST_ROW else 0x7E
        for cell in range(0x21, last_cell + 1):
            yield row << 8 | cell


def non_kanji_codes():
    yield from range(0x2121, 0x217F)
    yield from range(0x2221, 0x227F)
    yield from range(0x2821, 0x2841)


def build_jis_table(codes, empty_cells):
    values = []
    empty = set(empty_cells)
    for code in codes:
        if code in empty:
            values.append(0)
            continue
        value = decode_jis(code)
        if value is None:
            raise DataError(f"JIS 0x{code:04X} is assigned but euc_jp does not define it")
        values.append(value)
    return values


def build_kanji_table():
    codes = list(kanji_codes())
    values = build_jis_table(codes, EMPTY_KANJI_CELLS)
    if len(values) != KANJI_SIZE:
        raise DataError(f"kanji table has {len(values)} cells, not {KANJI_SIZE}")
    assigned = sum(1 for v in values if v)
    if assigned != ASSIGNED_KANJI:
        raise DataError(f"{assigned} assigned kanji, not {ASSIGNED_KANJI}")
    return codes, values


def build_non_kanji_table():
    codes = list(non_kanji_codes())
    values = build_jis_table(codes, EMPTY_ROW_22_CELLS)
    for code, value, _reason in VARIANT_CELLS:
        values[codes.index(code)] = value
    if len(values) != NON_KANJI_SIZE:
        raise DataError(f"non-kanji table has {len(values)} cells, not {NON_KANJI_SIZE}")
    return codes, values


def check_unique(kanji, non_kanji):
    seen = {}
    for code, value in [*zip(*kanji), *zip(*non_kanji)]:
        if value == 0:
            continue
        if value in seen:
            raise DataError(
                f"U+{value:04X} at both JIS 0x{seen[value]:04X} and JIS 0x{code:04X}")
        seen[value] = code


def build_code_page_table(code_page):
    overrides = {byte: value for cp, byte, value, _ in CODE_PAGE_OVERRIDES if cp == code_page}
    no_character = set(NO_CHARACTER_BYTES[code_page])
    values = []
    for byte in range(0x80, 0x100):
        if byte in no_character:
            values.append(NO_CHARACTER)
        elif byte in overrides:
            values.append(overrides[byte])
        else:
            value = decode_byte(code_page, byte)
            if value is None:
                raise DataError(f"code page {code_page} leaves byte 0x{byte:02X} undefined "
                                f"and it is not one of our 0x{NO_CHARACTER:04X} bytes")
            values.append(value)
    return values


def format_values(values, first_codes, per_line=8, indent="    "):
    """Lines of hex values, each ending with a comment naming the code of its first value."""
    lines = []
    for start in range(0, len(values), per_line):
        chunk = values[start:start + per_line]
        text = " ".join(f"0x{v:04X}," for v in chunk)
        lines.append(f"{indent}{text} // 0x{first_codes[start]:02X}")
    return lines


def format_kanji(codes, values):
    lines = []
    start = 0
    while start < len(values):
        row = codes[start] >> 8
        end = start
        while end < len(values) and codes[end] >> 8 == row:
            end += 1
        lines += format_values(values[start:end], codes[start:end])
        start = end
    return lines


def generate():
    kanji = build_kanji_table()
    non_kanji = build_non_kanji_table()
    check_unique(kanji, non_kanji)
    pages = {cp: build_code_page_table(cp) for cp in CODE_PAGES}

    banner = f"// Generated by {SCRIPT}; do not edit. Rerun the script to change the tables."
    # Definitions in the header, as constant expressions: the mapping's indexes are computed
    # from them while compiling.
    header = [
        banner,
        "#pragma once",
        "",
        "#include <array>",
        "#include <cstdint>",
        "",
        "// clang-format off",
        "// UTF-16 unit of each JIS X 0208 kanji cell 0x3021..0x7426, 94 cells a row; 0 where the",
        "// cell is unassigned.",
        f"inline constexpr std::array<std::uint16_t, {KANJI_SIZE}> KanjiTable = {{",
        *format_kanji(*kanji),
        "};",
        "",
        "// Rows 0x21 and 0x22, then the box-drawing cells 0x2821..0x2840; 0 where unassigned.",
        f"inline constexpr std::array<std::uint16_t, {NON_KANJI_SIZE}> NonKanjiTable = {{",
        *format_values(non_kanji[1][:94], non_kanji[0][:94]),
        *format_values(non_kanji[1][94:188], non_kanji[0][94:188]),
        *format_values(non_kanji[1][188:], non_kanji[0][188:]),
        "};",
        "",
        "// Bytes 0x80..0xFF of the code pages 1250..1258.",
        f"inline constexpr std::array<std::array<std::uint16_t, 128>, {len(CODE_PAGES)}> "
        "CodePageTables = {{",
    ]
    for cp in CODE_PAGES:
        header.append(f"    // {cp}")
        header.append("    {")
        header += format_values(pages[cp], list(range(0x80, 0x100)), indent="        ")
        header.append("    },")
    header += ["}};", "// clang-format on", ""]
    windows_header, windows_source, _ = windows_tables.generate(banner)
    return {
        OUT_DIR / "JisTables.h": "\n".join(header),
        OUT_DIR / "WindowsTables.h": windows_header,
        OUT_DIR / "WindowsTables.cpp": windows_source,
    }


def diff_summary(path, expected, actual):
    if actual is None:
        return f"{path.relative_to(ROOT)}: missing"
    want, have = expected.splitlines(), actual.splitlines()
    differing = [i for i in range(max(len(want), len(have)))
                 if i >= len(want) or i >= len(have) or want[i] != have[i]]
    first = differing[0]
    lines = [f"{path.relative_to(ROOT)}: {len(differing)} line(s) differ "
             f"({len(have)} committed, {len(want)} generated); first at line {first + 1}:"]
    lines.append(f"  committed: {have[first] if first < len(have) else '<end of file>'}")
    lines.append(f"  generated: {want[first] if first < len(want) else '<end of file>'}")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true",
                        help="compare with the committed files instead of writing them")
    args = parser.parse_args()
    try:
        outputs = generate()
    except (DataError, windows_tables.IconvError) as error:
        print(f"{SCRIPT}: the published data do not give our tables: {error}", file=sys.stderr)
        return 2

    if args.check:
        problems = []
        for path, text in outputs.items():
            actual = path.read_text(encoding="utf-8") if path.exists() else None
            if actual != text:
                problems.append(diff_summary(path, text, actual))
        if problems:
            print(f"{SCRIPT} --check: the committed tables differ from the generator:",
                  file=sys.stderr)
            print("\n".join(problems), file=sys.stderr)
            return 1
        return 0

    OUT_DIR.mkdir(parents=True, exist_ok=True)
    for path, text in outputs.items():
        path.write_text(text, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
