/*
 * Tests TStringsW, a list of UTF-16 strings each paired with a 32-bit value: capacity growth,
 * indexes out of range, insertion, removal notifications through the overridable ItemRemoving,
 * splitting text into lines, and reading and writing UTF-8 through TFileStreamW. Items copies the
 * strings out in index order, and Fill appends strings with values 1, 2, 3 and so on, so a test
 * can tell from the value which item it sees.
 */
#include "StringsW.h"

#include "FileStreamW.h"
#include "TempDir.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<std::u16string> Items(const TStringsW& list) {
    std::vector<std::u16string> items;
    for (int i = 0; i < list.Count(); ++i)
        items.push_back(list.GetItem(i));
    return items;
}

void Fill(TStringsW& list, std::initializer_list<const char16_t*> items) {
    std::uint32_t value = 1;
    for (const auto* item : items)
        list.AddItem(item, value++);
}

// Records the notifications it receives.
class TRecordingList : public TStringsW {
public:
    explicit TRecordingList(std::vector<std::u16string>& log) : FLog(log) {}
    // The item is still in the list when notified, so GetItem(Index) can read it.
    void ItemRemoving(int Index) override { FLog.push_back(GetItem(Index)); }

private:
    // A reference, so the log must outlive the list, as the tests that declare it outside the
    // list's scope do.
    std::vector<std::u16string>& FLog;
};

TEST(StringsW, GrowsByThreeAndClearGoesBackToFour) {
    TStringsW list;
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 4);
    // Capacity triples each time it runs out: the 5th item takes 4 to 12, the 13th takes it to 36
    // and the 37th to 108.
    const struct { int adds, capacity; } steps[] = {{4, 4}, {5, 12}, {12, 12}, {13, 36}, {37, 108}};
    int added = 0;
    for (const auto& step : steps) {
        for (; added < step.adds; ++added)
            list.AddItem(std::u16string(1, static_cast<char16_t>(u'a' + added % 26)),
                         static_cast<std::uint32_t>(added));
        EXPECT_EQ(list.Count(), step.adds);
        EXPECT_EQ(list.Capacity(), step.capacity) << "after " << step.adds << " items";
    }
    // Item 36 is u'a' + 36 % 26, that is u'a' + 10, or 'k'.
    EXPECT_EQ(list.GetItem(36), u"k");
    EXPECT_EQ(list.GetItemData(36), 36u);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 4);
    EXPECT_EQ(list.GetItem(0), u"") << "old strings in free slots are never visible";
}

TEST(StringsW, IndexesNotBelowCountReadEmptyAndChangeNothing) {
    TStringsW list;
    Fill(list, {u"a", u"b", u"c"});
    // Both indexes at or past the count and negative ones, down to the lowest int, which is
    // written as -2147483647 - 1 because 2147483648 does not fit in an int.
    for (const int index : {3, 4, -1, -2147483647 - 1}) {
        EXPECT_EQ(list.GetItem(index), u"") << index;
        EXPECT_EQ(list.GetItemData(index), 0u);
        list.SetItem(index, u"x");
        list.SetItemData(index, 99);
        list.DeleteItem(index);
    }
    EXPECT_EQ(Items(list), (std::vector<std::u16string>{u"a", u"b", u"c"}));
    list.SetItem(1, u"B");
    list.SetItemData(1, 7);
    EXPECT_EQ(list.GetItem(1), u"B");
    EXPECT_EQ(list.GetItemData(1), 7u);
}

TEST(StringsW, InsertItemShiftsTheFollowingItemsUp) {
    const struct {
        int count, index;
        std::vector<std::u16string> expected;
    } cases[] = {
        {2, 0, {u"x", u"a", u"b"}},
        {2, 1, {u"a", u"x", u"b"}},
        {2, 2, {u"a", u"b", u"x"}},
        {4, 0, {u"x", u"a", u"b", u"c", u"d"}}, // the list grows on the way
        {2, 3, {u"a", u"b"}},                   // beyond count: nothing
        {2, -1, {u"a", u"b"}},
    };
    for (const auto& c : cases) {
        TStringsW list;
        const char16_t* names[] = {u"a", u"b", u"c", u"d"};
        for (int i = 0; i < c.count; ++i)
            list.AddItem(names[i], static_cast<std::uint32_t>(i + 1));
        list.InsertItem(c.index, u"x", 42);
        EXPECT_EQ(Items(list), c.expected) << c.count << " items, at " << c.index;
        if (c.index >= 0 && c.index <= c.count) {
            EXPECT_EQ(list.GetItemData(c.index), 42u);
            // The last item is x when it was appended there, and otherwise the old last item,
            // whose Fill value equals the count, so 2 for the list a, b.
            EXPECT_EQ(list.GetItemData(c.count), c.index == c.count ? 42u : std::uint32_t(c.count));
        }
    }
}

TEST(StringsW, DeleteItemAndClearNotifyBeforeTheItemLeaves) {
    std::vector<std::u16string> log;
    {
        TRecordingList list(log);
        Fill(list, {u"a", u"b", u"c"});
        list.DeleteItem(0);
        EXPECT_EQ(log, std::vector<std::u16string>{u"a"});
        EXPECT_EQ(Items(list), (std::vector<std::u16string>{u"b", u"c"}));
        EXPECT_EQ(list.GetItemData(0), 2u);
        EXPECT_EQ(list.GetItemData(1), 3u);
        list.DeleteItem(2);
        EXPECT_EQ(log.size(), 1u) << "nothing at an index not below count";

        Fill(list, {u"d"});
        log.clear();
        list.Clear();
        // Clear notifies once per item, in index order.
        EXPECT_EQ(log, (std::vector<std::u16string>{u"b", u"c", u"d"})) << "in index order";
        // Item e is still in the list when the list is destroyed, and yet no notification comes.
        Fill(list, {u"e"});
        log.clear();
    }
    EXPECT_TRUE(log.empty()) << "destroying the list does not notify";
}

TEST(StringsW, AddTextAppendsTheNonEmptyLines) {
    const struct {
        std::u16string text;
        std::vector<std::u16string> added;
    } cases[] = {
        {u"one\r\ntwo\n\nthree", {u"one", u"two", u"three"}},
        {u"abc", {u"abc"}},
        {u"", {}},
        {u"\r\n\n\r", {}},
        {u"a\rb\n", {u"a", u"b"}},
        {u"\n lead and trail \n", {u" lead and trail "}},
    };
    for (const auto& c : cases) {
        TStringsW list;
        Fill(list, {u"kept"});
        list.AddText(c.text);
        std::vector<std::u16string> expected{u"kept"};
        expected.insert(expected.end(), c.added.begin(), c.added.end());
        EXPECT_EQ(Items(list), expected);
        // Added lines carry the value 0, so the last item's value is 0 when anything was added and
        // otherwise kept's 1.
        EXPECT_EQ(list.GetItemData(list.Count() - 1), c.added.empty() ? 1u : 0u);
    }
}

TEST(StringsW, GetAllTextEndsEveryItemWithALineFeed) {
    TStringsW list;
    EXPECT_EQ(list.GetAllText(), u"");
    Fill(list, {u"a", u"", u"b"});
    // Every item ends with a line feed, the empty one and the last one included.
    EXPECT_EQ(list.GetAllText(), u"a\n\nb\n");
}

TEST(StringsW, StreamsCarryTheItemsAsUtf8) {
    TTempDir dir;
    const auto name = Wide(dir / "list.txt");
    TStringsW list;
    Fill(list, {u"\u65E5\u672C", u"", u"x\U0001F600"});
    {
        TFileStreamW stream(name, fmCreate);
        // WriteToStream writes at the stream's current position, after the 4 bytes already there.
        stream.WriteBuffer("head", 4);
        list.WriteToStream(stream);
    }
    // The expected bytes are the head followed by each item's UTF-8 encoding and a line feed.
    EXPECT_EQ(ReadBytes(dir / "list.txt"),
              (Bytes{'h', 'e', 'a', 'd', 0xE6, 0x97, 0xA5, 0xE6, 0x9C, 0xAC, '\n', '\n', 'x', 0xF0,
                     0x9F, 0x98, 0x80, '\n'}));

    TStringsW back;
    TFileStreamW stream(name, 0);
    stream.SetPosition(4);
    back.ReadFromStream(stream);
    // Reading drops the empty line, so the list read back holds two items where three were
    // written.
    EXPECT_EQ(Items(back), (std::vector<std::u16string>{u"\u65E5\u672C", u"x\U0001F600"}))
        << "everything but the empty item";
    EXPECT_EQ(stream.Position(), stream.Size());
    // A second read at the end of the stream adds nothing.
    back.ReadFromStream(stream); // nothing left to read
    EXPECT_EQ(back.Count(), 2);

    TStringsW empty;
    {
        TFileStreamW out(Wide(dir / "empty.txt"), fmCreate);
        empty.WriteToStream(out);
    }
    EXPECT_EQ(ReadBytes(dir / "empty.txt"), Bytes{});
}

TEST(StringsW, ReadFromStreamKeepsAByteOrderMarkAndReplacesInvalidBytes) {
    TTempDir dir;
    WriteBytes(dir / "in.txt", {0xEF, 0xBB, 0xBF, 'a', '\n', 'b', 0xFF, 'c'});
    TStringsW list;
    TFileStreamW stream(Wide(dir / "in.txt"), 0);
    list.ReadFromStream(stream);
    // The byte order mark is kept as U+FEFF at the start of the first item, and the invalid 0xFF
    // byte becomes U+FFFD.
    EXPECT_EQ(Items(list), (std::vector<std::u16string>{u"\uFEFFa", u"b\uFFFDc"}));
}

} // namespace
