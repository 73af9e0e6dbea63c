#include "Conversion.h"

#include "Detection.h"
#include "FileConversion.h"
#include "Terminal.h"
#include "Utils.h"

#include <string>
#include <vector>

TEncodingCode ConvertOne(std::string_view input, std::optional<TEncodingCode> from,
                         std::string_view output, TEncodingCode to) {
    std::u16string text;
    TEncodingCode source;
    if (input == "-") {
        const std::vector<std::uint8_t> bytes = ReadStandardInput();
        source = from ? *from : DetectBytesEncoding(bytes);
        text = ConvertFileBytesToUnicode(bytes, source);
    } else {
        const std::u16string name = FileNameToWide(input);
        source = from ? *from : DetectFileEncoding(name);
        text = ConvertFileToUnicode(name, source);
    }
    if (output == "-")
        WriteStandardOutput(ConvertUnicodeToBytes(text, to));
    else
        ConvertUnicodeToFile(FileNameToWide(output), text, to);
    return source;
}
