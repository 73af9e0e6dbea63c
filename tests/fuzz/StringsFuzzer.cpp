// TStringsW::AddText and ReadFromStream over arbitrary text and bytes: lines never empty and
// never holding a line end, nothing but line ends lost, and a written list reads back whole.

#include "FileStreamW.h"
#include "FuzzInput.h"
#include "StringsW.h"
#include "Utf8Text.h"

#include <string_view>

namespace {

std::u16string WithoutLineEnds(std::u16string_view text) {
    std::u16string kept;
    for (const char16_t c : text)
        if (c != u'\n' && c != u'\r')
            kept += c;
    return kept;
}

// The items from index first on hold exactly the lines of text.
void CheckLines(const TStringsW& list, int first, std::u16string_view text) {
    FUZZ_CHECK(list.Count() >= first && list.Count() <= list.Capacity());
    std::u16string joined;
    for (int i = first; i < list.Count(); ++i) {
        const std::u16string item = list.GetItem(i);
        FUZZ_CHECK(!item.empty());
        FUZZ_CHECK(item.find_first_of(u"\r\n") == std::u16string::npos);
        FUZZ_CHECK(list.GetItemData(i) == 0);
        joined += item;
    }
    FUZZ_CHECK(joined == WithoutLineEnds(text));
}

std::vector<std::u16string> Items(const TStringsW& list) {
    std::vector<std::u16string> items;
    for (int i = 0; i < list.Count(); ++i)
        items.push_back(list.GetItem(i));
    return items;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> input(data, size);
    // Lists are never cleared first: start some of them with items already there.
    const int already = input.empty() ? 0 : input[0] % 8;
    const std::int64_t start = input.size() < 2 ? 0 : input[1] % 4;
    input = input.subspan(std::min<std::size_t>(input.size(), 2));

    TStringsW list;
    for (int i = 0; i < already; ++i)
        list.AddItem(u"x", 7);
    const std::u16string units = UnitsOf(input);
    list.AddText(units);
    for (int i = 0; i < already; ++i)
        FUZZ_CHECK(list.GetItem(i) == u"x" && list.GetItemData(i) == 7);
    CheckLines(list, already, units);

    static TMemoryFile file, copy;
    file.Fill(input);
    TStringsW read;
    {
        TFileStreamW stream(file.Name(), fmOpenRead);
        stream.SetPosition(start);
        read.ReadFromStream(stream);
    }
    const std::string_view rest(reinterpret_cast<const char*>(input.data()) +
                                    std::min<std::size_t>(start, input.size()),
                                input.size() - std::min<std::size_t>(start, input.size()));
    CheckLines(read, 0, DecodeUtf8(rest, TInvalidUtf8::Replacement));

    // What a list writes, a list reads back item for item.
    copy.Fill({});
    {
        TFileStreamW stream(copy.Name(), fmOpenReadWrite);
        read.WriteToStream(stream);
        stream.SetPosition(0);
        TStringsW again;
        again.ReadFromStream(stream);
        FUZZ_CHECK(Items(again) == Items(read));
    }
    return 0;
}
