#include "Conversion.h"

#include "EncodingGuess.h"
#include "FileStreamW.h"
#include "ReplaceFile.h"
#include "StreamConversion.h"
#include "Terminal.h"
#include "Utils.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class TStandardInputSource : public TByteSource {
public:
    std::size_t Read(std::uint8_t* buffer, std::size_t count) override {
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, buffer, count);
            if (n >= 0)
                return static_cast<std::size_t>(n);
            if (errno != EINTR)
                throw std::runtime_error(std::string("cannot read standard input: ") +
                                         std::strerror(errno));
        }
    }
};

class TStandardOutputSink : public TByteSink {
public:
    void Write(const std::uint8_t* bytes, std::size_t count) override {
        WriteStandardOutput(std::span(bytes, count));
    }
};

TStreamConversionResult ConvertInto(TByteSource& source, TEncodingCode from,
                                    std::string_view output, TEncodingCode to) {
    if (output == "-") {
        TStandardOutputSink sink;
        return ConvertStream(source, from, sink, to);
    }
    TReplacementFile file(FileNameToWide(output));
    TReplacementSink sink(file);
    const TStreamConversionResult result = ConvertStream(source, from, sink, to);
    file.Commit();
    return result;
}

} // namespace

TConversionResult ConvertWithCount(std::string_view input, std::optional<TEncodingCode> from,
                                   std::string_view output, TEncodingCode to) {
    TConversionResult result;
    TStreamConversionResult counted;
    if (input == "-") {
        if (from) {
            TStandardInputSource source;
            result.Source = *from;
            counted = ConvertInto(source, *from, output, to);
        } else {
            const std::vector<std::uint8_t> bytes = ReadStandardInput();
            result.Source = GuessBytesEncoding(bytes).Code;
            TSpanSource source(bytes);
            counted = ConvertInto(source, result.Source, output, to);
        }
    } else {
        const std::u16string name = FileNameToWide(input);
        result.Source = from ? *from : GuessFileEncoding(name).Code;
        if (output == "-") {
            TFileStreamW stream(name, 0);
            TFileStreamSource source(stream);
            TStandardOutputSink sink;
            counted = ConvertStream(source, result.Source, sink, to);
        } else {
            counted = ConvertFile(name, result.Source, FileNameToWide(output), to);
        }
    }
    result.UnmappedCharacters = counted.UnmappedCharacters;
    return result;
}
