#pragma once
// A growable list of UTF-16 strings, each with a 32-bit value.

#include <cstdint>
#include <string>
#include <vector>

class TFileStreamW;

// Storage grows by a factor of three and shrinks only on Clear. An index that is not below
// Count (compared unsigned, so negative ones too) reads as empty and changes nothing.
class TStringsW {
public:
    TStringsW();
    virtual ~TStringsW() = default;

    virtual void SetCapacity(int NewCapacity);
    virtual std::u16string GetItem(int Index) const;
    virtual void SetItem(int Index, const std::u16string& Text);
    virtual void SetItemData(int Index, std::uint32_t Value);
    // Appends each non-empty line of Text; CR and LF both end a line.
    virtual void AddText(const std::u16string& Text);
    // Called before an item leaves the list through Clear or DeleteItem.
    virtual void ItemRemoving(int Index);
    // Index 0 to Count; any other index leaves the list unchanged.
    virtual void InsertItem(int Index, const std::u16string& Text, std::uint32_t Value);
    virtual void DeleteItem(int Index);
    // Every item followed by a line feed.
    virtual std::u16string GetAllText() const;
    // GetAllText as UTF-8 without a byte-order mark, at the stream's position.
    virtual void WriteToStream(TFileStreamW& Stream) const;
    // The stream from its position to its end, decoded from UTF-8, given to AddText.
    virtual void ReadFromStream(TFileStreamW& Stream);

    int Count() const { return Capacity() - FSpare; }
    int Capacity() const { return static_cast<int>(FItems.size()); }
    std::uint32_t GetItemData(int Index) const;
    void Clear();
    void AddItem(const std::u16string& Text, std::uint32_t Value);

protected:
    void Grow();
    bool IsItemIndex(int Index) const {
        return static_cast<std::uint32_t>(Index) < static_cast<std::uint32_t>(Count());
    }

private:
    std::uint8_t FGrowthFactor = 3;
    std::int32_t FInitialCapacity = 4;
    std::vector<std::u16string> FItems;
    std::vector<std::uint32_t> FData;
    std::int32_t FSpare = 0;
};
