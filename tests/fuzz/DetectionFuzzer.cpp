// Detection over arbitrary bytes: always one of its nine answers, the same from memory as
// from a file; the guess the programs show, second opinions included, from the same rules.

#include "Detection.h"
#include "EncodingGuess.h"
#include "FileStreamW.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    const TEncodingCode answer = DetectBytesEncoding(input);
    FUZZ_CHECK(IsDetectionAnswer(answer));

    static TMemoryFile file;
    file.Fill(input);
    FUZZ_CHECK(DetectFileEncoding(file.Name()) == answer);

    // The second opinions over the same bytes (files give the same guess: EncodingGuessTest).
    FUZZ_CHECK(GuessBytesEncoding(input).RulesCode == answer);

    // The passes on their own read from the stream's position and stay within their answers.
    TFileStreamW stream(file.Name(), fmOpenRead);
    const TEncodingCode utf16 = DetectUtf16(stream);
    FUZZ_CHECK(utf16 == ecUnknown || utf16 == ecUnicode || utf16 == ecUnicodeReversed);
    if (utf16 != ecUnknown)
        FUZZ_CHECK(answer == utf16);
    stream.SetPosition(0);
    if (utf16 == ecUnknown && IsUtf8Text(stream))
        FUZZ_CHECK(answer == ecUtf8);
    stream.SetPosition(0);
    FUZZ_CHECK(DetectStreamEncoding(stream) == answer);
    return 0;
}
