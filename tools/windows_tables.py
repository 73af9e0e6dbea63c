"""The Windows variants' tables for gen_jis_tables.py: Shift JIS (Windows) and EUC (Windows).

Source: glibc's iconv converters CP932 and EUC-JP-MS, read through ctypes. Each character
either of them reads gets one internal code:
  - the JIS code of its Shift JIS pair (NEC row 13 is row 0x2D, the NEC-selected IBM rows
    0x79..0x7C), the IBM form 0xFA..0xFC left to the encoder;
  - else the JIS code of its two-byte EUC form, where that code is still free;
  - the user-defined areas (U+E000..U+E757) at 0xC400 + offset, half-width kana at
    0xCC00 | their byte;
  - everything else (JIS X 0212, the characters glibc only writes, U+FFFD) in a supplement
    from 0xA000 on.
0xA000..0xDFFF holds no code that the Parts' decoders give, so nothing there can be read
from one of the ten encodings.
"""

import ctypes
import ctypes.util

SUPPLEMENT_BASE = 0xA000
PRIVATE_BASE, PRIVATE_FIRST, PRIVATE_LAST = 0xC400, 0xE000, 0xE757
KANA_BASE = 0xCC00
REPLACEMENT_UNIT = 0xFFFD
SJIS_LEADS = [*range(0x81, 0xA0), *range(0xE0, 0xFD)]
SJIS_TRAILS = range(0x40, 0xFD)
EUC_BYTES = range(0xA1, 0xFF)
# Bytes that glibc's EUC-JP-MS reads as C1 control characters.
EUC_C1 = [*range(0x80, 0x8E), *range(0x90, 0xA0)]


class IconvError(Exception):
    pass


class _Iconv:
    """One glibc conversion, called on whole small inputs; None where glibc refuses."""

    _libc = None

    def __init__(self, to_code, from_code):
        if _Iconv._libc is None:
            libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
            libc.iconv_open.restype = ctypes.c_void_p
            libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
            pp = ctypes.POINTER(ctypes.c_char_p)
            ps = ctypes.POINTER(ctypes.c_size_t)
            libc.iconv.argtypes = [ctypes.c_void_p, pp, ps, pp, ps]
            libc.iconv.restype = ctypes.c_size_t
            _Iconv._libc = libc
        self._cd = self._libc.iconv_open(to_code.encode(), from_code.encode())
        if self._cd in (None, ctypes.c_void_p(-1).value):
            raise IconvError(f"iconv cannot convert {from_code} to {to_code}")
        self._out = ctypes.create_string_buffer(64)

    def __call__(self, data):
        self._libc.iconv(self._cd, None, None, None, None)
        source = ctypes.c_char_p(data)
        left = ctypes.c_size_t(len(data))
        target = ctypes.c_char_p(ctypes.addressof(self._out))
        room = ctypes.c_size_t(len(self._out))
        done = self._libc.iconv(self._cd, ctypes.byref(source), ctypes.byref(left),
                                ctypes.byref(target), ctypes.byref(room))
        if done == ctypes.c_size_t(-1).value or left.value:
            return None
        return self._out.raw[:len(self._out) - room.value]


def _reader(name):
    convert = _Iconv("UTF-16LE", name)

    def read(data):
        """The one BMP unit glibc reads from data, else None."""
        out = convert(data)
        return out[0] | out[1] << 8 if out is not None and len(out) == 2 else None
    return read


def _writer(name):
    convert = _Iconv(name, "UTF-16LE")
    return lambda unit: convert(bytes([unit & 0xFF, unit >> 8]))


def sjis_to_jis(lead, trail):
    base = 0x70 if lead < 0xA0 else 0xB0
    if trail < 0x9F:
        return (2 * (lead - base) - 1) << 8 | (trail - 0x1F if trail <= 0x7F else trail - 0x20)
    return (2 * (lead - base)) << 8 | (trail - 0x7E)


def read_glibc():
    """What each converter reads and writes: pairs/triples -> unit, unit -> bytes."""
    cp932, euc = _reader("CP932"), _reader("EUC-JP-MS")
    facts = {
        "cp932_pairs": {}, "euc_pairs": {}, "euc_triples": {},
        "cp932_singles": {b: cp932(bytes([b])) for b in range(0x100)},
        "euc_singles": {b: euc(bytes([b])) for b in range(0x100)},
        "euc_kana": {b: euc(bytes([0x8E, b])) for b in range(0x100)},
    }
    for lead in SJIS_LEADS:
        for trail in SJIS_TRAILS:
            unit = cp932(bytes([lead, trail]))
            if unit is not None:
                facts["cp932_pairs"][lead << 8 | trail] = unit
    for first in EUC_BYTES:
        for second in EUC_BYTES:
            unit = euc(bytes([first, second]))
            if unit is not None:
                facts["euc_pairs"][first << 8 | second] = unit
            unit = euc(bytes([0x8F, first, second]))
            if unit is not None:
                facts["euc_triples"][first << 8 | second] = unit
    write_cp932, write_euc = _writer("CP932"), _writer("EUC-JP-MS")
    facts["cp932_writes"], facts["euc_writes"] = {}, {}
    for unit in [*range(0xD800), *range(0xE000, 0x10000)]:
        for writer, key in ((write_cp932, "cp932_writes"), (write_euc, "euc_writes")):
            written = writer(unit)
            if written is not None:
                facts[key][unit] = written
    return facts


class Tables:
    def __init__(self, facts):
        self.facts = facts
        self.code_of = {}      # unit -> internal code
        self.jis_units = {}    # JIS-form code -> unit
        self.supplement = []   # units of SUPPLEMENT_BASE + i
        self._assign()
        self.cp932_pair_codes = {p: self.code_of[u] for p, u in facts["cp932_pairs"].items()}
        self.euc_pair_codes = {p: self.code_of[u] for p, u in facts["euc_pairs"].items()}
        self.euc_triple_codes = {p: self.code_of[u] for p, u in facts["euc_triples"].items()}
        self.cp932_overrides = self._overrides("cp932_writes", self._cp932_first())
        self.euc_overrides = self._overrides("euc_writes", self._euc_first())

    def _assign(self):
        f = self.facts
        for pair in sorted(f["cp932_pairs"]):
            unit = f["cp932_pairs"][pair]
            lead = pair >> 8
            if unit in self.code_of or 0xF0 <= lead <= 0xFC:
                continue  # an earlier pair, the user-defined area or the IBM form
            code = sjis_to_jis(lead, pair & 0xFF)
            self.code_of[unit] = code
            self.jis_units[code] = unit
        for unit in range(PRIVATE_FIRST, PRIVATE_LAST + 1):
            self.code_of[unit] = PRIVATE_BASE + unit - PRIVATE_FIRST
        for byte in range(0xA1, 0xE0):
            self.code_of[0xFF61 + byte - 0xA1] = KANA_BASE | byte
        for unit in range(0x80):
            self.code_of[unit] = unit
        for byte in EUC_C1:
            self.code_of[byte] = byte
        for pair in sorted(f["euc_pairs"]):
            unit = f["euc_pairs"][pair]
            code = pair & 0x7F7F
            if unit not in self.code_of and code not in self.jis_units:
                self.code_of[unit] = code
                self.jis_units[code] = unit
        rest = sorted({*f["euc_triples"].values(), *f["cp932_writes"], *f["euc_writes"],
                       REPLACEMENT_UNIT} - set(self.code_of))
        for unit in rest:
            self.code_of[unit] = SUPPLEMENT_BASE + len(self.supplement)
            self.supplement.append(unit)
        if any(code >> 8 not in range(0x21, 0x7F) or code & 0xFF not in range(0x21, 0x7F)
               for code in self.jis_units):
            raise IconvError("a JIS-form code lies outside rows and cells 0x21..0x7E")
        if SUPPLEMENT_BASE + len(self.supplement) > PRIVATE_BASE:
            raise IconvError("the supplement runs into the user-defined codes")

    def unit_of(self, code):
        if code < 0x100:
            return code if code < 0x80 or code in EUC_C1 else None
        if code in self.jis_units:
            return self.jis_units[code]
        if SUPPLEMENT_BASE <= code < SUPPLEMENT_BASE + len(self.supplement):
            return self.supplement[code - SUPPLEMENT_BASE]
        if PRIVATE_BASE <= code <= PRIVATE_BASE + PRIVATE_LAST - PRIVATE_FIRST:
            return code - PRIVATE_BASE + PRIVATE_FIRST
        if KANA_BASE + 0xA1 <= code <= KANA_BASE + 0xDF:
            return 0xFF61 + (code & 0xFF) - 0xA1
        return None

    # What the engine writes for each code before the overrides: the first form in reading
    # order (single bytes, then pairs, then triples).
    def _cp932_first(self):
        first = {}
        for byte, unit in self.facts["cp932_singles"].items():
            if unit is not None:
                first.setdefault(self.code_of[unit], bytes([byte]))
        for pair in sorted(self.cp932_pair_codes):
            first.setdefault(self.cp932_pair_codes[pair], pair.to_bytes(2, "big"))
        return first

    def _euc_first(self):
        first = {}
        for byte, unit in self.facts["euc_singles"].items():
            if unit is not None:
                first.setdefault(self.code_of[unit], bytes([byte]))
        for byte, unit in self.facts["euc_kana"].items():
            if unit is not None:
                first.setdefault(self.code_of[unit], bytes([0x8E, byte]))
        for pair in sorted(self.euc_pair_codes):
            first.setdefault(self.euc_pair_codes[pair], pair.to_bytes(2, "big"))
        for pair in sorted(self.euc_triple_codes):
            first.setdefault(self.euc_triple_codes[pair], b"\x8F" + pair.to_bytes(2, "big"))
        return first

    def _overrides(self, key, first):
        """(code, bytes) where glibc writes a code's unit otherwise than the first form."""
        writes = self.facts[key]
        overrides = []
        for unit, written in sorted(writes.items()):
            code = self.code_of[unit]
            if self.unit_of(code) != unit:
                raise IconvError(f"U+{unit:04X} has no code of its own")
            if first.get(code) != written:
                overrides.append((code, written))
        for code in first:
            if self.unit_of(code) not in writes:
                raise IconvError(f"glibc reads code 0x{code:04X} but does not write it")
        return overrides


def _packed(data):
    """Bytes as the engine packs them: first in bits 0..7, count from bit 28."""
    value = len(data) << 28
    for i, byte in enumerate(data):
        value |= byte << (8 * i)
    return value


def _lines(values, width, per_line, first_label, label_step):
    lines = []
    for start in range(0, len(values), per_line):
        chunk = values[start:start + per_line]
        text = " ".join(f"0x{v:0{width}X}," for v in chunk)
        lines.append(f"    {text} // {first_label(start)}")
    return lines


def generate(banner):
    t = Tables(read_glibc())
    grid = 94 * 94
    jis_units = [t.jis_units.get((0x21 + i // 94) << 8 | (0x21 + i % 94), 0) for i in range(grid)]
    cp932 = [t.cp932_pair_codes.get(lead << 8 | trail, 0)
             for lead in SJIS_LEADS for trail in SJIS_TRAILS]
    euc2 = [t.euc_pair_codes.get((0xA1 + i // 94) << 8 | (0xA1 + i % 94), 0) for i in range(grid)]
    euc3 = [t.euc_triple_codes.get((0xA1 + i // 94) << 8 | (0xA1 + i % 94), 0)
            for i in range(grid)]
    cell = lambda base: (lambda i: f"0x{base + (i // 94 << 8 | i % 94):04X}")
    trails = len(SJIS_TRAILS)
    sjis = lambda i: f"0x{SJIS_LEADS[i // trails]:02X}{SJIS_TRAILS[i % trails]:02X}"
    header = [
        banner,
        "#pragma once",
        "",
        "#include <array>",
        "#include <cstdint>",
        "",
        "// Unit of each code 0x2121..0x7E7E in the Windows variants, 94 cells a row; 0 where unused.",
        f"extern const std::array<std::uint16_t, {grid}> WindowsJisUnits;",
        f"inline constexpr std::int32_t WindowsSupplementBase = 0x{SUPPLEMENT_BASE:04X};",
        "// Unit of each code from WindowsSupplementBase on.",
        f"extern const std::array<std::uint16_t, {len(t.supplement)}> WindowsSupplementUnits;",
        f"inline constexpr std::int32_t WindowsPrivateBase = 0x{PRIVATE_BASE:04X}; "
        f"// U+{PRIVATE_FIRST:04X}..U+{PRIVATE_LAST:04X}",
        f"inline constexpr std::int32_t WindowsPrivateUnits = {PRIVATE_LAST - PRIVATE_FIRST + 1};",
        f"inline constexpr std::int32_t WindowsKanaBase = 0x{KANA_BASE:04X}; "
        "// | the half-width kana's byte",
        f"inline constexpr std::int32_t WindowsReplacementCode = "
        f"0x{t.code_of[REPLACEMENT_UNIT]:04X}; // U+FFFD",
        "",
        f"// Code of each Shift JIS (Windows) pair, leads 0x81..0x9F and 0xE0..0xFC, trails "
        f"0x40..0xFC;",
        "// 0 where glibc reads none.",
        f"inline constexpr std::int32_t Cp932Trails = {trails};",
        f"extern const std::array<std::uint16_t, {len(cp932)}> Cp932PairCodes;",
        "// Code of each EUC (Windows) pair and 0x8F triple, bytes 0xA1..0xFE; 0 where none.",
        f"extern const std::array<std::uint16_t, {grid}> EucMsPairCodes;",
        f"extern const std::array<std::uint16_t, {grid}> EucMsTripleCodes;",
        "",
        "// Codes that glibc writes otherwise than their first form in reading order (single",
        "// bytes, pairs, triples): the code and its bytes, packed first byte lowest, count in",
        "// bits 28 and up.",
        "struct TWindowsOverride {",
        "    std::uint16_t Code;",
        "    std::uint32_t Bytes;",
        "};",
        f"extern const std::array<TWindowsOverride, {len(t.cp932_overrides)}> Cp932Overrides;",
        f"extern const std::array<TWindowsOverride, {len(t.euc_overrides)}> EucMsOverrides;",
        "",
    ]

    def overrides(name, items):
        out = [f"constexpr std::array<TWindowsOverride, {len(items)}> {name} = {{{{"]
        for start in range(0, len(items), 4):
            out.append("    " + " ".join(f"{{0x{c:04X}, 0x{_packed(b):08X}}},"
                                         for c, b in items[start:start + 4]))
        return out + ["}};", ""]

    source = [
        banner,
        "#include \"tables/WindowsTables.h\"",
        "",
        "// clang-format off",
        f"constexpr std::array<std::uint16_t, {grid}> WindowsJisUnits = {{",
        *_lines(jis_units, 4, 8, lambda i: cell(0x2121)(i), 1),
        "};",
        "",
        f"constexpr std::array<std::uint16_t, {len(t.supplement)}> WindowsSupplementUnits = {{",
        *_lines(t.supplement, 4, 8, lambda i: f"0x{SUPPLEMENT_BASE + i:04X}", 1),
        "};",
        "",
        f"constexpr std::array<std::uint16_t, {len(cp932)}> Cp932PairCodes = {{",
        *_lines(cp932, 4, 9, sjis, 1),
        "};",
        "",
        f"constexpr std::array<std::uint16_t, {grid}> EucMsPairCodes = {{",
        *_lines(euc2, 4, 8, lambda i: cell(0xA1A1)(i), 1),
        "};",
        "",
        f"constexpr std::array<std::uint16_t, {grid}> EucMsTripleCodes = {{",
        *_lines(euc3, 4, 8, lambda i: "0x8F" + cell(0xA1A1)(i)[2:], 1),
        "};",
        "",
        *overrides("Cp932Overrides", t.cp932_overrides),
        *overrides("EucMsOverrides", t.euc_overrides),
        "// clang-format on",
        "",
    ]
    return "\n".join(header), "\n".join(source), t


if __name__ == "__main__":
    tables = generate("//")[2]
    print(len(tables.jis_units), len(tables.supplement), len(tables.cp932_overrides),
          len(tables.euc_overrides))
    print([hex(u) for u in tables.supplement[-12:]])
