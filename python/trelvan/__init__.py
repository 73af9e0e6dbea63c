"""Detection and conversion of Japanese text encodings with the engine of trelvan-cli.

Encodings are given by code or by name (any case): ``"sjis"``, ``"euc-jp"``, ``"Shift JIS"``,
``"utf-16be"``, ... Importing the module registers the codecs ``trelvan-NAME`` for every
encoding, so that ``open(path, encoding="trelvan-sjis")`` and ``data.decode("trelvan-euc")``
read and write as the programs do.
"""

import codecs
from typing import NamedTuple, Optional

from ._trelvan import (Conversion, Detection, Loss, LossError, convert, convert_file, decode,
                       detect, detect_file, encode, encoding_name, lookup)
from . import _trelvan

__all__ = ["Encoding", "Conversion", "Detection", "Loss", "LossError", "convert",
           "convert_file", "decode", "detect", "detect_file", "encode", "encoding_name", "encodings", "lookup"]


class Encoding(NamedTuple):
    code: int
    name: str
    extension: str
    charset: Optional[str]  # the name Python's codecs and iconv know, where there is one


def encodings():
    """The encodings offered, in the programs' order."""
    return [Encoding(*entry) for entry in _trelvan.encodings()]


# The engine never fails on input: what has no code becomes a replacement character, so the
# codecs take any `errors` and behave the same.

class _IncrementalEncoder(codecs.IncrementalEncoder):
    def __init__(self, code, errors="strict"):
        super().__init__(errors)
        self._code = code

    def encode(self, text, final=False):
        return encode(text, self._code, final)


class _IncrementalDecoder(codecs.IncrementalDecoder):
    """Holds the bytes until the last piece: the stateful decoders need the whole input to
    give the programs' answer exactly."""

    def __init__(self, code, errors="strict"):
        super().__init__(errors)
        self._code = code
        self._pending = bytearray()

    def decode(self, data, final=False):
        self._pending += data
        if not final:
            return ""
        data, self._pending = bytes(self._pending), bytearray()
        return decode(data, self._code)

    def reset(self):
        self._pending = bytearray()

    def getstate(self):
        return bytes(self._pending), 0

    def setstate(self, state):
        self._pending = bytearray(state[0])


def _codec_info(code, name):
    class IncrementalEncoder(_IncrementalEncoder):
        def __init__(self, errors="strict"):
            super().__init__(code, errors)

    class IncrementalDecoder(_IncrementalDecoder):
        def __init__(self, errors="strict"):
            super().__init__(code, errors)

    return codecs.CodecInfo(
        name=name,
        encode=lambda text, errors="strict": (encode(text, code), len(text)),
        decode=lambda data, errors="strict": (decode(data, code), len(data)),
        incrementalencoder=IncrementalEncoder,
        incrementaldecoder=IncrementalDecoder,
    )


def _search(name):
    for prefix in ("trelvan-", "trelvan_"):
        if name.startswith(prefix):
            try:
                return _codec_info(lookup(name[len(prefix):]), "trelvan-" + name[len(prefix):])
            except ValueError:
                return None
    return None


codecs.register(_search)
