// The trelvan Python module: a thin layer over the engine and the file layer. Every rule
// lives in C++; this file only adapts types and errors, and lets go of the interpreter lock
// while bytes are worked on.

#include "EncodingCodes.h"
#include "EncodingGuess.h"
#include "FileConversion.h"
#include "FileStreamW.h"
#include "FormTexts.h"
#include "ReplaceFile.h"
#include "StreamConversion.h"
#include "Utils.h"

#include <cstdint>
#include <optional>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace py = pybind11;

namespace {

// What was lost on the way (TLossReport); Count 0 means nothing.
struct TPyLoss {
    // Count mirrors TLossReport.Count; the other fields describe only the first lost character.
    std::uint64_t Count = 0;
    std::uint64_t Line = 0, Column = 0, Offset = 0;
    std::string SourceBytes;
    // These are None where the report holds a negative value (see LossOf).
    std::optional<std::int32_t> CodePoint, Became;
};

struct TPyDetection {
    TEncodingCode Code;
    std::string Name;
    std::optional<std::string> Charset;
    bool Decided;
    std::string Reason;
};

struct TPyConversion {
    TEncodingCode Source;
    std::string SourceName;
    std::uint64_t Size; // bytes written
    TPyLoss Loss;
    std::optional<py::bytes> Data; // only for conversions in memory
};

// Carries the loss so the exception translator can attach it to the Python exception as its loss
// attribute.
struct TLossError : std::runtime_error {
    TLossError(const std::string& message, TPyLoss loss)
        : std::runtime_error(message), Loss(loss) {}
    TPyLoss Loss;
};

// The names are plain text; the file-name form is UTF-8 for them.
std::string Utf8(const std::u16string& text) {
    return WideToFileName(text);
}

std::string Utf8Name(TEncodingCode code) {
    return Utf8(EncodingName(code));
}

// The name Python's codecs and iconv both know for the same bytes, where there is one.
std::optional<std::string> Charset(TEncodingCode code) {
    // Codes outside this list give None, so FindEncoding and encodings() skip or show no charset
    // for them.
    switch (code) {
    case ecAscii: return "ascii";
    case ecEuc: return "euc-jp";
    case ecShiftJis: return "shift_jis";
    case ecJis:
    case ecOldJis: // ESC $ @ is read by both as well
        return "iso-2022-jp";
    case ecUnicode: return "utf-16le";
    case ecUnicodeReversed: return "utf-16be";
    case ecUtf7: return "utf-7";
    case ecUtf8: return "utf-8";
    default: return std::nullopt;
    }
}

// Names compared without case, spaces, hyphens, underscores and brackets, so that "Shift JIS",
// "shift_jis" and "SHIFT-JIS" are one name.
std::string Folded(std::string_view name) {
    // Only ASCII capitals are lowered, and other bytes pass unchanged: "Shift_JIS" folds to
    // "shiftjis".
    std::string folded;
    for (const char c : name) {
        if (c == ' ' || c == '-' || c == '_' || c == '(' || c == ')')
            continue;
        folded += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return folded;
}

std::optional<TEncodingCode> FindEncoding(std::string_view name) {
    static constexpr struct {
        const char* Name;
        TEncodingCode Code;
    } Aliases[] = {
        {"usascii", ecAscii}, {"euc", ecEuc},         {"ujis", ecEuc},
        {"sjis", ecShiftJis}, {"oldjis", ecOldJis},   {"necjis", ecNecJis},
        {"utf16", ecUnicode}, {"utf16le", ecUnicode}, {"utf16be", ecUnicodeReversed},
        {"utf7", ecUtf7},     {"utf8", ecUtf8},
    };
    // Aliases are checked first, then each offered encoding's shown name and charset in
    // EncodingList order, and the first match wins; "EUC-JP" folds to "eucjp", which matches the
    // folded charset of ecEuc.
    const std::string key = Folded(name);
    for (const auto& alias : Aliases)
        if (key == alias.Name)
            return alias.Code;
    for (const TEncodingCode code : EncodingList) {
        const std::optional<std::string> charset = Charset(code);
        if (key == Folded(Utf8Name(code)) || (charset && key == Folded(*charset)))
            return code;
    }
    return std::nullopt;
}

// An encoding given as a code (any 32-bit integer, as trelvan-cli takes it) or a name.
TEncodingCode EncodingArgument(const py::handle& value) {
    if (py::isinstance<py::str>(value)) {
        const auto name = value.cast<std::string>();
        if (const auto code = FindEncoding(name))
            return *code;
        throw py::value_error("unknown encoding '" + name + "'");
    }
    // Python's bool is a subclass of int, so without this test True would be taken as code 1.
    if (py::isinstance<py::int_>(value) && !py::isinstance<py::bool_>(value)) {
        const auto code = value.cast<long long>();
        // Only the range is checked here: 2**31 raises ValueError, while -1 passes through as a
        // code.
        if (code >= INT32_MIN && code <= INT32_MAX)
            return static_cast<TEncodingCode>(code);
        throw py::value_error("unknown encoding '" + py::str(value).cast<std::string>() + "'");
    }
    throw py::type_error("an encoding is a name or a code, not " +
                         py::str(py::type::of(value).attr("__name__")).cast<std::string>());
}

std::optional<TEncodingCode> OptionalEncoding(const py::handle& value) {
    if (value.is_none())
        return std::nullopt;
    return EncodingArgument(value);
}

// str, bytes or os.PathLike, in the bytes the system uses.
std::u16string PathArgument(const py::handle& path) {
    // os.fsencode takes str, bytes or any os.PathLike and gives the file-system bytes, raising
    // TypeError for anything else.
    const py::bytes encoded = py::module_::import("os").attr("fsencode")(path);
    return FileNameToWide(std::string(encoded));
}

// The bytes of any object that offers them, held (and kept from resizing) while in use.
class TBytesArgument {
public:
    explicit TBytesArgument(const py::handle& value) {
        // The dedicated message sends text users to encode().
        if (py::isinstance<py::str>(value))
            throw py::type_error("bytes are needed, not str (encode() takes text)");
        // request() raises where the object offers no buffer; the buffer_info keeps the buffer
        // held until this object is destroyed.
        FBuffer = py::reinterpret_borrow<py::buffer>(value).request();
    }
    std::span<const std::uint8_t> Bytes() const {
        // The length in bytes is items times item size, so an array of 100 four-byte items gives
        // 400 bytes.
        return {static_cast<const std::uint8_t*>(FBuffer.ptr),
                static_cast<std::size_t>(FBuffer.size * FBuffer.itemsize)};
    }

private:
    py::buffer_info FBuffer;
};

TPyLoss LossOf(const TStreamConversionResult& result) {
    const TLossReport& loss = result.Loss;
    // Negative values stand for no code point and become None.
    const auto known = [](std::int32_t value) {
        return value >= 0 ? std::optional(value) : std::nullopt;
    };
    return {loss.Count,
            loss.Line,
            loss.Column,
            loss.Offset,
            std::string(loss.SourceBytes.begin(), loss.SourceBytes.end()),
            known(loss.CodePoint),
            known(loss.Became)};
}

TPyDetection Described(const TEncodingGuess& guess) {
    return {guess.Code, Utf8Name(guess.Code), Charset(guess.Code), guess.Decided, guess.Reason};
}

std::string LossMessage(const TPyLoss& loss) {
    return std::to_string(loss.Count) + (loss.Count == 1 ? " character" : " characters") +
           " would be lost";
}

TPyConversion ConvertOneFile(const std::u16string& source, std::optional<TEncodingCode> from,
                             const std::u16string& destination, TEncodingCode to, bool strict) {
    // Where no source is given, the file is guessed before converting, and that guess is what the
    // result reports.
    const TEncodingCode used = from ? *from : GuessFileEncoding(source).Code;
    TReplaceQuestion lossless;
    // In strict mode ConvertFile is asked to replace the destination only when nothing was lost;
    // any loss leaves Replaced false and raises LossError.
    if (strict)
        lossless = [](const TStreamConversionResult& result) { return result.Loss.Count == 0; };
    const TStreamConversionResult result = ConvertFile(source, used, destination, to, lossless);
    const TPyLoss loss = LossOf(result);
    if (!result.Replaced)
        throw TLossError(LossMessage(loss), loss);
    struct stat written {};
    // The size is read back from the written file rather than from the conversion result.
    if (::stat(WideToFileName(destination).c_str(), &written) != 0)
        written.st_size = 0; // replaced, then removed or renamed by someone else
    return {used, Utf8Name(used), static_cast<std::uint64_t>(written.st_size), loss, std::nullopt};
}

py::bytes ToBytes(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::u16string TextArgument(const py::handle& text) {
    if (!py::isinstance<py::str>(text))
        throw py::type_error("str is needed, not " +
                             py::str(py::type::of(text).attr("__name__")).cast<std::string>());
    // surrogatepass: lone surrogates are text here as in any UTF-16 file.
    const py::bytes units = py::reinterpret_steal<py::bytes>(
        PyUnicode_AsEncodedString(text.ptr(), "utf-16-le", "surrogatepass"));
    // A null result means Python has already set an error, which is raised as is.
    if (!units)
        throw py::error_already_set();
    const std::string raw(units);
    std::u16string result(raw.size() / 2, u'\0');
    for (std::size_t i = 0; i < result.size(); ++i)
        result[i] = static_cast<char16_t>(static_cast<std::uint8_t>(raw[2 * i]) |
                                          static_cast<std::uint8_t>(raw[2 * i + 1]) << 8);
    return result;
}

py::str ToText(const std::u16string& text) {
    // A null byte-order pointer makes Python read the units in native order, matching how the
    // char16_t values sit in memory.
    PyObject* result =
        PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(text.data()),
                              static_cast<Py_ssize_t>(text.size() * 2), "surrogatepass", nullptr);
    if (result == nullptr)
        throw py::error_already_set();
    return py::reinterpret_steal<py::str>(result);
}

// The encoders that carry a state from one character to the next (the 7-bit escapes,
// UTF-7's base-64 runs).
bool KeepsState(TEncodingCode code) {
    // These codes emit bytes that depend on earlier characters, so a piece's end may leave
    // something open.
    return code == ecJis || code == ecOldJis || code == ecNecJis || code == ecUtf7;
}

} // namespace

PYBIND11_MODULE(_trelvan, m) {
    m.doc() = "Detection and conversion of Japanese text encodings.";

    // LossError subclasses ValueError; the static object keeps the type alive for the translator
    // after module creation.
    static py::exception<TLossError> lossError(m, "LossError", PyExc_ValueError);
    // Exceptions not caught here propagate to the other registered translators.
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown)
                std::rethrow_exception(thrown);
        } catch (const TLossError& error) {
            const py::object type = lossError;
            const py::object instance = type(error.what());
            // The Loss is copied onto the instance, so callers read error.loss.
            instance.attr("loss") = py::cast(error.Loss);
            PyErr_SetObject(lossError.ptr(), instance.ptr());
        } catch (const EFileStreamError& error) {
            // OSError picks the subclass of the number (FileNotFoundError, ...).
            const py::object instance =
                error.Errno != 0
                    ? py::reinterpret_borrow<py::object>(PyExc_OSError)(error.Errno, error.what())
                    : py::reinterpret_borrow<py::object>(PyExc_OSError)(error.what());
            // Raising with the instance's own type keeps the errno-chosen subclass, e.g.
            // FileNotFoundError for ENOENT.
            PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(instance.ptr())), instance.ptr());
        }
    });

    py::class_<TPyLoss>(m, "Loss",
                        "What a conversion lost: count is 0 when nothing; the rest tells of the "
                        "first lost character")
        .def_readonly("count", &TPyLoss::Count)
        .def_readonly("line", &TPyLoss::Line, "in the source, from 1")
        .def_readonly("column", &TPyLoss::Column, "in characters, from 1")
        .def_readonly("offset", &TPyLoss::Offset, "of its first byte in the source")
        .def_property_readonly("source_bytes",
                               [](const TPyLoss& loss) { return py::bytes(loss.SourceBytes); })
        .def_readonly("code_point", &TPyLoss::CodePoint, "as the source read it, or None")
        .def_readonly("became", &TPyLoss::Became, "what the destination was given, or None")
        .def("__bool__", [](const TPyLoss& loss) { return loss.Count > 0; })
        .def("__repr__", [](const TPyLoss& loss) {
            std::string text = "trelvan.Loss(count=" + std::to_string(loss.Count);
            // Line and column are shown only when something was lost, since they mean nothing
            // otherwise.
            if (loss.Count > 0)
                text += ", line=" + std::to_string(loss.Line) +
                        ", column=" + std::to_string(loss.Column);
            return text + ")";
        });

    py::class_<TPyDetection>(m, "Detection")
        .def_readonly("code", &TPyDetection::Code)
        .def_readonly("name", &TPyDetection::Name)
        .def_readonly("charset", &TPyDetection::Charset, "Python and iconv name, or None")
        .def_readonly("decided", &TPyDetection::Decided, "False where the rules fell back")
        .def_readonly("reason", &TPyDetection::Reason)
        .def("__repr__", [](const TPyDetection& d) {
            return "trelvan.Detection(code=" + std::to_string(d.Code) + ", name='" + d.Name +
                   "', decided=" + (d.Decided ? "True" : "False") + ")";
        });

    py::class_<TPyConversion>(m, "Conversion")
        .def_readonly("source", &TPyConversion::Source, "the encoding read")
        .def_readonly("source_name", &TPyConversion::SourceName)
        .def_readonly("size", &TPyConversion::Size, "bytes written")
        .def_readonly("loss", &TPyConversion::Loss)
        .def_readonly("data", &TPyConversion::Data, "the bytes, for convert(); None for files")
        .def("__repr__", [](const TPyConversion& c) {
            return "trelvan.Conversion(source='" + c.SourceName +
                   "', size=" + std::to_string(c.Size) + ", lost=" + std::to_string(c.Loss.Count) +
                   ")";
        });

    m.def(
        "encodings",
        [] {
            py::list result;
            // EncodingList and EncodingExtensions are parallel, so one index gives an encoding and
            // its extension.
            for (std::size_t i = 0; i < EncodingList.size(); ++i)
                result.append(py::make_tuple(EncodingList[i], Utf8Name(EncodingList[i]),
                                             Utf8(EncodingExtensions[i]),
                                             Charset(EncodingList[i])));
            return result;
        },
        "(code, name, extension, charset) of each encoding offered");

    m.def(
        "lookup", [](const py::handle& encoding) { return EncodingArgument(encoding); },
        py::arg("encoding"), "The code of an encoding given by name or code.");

    m.def(
        "encoding_name",
        [](const py::handle& encoding) { return Utf8Name(EncodingArgument(encoding)); },
        py::arg("encoding"), "The name the programs show for an encoding.");

    m.def(
        "detect",
        [](const py::handle& data) {
            // The buffer is requested while the lock is held, and only the byte work runs without
            // it.
            const TBytesArgument bytes(data);
            py::gil_scoped_release unlocked;
            return Described(GuessBytesEncoding(bytes.Bytes()));
        },
        py::arg("data"));

    m.def(
        "detect_file",
        [](const py::handle& path) {
            // The path goes through os.fsencode, which needs the interpreter, so it is converted
            // before the lock is released.
            const std::u16string name = PathArgument(path);
            py::gil_scoped_release unlocked;
            return Described(GuessFileEncoding(name));
        },
        py::arg("path"));

    m.def(
        "convert",
        [](const py::handle& data, const py::handle& to, const py::handle& source) {
            const TBytesArgument bytes(data);
            const TEncodingCode target = EncodingArgument(to);
            std::optional<TEncodingCode> from = OptionalEncoding(source);
            TJISCBytes out;
            TPyLoss loss;
            {
                py::gil_scoped_release unlocked;
                // Guessing and converting run without the lock and touch only C++ data; Python
                // objects are made after the block.
                if (!from)
                    from = GuessBytesEncoding(bytes.Bytes()).Code;
                loss = LossOf(ConvertBytes(bytes.Bytes(), *from, target, out));
            }
            // size is the length of the converted bytes, and data holds a copy of them.
            return TPyConversion{*from, Utf8Name(*from), out.size(), loss, ToBytes(out)};
        },
        py::arg("data"), py::arg("to"), py::arg("source") = py::none());

    m.def(
        "convert_file",
        [](const py::handle& source, const py::handle& destination, const py::handle& to,
           const py::handle& from, bool strict) {
            const std::u16string input = PathArgument(source);
            const std::u16string output = PathArgument(destination);
            const TEncodingCode target = EncodingArgument(to);
            // Every Python argument is converted before release; an exception thrown without the
            // lock is translated once it reaches pybind11.
            const std::optional<TEncodingCode> given = OptionalEncoding(from);
            py::gil_scoped_release unlocked;
            return ConvertOneFile(input, given, output, target, strict);
        },
        py::arg("src"), py::arg("dst"), py::arg("to"), py::arg("source") = py::none(),
        py::arg("strict") = false);

    m.def(
        "decode",
        [](const py::handle& data, const py::handle& encoding) {
            const TBytesArgument bytes(data);
            const TEncodingCode code = EncodingArgument(encoding);
            std::u16string text;
            {
                py::gil_scoped_release unlocked;
                text = ConvertFileBytesToUnicode(bytes.Bytes(), code);
            }
            // Building the str needs the interpreter, so it happens after the lock is regained.
            return ToText(text);
        },
        py::arg("data"), py::arg("encoding"));

    m.def(
        "encode",
        [](const py::handle& text, const py::handle& encoding, bool final) {
            std::u16string units = TextArgument(text);
            const TEncodingCode code = EncodingArgument(encoding);
            std::vector<std::uint8_t> bytes;
            {
                py::gil_scoped_release unlocked;
                // A piece that more text will follow ends in the state the next piece starts
                // in: one more plain letter makes the encoder close what is open.
                const bool close = !final && KeepsState(code);
                if (close)
                    units += u'a';
                bytes = ConvertUnicodeToBytes(units, code);
                if (close)
                    bytes.pop_back();
            }
            return ToBytes(bytes);
        },
        py::arg("text"), py::arg("encoding"), py::arg("final") = true);
}
