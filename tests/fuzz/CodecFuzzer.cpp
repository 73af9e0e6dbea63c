// Arbitrary bytes decoded with one code, the codes encoded with another: whole codes out,
// whole input consumed, and the text of any code stream stable through a second pass.

#include "Converter.h"
#include "FileConversion.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> input(data, size);
    const TEncodingCode from = TakeCode(input);
    const TEncodingCode to = TakeCode(input);

    TMemoryStream source(TJISCBytes(input.begin(), input.end()));
    const auto codes = DecodeToJisCodes(source, from);
    FUZZ_CHECK(source.Position() == source.Size());
    FUZZ_CHECK(codes->Size() % 2 == 0);
    FUZZ_CHECK(codes->Position() == codes->Size());
    FUZZ_CHECK(codes->Bytes() == BytesToJisCodes(input, from));

    codes->SetPosition(0);
    TMemoryStream target;
    EncodeJisCodes(*codes, target, to);
    FUZZ_CHECK(codes->Position() == codes->Size());
    FUZZ_CHECK(target.Position() == target.Size());
    FUZZ_CHECK(target.Bytes() == JisCodesToBytes(codes->Bytes(), to));
    if (to == ecUnicode || to == ecUnicodeReversed)
        FUZZ_CHECK(target.Size() == codes->Size());

    // A target that already holds bytes is overwritten from its position on.
    TMemoryStream middle(TJISCBytes(input.begin(), input.end()));
    middle.SetPosition(middle.Size() / 2);
    codes->SetPosition(0);
    EncodeJisCodes(*codes, middle, to);
    TJISCBytes expected(input.begin(), input.begin() + input.size() / 2);
    expected.insert(expected.end(), target.Bytes().begin(), target.Bytes().end());
    if (expected.size() < input.size())
        expected.insert(expected.end(), input.begin() + expected.size(), input.end());
    FUZZ_CHECK(middle.Bytes() == expected);
    FUZZ_CHECK(middle.Position() ==
               static_cast<std::int64_t>(input.size() / 2 + target.Bytes().size()));

    // Encoders also meet streams no decoder made, odd lengths included.
    const TJISCBytes raw = JisCodesToBytes(input, to);
    // An odd last byte is a code of its own.
    if (to == ecUnicode)
        FUZZ_CHECK(raw.size() == (input.size() + 1) / 2 * 2);

    // The text of a code stream, read back through the pivot, is the same text, but that the
    // U+FFFD of a code without a meaning has no code either and comes back as the black square.
    for (const TJISCBytes* stream : {static_cast<const TJISCBytes*>(&codes->Bytes()), &raw}) {
        const std::span<const std::uint8_t> whole =
            std::span(*stream).first(stream->size() / 2 * 2);
        const TJISCBytes text = JisCodesToBytes(whole, ecUnicode);
        const TJISCBytes again = BytesToJisCodes(text, ecUnicode);
        FUZZ_CHECK(again.size() == text.size());
        TJISCBytes expected = text;
        for (std::size_t i = 0; i + 1 < expected.size(); i += 2)
            if (expected[i] == 0xFD && expected[i + 1] == 0xFF) {
                expected[i] = 0xA0;
                expected[i + 1] = 0x25;
            }
        FUZZ_CHECK(JisCodesToBytes(again, ecUnicode) == expected);
    }
    return 0;
}
