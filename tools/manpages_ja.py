"""Japanese text from Debian's manpages-ja: the manual pages' source with the markup taken out.

Shared by tools/gen_second_opinion_tables.py (which learns from one half of the pages) and
bench/detect_accuracy.py (which measures on the other half). A page belongs to the learning
half when the first byte of the SHA-1 of its path below the manual root is even, so the two
halves never share a page and both stay the same from run to run.
"""

import gzip
import hashlib
import re
from pathlib import Path

MAN_ROOT = Path("/usr/share/man/ja")
PACKAGE = "manpages-ja"

# Escapes that stand for nothing in plain text: fonts, sizes, zero-width marks, motions.
_DROPPED = re.compile(r"\\f(\[[^\]]*\]|\(..|.)|\\s[-+]?\d+|\\[&/,|^%:)]|\\[hvwkn]'[^']*'")
_NAMED = re.compile(r"\\\(..|\\\[[^\]]*\]|\\\*(\(..|\[[^\]]*\]|.)")


def pages():
    """Every page, sorted by its path below MAN_ROOT."""
    if not MAN_ROOT.is_dir():
        raise SystemExit(f"{MAN_ROOT} is missing: install the Debian package {PACKAGE}")
    return sorted(p for p in MAN_ROOT.rglob("*") if p.is_file() and not p.is_symlink())


def in_learning_half(page):
    digest = hashlib.sha1(str(page.relative_to(MAN_ROOT)).encode()).digest()
    return digest[0] % 2 == 0


def _plain_line(line):
    line = line.replace("\\-", "-").replace("\\e", "\\").replace("\\ ", " ").replace("\\~", " ")
    line = _DROPPED.sub("", line)
    line = _NAMED.sub("", line)
    return line.replace("\\", "").rstrip()


def page_lines(page):
    """The page's text lines: requests, comments and escapes removed, blank lines dropped."""
    raw = gzip.open(page).read() if page.suffix == ".gz" else page.read_bytes()
    text = raw.decode("utf-8", errors="replace")
    lines = []
    for line in text.splitlines():
        if line.startswith((".", "'")) and not line.startswith((".B ", ".I ")):
            continue
        if line.startswith((".B ", ".I ")):
            line = line[3:]
        line = _plain_line(line)
        if line.strip() and "\ufffd" not in line:
            lines.append(line)
    return lines
