import codecs
import errno
import os
import sys
import threading

import pytest

import trelvan

TEXT = "日本語のテキスト、カタカナとＡＢＣ。\nplain ASCII + 123\n"
CODES = [e.code for e in trelvan.encodings()]
KANJI_CODES = [code for code in CODES if code != 3]


@pytest.fixture
def samples(tmp_path, cli):
    """TEXT written by trelvan-cli in every encoding: {code: path}."""
    source = tmp_path / "text.utf8"
    source.write_bytes(TEXT.encode("utf-8"))
    paths = {}
    for code in CODES:
        paths[code] = tmp_path / f"text.{code}"
        cli("convert", "-f", "utf-8", "-t", code, source, paths[code])
    return paths


def python_codec(name):
    try:
        return codecs.lookup(name)
    except LookupError:
        return None


def test_encodings_are_the_programs_list(cli):
    listed = [line.split("\t") for line in cli("list").decode().splitlines()]
    assert [[str(e.code), e.name, e.extension] for e in trelvan.encodings()] == listed


def test_each_encoding_converts_as_trelvan_cli(samples, tmp_path):
    source = samples[13].read_bytes()
    for code in CODES:
        expected = samples[code].read_bytes()
        result = trelvan.convert(source, code)
        assert (result.data, result.source, result.source_name) == (expected, 13, "UTF-8")
        destination = tmp_path / "out"
        written = trelvan.convert_file(samples[13], destination, code)
        assert destination.read_bytes() == expected
        assert (written.size, written.data) == (len(expected), None)
        if code in KANJI_CODES:
            assert trelvan.decode(expected, code) == TEXT
            assert trelvan.encode(TEXT, code) == expected


def test_each_encoding_is_detected(samples):
    charsets = {e.code: e.charset for e in trelvan.encodings()}
    for code in KANJI_CODES:
        path = samples[code]
        by_file = trelvan.detect_file(path)
        by_bytes = trelvan.detect(path.read_bytes())
        # The Windows encodings write TEXT as Shift JIS and EUC do, and are answered only
        # where a character that they alone define appears.
        answer = {932: 7, 51932: 6}.get(code, code)
        assert by_file.code == by_bytes.code == answer
        assert by_file.name == trelvan.encoding_name(answer)
        if charsets[code] and python_codec(charsets[code]):
            # The charset names Python's own codec for the same bytes.
            assert path.read_bytes().decode(charsets[code]) == TEXT, code
    plain = trelvan.detect(b"only ASCII here\n")
    assert (plain.name, plain.decided) == ("ASCII", False)
    assert plain.reason
    assert trelvan.detect(TEXT.encode("euc-jp")).decided


def test_names_and_codes_select_encodings():
    for name, code in [("sjis", 7), ("Shift_JIS", 7), ("SHIFT JIS", 7), ("euc-jp", 6),
                       ("iso-2022-jp", 8), ("Old JIS", 9), ("utf-16be", 43), ("utf8", 13),
                       (11, 11), ("Reversed Unicode (Motorola)", 43)]:
        assert trelvan.lookup(name) == code, name
    for wrong, error in [("klingon", ValueError), (2**40, ValueError), (1.5, TypeError)]:
        with pytest.raises(error):
            trelvan.convert(b"x", wrong)
    with pytest.raises(ValueError, match="unknown encoding 'klingon'"):
        trelvan.lookup("klingon")


def test_loss_is_reported():
    # U+2460 (circled one) has no JIS X 0208 code; U+00A5 neither.
    lossy = trelvan.convert("ab\ncd①e¥".encode("utf-8"), "sjis")
    assert lossy.loss.count == 2 and lossy.loss
    first = lossy.loss
    assert (first.line, first.column, first.offset) == (2, 3, 5)
    assert (first.source_bytes, first.code_point) == ("①".encode("utf-8"), 0x2460)
    assert first.became == 0x25A0
    clean = trelvan.convert(TEXT.encode("utf-8"), "euc")
    assert clean.loss.count == 0 and not clean.loss


def test_strict_refuses_a_lossy_conversion(tmp_path):
    source = tmp_path / "lossy.txt"
    source.write_bytes("①".encode("utf-8"))
    destination = tmp_path / "out.txt"
    destination.write_bytes(b"before")
    with pytest.raises(trelvan.LossError, match="1 character would be lost") as raised:
        trelvan.convert_file(source, destination, "sjis", strict=True)
    assert isinstance(raised.value, ValueError) and raised.value.loss.count == 1
    assert destination.read_bytes() == b"before"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["lossy.txt", "out.txt"]
    assert trelvan.convert_file(source, destination, "sjis").loss.count == 1
    assert destination.read_bytes() != b"before"


def test_file_errors_are_os_errors_with_errno(tmp_path):
    missing = tmp_path / "missing.txt"
    with pytest.raises(FileNotFoundError) as raised:
        trelvan.detect_file(missing)
    assert raised.value.errno == errno.ENOENT
    assert str(missing) in str(raised.value) and "No such file or directory" in str(raised.value)
    with pytest.raises(IsADirectoryError):
        trelvan.convert_file(tmp_path, tmp_path / "out", "utf-8")
    source = tmp_path / "in.txt"
    source.write_bytes(b"abc")
    with pytest.raises(FileNotFoundError):
        trelvan.convert_file(source, tmp_path / "no" / "such" / "dir.txt", "utf-8")
    with pytest.raises(TypeError):
        trelvan.detect("text is not bytes")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["in.txt"]


def test_paths_may_be_bytes_with_any_name(tmp_path):
    name = os.fsencode(tmp_path) + b"/\xff\xfe-not-utf-8.txt"
    with open(name, "wb") as f:
        f.write(TEXT.encode("shift_jis"))
    assert trelvan.detect_file(name).code == 7
    assert trelvan.convert_file(name, name, "utf-8").source == 7
    with open(name, "rb") as f:
        assert f.read() == TEXT.encode("utf-8")


def test_codecs_read_and_write_files(samples, tmp_path):
    for code in KANJI_CODES:
        name = "trelvan-" + trelvan.encoding_name(code)
        expected = samples[code].read_bytes()
        assert expected.decode(name) == TEXT
        assert TEXT.encode(name) == expected
        with open(samples[code], encoding=name, newline="") as f:
            assert f.read() == TEXT
        # Written in pieces, as a text file is, the bytes read back as the same text even
        # where a 7-bit escape or a base-64 run spans two pieces.
        path = tmp_path / f"written.{code}"
        with open(path, "w", encoding=name, newline="") as f:
            for piece in ("日本", "語 and ASCII", "＋", "+", "\n", TEXT):
                f.write(piece)
                f.flush()
        assert trelvan.decode(path.read_bytes(), code) == "日本語 and ASCII＋+\n" + TEXT
    assert codecs.lookup("trelvan-sjis").name == "trelvan-sjis"
    assert b"\xc6\xfc".decode("trelvan_euc") == "日"
    with pytest.raises(LookupError):
        codecs.lookup("trelvan-klingon")


def test_conversions_release_the_interpreter_lock():
    # With a switch interval longer than the test, a thread holding the lock keeps it until it
    # lets go itself: the main thread can only run while the other is inside the conversion if
    # the conversion released the lock.
    big = TEXT.encode("shift_jis") * 200_000
    started, inside = threading.Event(), {}

    def convert_big():
        inside["done"] = False
        started.set()
        trelvan.convert(big, "utf-8")
        inside["done"] = True

    interval = sys.getswitchinterval()
    sys.setswitchinterval(60)
    try:
        worker = threading.Thread(target=convert_big)
        worker.start()
        started.wait()
        ran_while_converting = inside.get("done") is False
        # And this thread converts at the same time.
        small = trelvan.convert(TEXT.encode("euc-jp"), "utf-8").data
        worker.join()
    finally:
        sys.setswitchinterval(interval)
    assert ran_while_converting
    assert small == TEXT.encode("utf-8")
