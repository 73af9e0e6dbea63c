#include "FileConversion.h"

#include "CodeMaps.h"
#include "Converter.h"
#include "FileStreamW.h"
#include "ReplaceFile.h"

#include <algorithm>
#include <vector>

namespace {

// Text travels to and from the codecs as UTF-16 units, low byte first, without a mark.
TJISCBytes TextToBytes(std::u16string_view text) {
    TJISCBytes bytes(text.size() * 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(text[i]);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
    }
    return bytes;
}

std::u16string BytesToText(std::span<const std::uint8_t> bytes) {
    std::u16string text(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return text;
}

bool StartsWithBom(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
}

// From the position to the end: at least the size the file reports, and whatever it holds
// beyond that (files of /proc report 0).
TJISCBytes ReadRest(TFileStreamW& stream) {
    const std::int64_t reported = std::max<std::int64_t>(stream.Size() - stream.Position(), 0);
    TJISCBytes bytes(static_cast<std::size_t>(reported));
    stream.ReadBuffer(bytes.data(), reported);
    std::uint8_t more[1 << 16];
    while (const std::int64_t n = stream.ReadUpTo(more, sizeof more))
        bytes.insert(bytes.end(), more, more + n);
    return bytes;
}

} // namespace

TJISCBytes BytesToJisCodes(std::span<const std::uint8_t> bytes, TEncodingCode encoding) {
    TJISCBytes codes;
    DecodeBytes(bytes, encoding, codes);
    return codes;
}

TJISCBytes JisCodesToBytes(std::span<const std::uint8_t> codes, TEncodingCode encoding) {
    TJISCBytes bytes;
    EncodeCodes(codes, encoding, bytes);
    return bytes;
}

std::u16string ConvertBytesToUnicode(std::span<const std::uint8_t> bytes, TEncodingCode encoding) {
    if (!IsWindowsEncoding(encoding))
        return BytesToText(JisCodesToBytes(BytesToJisCodes(bytes, encoding), ecUnicode));
    TJISCBytes codes;
    TJISCBytes units;
    DecodeBytes(bytes, encoding, codes);
    EncodeCodes(codes, ecUnicode, units, &CodeMapsFor(encoding, ecUnicode));
    return BytesToText(units);
}

TJISCBytes ConvertUnicodeToBytes(std::u16string_view text, TEncodingCode encoding) {
    if (!IsWindowsEncoding(encoding))
        return JisCodesToBytes(BytesToJisCodes(TextToBytes(text), ecUnicode), encoding);
    TJISCBytes codes;
    TJISCBytes bytes;
    DecodeBytes(TextToBytes(text), ecUnicode, codes, &CodeMapsFor(ecUnicode, encoding));
    EncodeCodes(codes, encoding, bytes);
    return bytes;
}

std::u16string ConvertFileBytesToUnicode(std::span<const std::uint8_t> bytes,
                                         TEncodingCode encoding) {
    // Only a UTF-16 little-endian reading skips the mark; every other decoder sees it.
    if (encoding == ecUnicode && StartsWithBom(bytes))
        bytes = bytes.subspan(2);
    return ConvertBytesToUnicode(bytes, encoding);
}

bool ReadUnicodeBom(TFileStreamW& stream) {
    std::uint8_t mark[2];
    return stream.Read(mark, 2) == 2 && StartsWithBom(mark);
}

std::u16string ConvertFileToUnicode(const std::u16string& fileName, TEncodingCode encoding) {
    TFileStreamW stream(fileName, 0);
    const TJISCBytes bytes = ReadRest(stream);
    return ConvertFileBytesToUnicode(bytes, encoding);
}

std::u16string ReadUnicodeFile(const std::u16string& fileName) {
    TFileStreamW stream(fileName, 0);
    if (!ReadUnicodeBom(stream))
        stream.SetPosition(0);
    // A trailing odd byte is not part of the text.
    return BytesToText(ReadRest(stream));
}

void ConvertUnicodeToFile(const std::u16string& fileName, std::u16string_view text,
                          TEncodingCode encoding) {
    // The whole text is converted before the destination is touched, and the new content
    // replaces the old only once it is completely on disk.
    ReplaceFileContent(fileName, ConvertUnicodeToBytes(text, encoding));
}

void ConvertUnicodeToStream(std::u16string_view text, TEncodingCode encoding,
                            TFileStreamW& stream) {
    const TJISCBytes bytes = ConvertUnicodeToBytes(text, encoding);
    stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}
