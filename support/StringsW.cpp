/*
 * Keeps a list of UTF-16 strings, each with a 32-bit value, in two parallel vectors whose size is
 * the capacity. The first Count slots hold items, and FSpare counts the free slots after them.
 * AddItem and InsertItem call Grow before taking a spare slot, while DeleteItem and Clear give
 * slots back and call ItemRemoving first. Text goes to and from a stream as UTF-8 through the
 * Utf8Text converters, one item per line.
 */
#include "StringsW.h"

#include "FileStreamW.h"
#include "Utf8Text.h"

#include <algorithm>
#include <string>
#include <utility>

// Virtual calls made here reach this class's own SetCapacity and ItemRemoving, not an override;
// Clear then leaves 4 slots, all spare, so Count is 0.
TStringsW::TStringsW() {
    SetCapacity(0);
    FSpare = 0;
    Clear();
}

// FSpare is left alone, so Grow and Clear set it together with the new capacity to keep Count =
// Capacity - FSpare right.
void TStringsW::SetCapacity(int NewCapacity) {
    const auto n = static_cast<std::size_t>(std::max(NewCapacity, 0));
    FItems.resize(n);
    FData.resize(n);
    // Memory is handed back only when the new size is below what the vectors have reserved.
    if (n < FItems.capacity()) {
        FItems.shrink_to_fit();
        FData.shrink_to_fit();
    }
}

std::u16string TStringsW::GetItem(int Index) const {
    return IsItemIndex(Index) ? FItems[static_cast<std::size_t>(Index)] : std::u16string();
}

std::uint32_t TStringsW::GetItemData(int Index) const {
    return IsItemIndex(Index) ? FData[static_cast<std::size_t>(Index)] : 0;
}

void TStringsW::SetItem(int Index, const std::u16string& Text) {
    if (IsItemIndex(Index))
        FItems[static_cast<std::size_t>(Index)] = Text;
}

void TStringsW::SetItemData(int Index, std::uint32_t Value) {
    if (IsItemIndex(Index))
        FData[static_cast<std::size_t>(Index)] = Value;
}

// "a\r\nb" gives "a" and "b": the empty stretch between CR and LF fails p > start, so blank lines
// never become items, and text after the last break is added too.
void TStringsW::AddText(const std::u16string& Text) {
    std::size_t start = 0;
    for (std::size_t p = 0; p < Text.size(); ++p) {
        if (Text[p] != u'\n' && Text[p] != u'\r')
            continue;
        if (p > start)
            AddItem(Text.substr(start, p - start), 0);
        start = p + 1;
    }
    if (start < Text.size())
        AddItem(Text.substr(start), 0);
}

void TStringsW::ItemRemoving(int) {}

void TStringsW::InsertItem(int Index, const std::u16string& Text, std::uint32_t Value) {
    const int count = Count();
    // Past the end there is no slot that would stay visible.
    if (static_cast<std::uint32_t>(Index) > static_cast<std::uint32_t>(count))
        return;
    // Takes a spare slot, then moves items one place up from the end down to Index; with count 2
    // and Index 0, item 1 goes to slot 2 and item 0 to slot 1.
    Grow();
    --FSpare;
    for (int i = count; i > Index; --i) {
        FItems[static_cast<std::size_t>(i)] = std::move(FItems[static_cast<std::size_t>(i - 1)]);
        FData[static_cast<std::size_t>(i)] = FData[static_cast<std::size_t>(i - 1)];
    }
    FItems[static_cast<std::size_t>(Index)] = Text;
    FData[static_cast<std::size_t>(Index)] = Value;
}

void TStringsW::DeleteItem(int Index) {
    if (!IsItemIndex(Index))
        return;
    // Called before the shift, so an override still sees the leaving item at Index.
    ItemRemoving(Index);
    const int last = Count() - 1;
    for (int i = Index; i < last; ++i) {
        FItems[static_cast<std::size_t>(i)] = std::move(FItems[static_cast<std::size_t>(i + 1)]);
        FData[static_cast<std::size_t>(i)] = FData[static_cast<std::size_t>(i + 1)];
    }
    // The vacated last slot becomes spare; clearing it lets its string's memory go.
    FItems[static_cast<std::size_t>(last)].clear();
    ++FSpare;
}

std::u16string TStringsW::GetAllText() const {
    std::size_t length = 0;
    // One extra unit per item for its line feed, so the reserve covers the whole result.
    for (int i = 0; i < Count(); ++i)
        length += FItems[static_cast<std::size_t>(i)].size() + 1;
    std::u16string text;
    text.reserve(length);
    for (int i = 0; i < Count(); ++i) {
        text += FItems[static_cast<std::size_t>(i)];
        text += u'\n';
    }
    return text;
}

void TStringsW::WriteToStream(TFileStreamW& Stream) const {
    // Lone surrogates are written as U+FFFD.
    const std::string bytes = EncodeUtf8(GetAllText(), TLoneSurrogate::Replacement);
    Stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

void TStringsW::ReadFromStream(TFileStreamW& Stream) {
    const std::int64_t size = Stream.Size();
    const std::int64_t position = Stream.Position();
    // A stream that cannot report its size or position adds nothing.
    if (size < 0 || position < 0)
        return;
    // Clamped at zero, so a position past the reported size reads only what ReadUpTo still finds.
    std::string bytes(static_cast<std::size_t>(std::max<std::int64_t>(size - position, 0)), '\0');
    Stream.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    // On to the end: a file may hold more than it reports.
    char more[1 << 16];
    while (const std::int64_t n = Stream.ReadUpTo(more, sizeof more))
        bytes.append(more, static_cast<std::size_t>(n));
    // Bytes that are not well-formed UTF-8 become U+FFFD.
    if (!bytes.empty())
        AddText(DecodeUtf8(bytes, TInvalidUtf8::Replacement));
}

void TStringsW::Clear() {
    for (int i = 0; i < Count(); ++i)
        ItemRemoving(i);
    // The old strings would stay invisible in the free slots; let their memory go.
    for (auto& item : FItems)
        item = std::u16string();
    // Both set together: 4 slots, all spare, so Count is 0.
    FSpare = FInitialCapacity;
    SetCapacity(FInitialCapacity);
}

// Grow comes first so that slot Count exists; decrementing FSpare last is what makes the new item
// count.
void TStringsW::AddItem(const std::u16string& Text, std::uint32_t Value) {
    Grow();
    FItems[static_cast<std::size_t>(Count())] = Text;
    FData[static_cast<std::size_t>(Count())] = Value;
    --FSpare;
}

// Acts only when no slot is spare: capacity 4 becomes 12 with 8 spare, and 12 becomes 36 with 24
// spare, while Count stays the same.
void TStringsW::Grow() {
    if (FSpare != 0)
        return;
    FSpare = Capacity() * (FGrowthFactor - 1);
    SetCapacity(Capacity() * FGrowthFactor);
}
