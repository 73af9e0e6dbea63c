/*
 * Builds the preview of a file's start. A cut read is trimmed back to whole lines and decoded with
 * the source encoding. Line ends are then folded to single line feeds and the line count is
 * capped. Finally each UTF-16 unit that the destination encoding does not give back is marked.
 * ReadPreview supplies at most PreviewByteLimit bytes and tells MakePreview whether they are the
 * entire file; TLossCheck caches its verdict for each unit.
 */
#include "Preview.h"

#include "FileConversion.h"
#include "FileStreamW.h"

#include <algorithm>

namespace {

// Just after the last line feed of head, or 0 when it has none.
std::size_t WholeLinesEnd(std::span<const std::uint8_t> head, TEncodingCode source) {
    if (source == ecUnicode || source == ecUnicodeReversed) {
        const bool little = source == ecUnicode;
        // Only byte pairs that start at even offsets are tested, so an odd trailing byte is
        // skipped: a 7-byte head is searched from offset 6 down. A little-endian line feed is 0x0A
        // 0x00, a reversed one 0x00 0x0A.
        for (std::size_t end = head.size() & ~std::size_t{1}; end >= 2; end -= 2)
            if (head[end - 2] == (little ? 0x0A : 0) && head[end - 1] == (little ? 0 : 0x0A))
                return end;
        return 0;
    }
    // Every other encoding writes 0x0A only for a line feed.
    const auto last = std::find(head.rbegin(), head.rend(), std::uint8_t{0x0A});
    // When no line feed is found, last equals rend and the result is 0. For the bytes "ab\ncd" the
    // line feed is at index 2, so the result is 3.
    return static_cast<std::size_t>(head.rend() - last);
}

class TLossCheck {
public:
    explicit TLossCheck(TEncodingCode destination) : FDestination(destination) {}

    bool Lost(char16_t unit) {
        // Code points the readers put in place of what they could not read.
        if (unit == 0 || unit == u'\uFFFD' || unit == u'\u25A0')
            return true;
        // Each unit is round-tripped through the destination's encoder and decoder once. The
        // verdict is kept in two 65536-entry bit vectors that any char16_t value can index.
        if (!FKnown[unit]) {
            const std::u16string text(1, unit);
            FKnown[unit] = true;
            FLost[unit] = ConvertBytesToUnicode(ConvertUnicodeToBytes(text, FDestination),
                                                FDestination) != text;
        }
        return FLost[unit];
    }

private:
    TEncodingCode FDestination;
    std::vector<bool> FKnown = std::vector<bool>(0x10000);
    std::vector<bool> FLost = std::vector<bool>(0x10000);
};

} // namespace

TPreviewText MakePreview(std::span<const std::uint8_t> head, bool whole, TEncodingCode source,
                         TEncodingCode destination) {
    bool dropLast = false;
    if (!whole) {
        const std::size_t end = WholeLinesEnd(head, source);
        if (end > 0)
            head = head.first(end);
        else
            dropLast = !head.empty(); // one long line: its last character may be cut
    }
    TPreviewText preview;
    preview.Text = ConvertFileBytesToUnicode(head, source);
    if (dropLast && !preview.Text.empty())
        preview.Text.pop_back();

    // Line ends as one line feed each, and no more than PreviewLineLimit lines.
    std::u16string& text = preview.Text;
    std::size_t kept = 0;
    std::size_t lines = 0;
    // A '\r' followed by '\n' is skipped and a lone '\r' becomes '\n'. The text is compacted in
    // place, which works because kept never passes i. The loop stops once PreviewLineLimit line
    // feeds are kept, so a capped text ends with a line feed.
    for (std::size_t i = 0; i < text.size() && lines < PreviewLineLimit; ++i) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            continue;
        text[kept++] = text[i] == u'\r' ? u'\n' : text[i];
        lines += text[kept - 1] == u'\n';
    }
    text.resize(kept);

    TLossCheck check(destination);
    for (std::size_t i = 0; i < preview.Text.size(); ++i)
        if (check.Lost(preview.Text[i]))
            preview.Lost.push_back(i);
    return preview;
}

TPreviewText ReadPreview(const std::u16string& fileName, TEncodingCode source,
                         TEncodingCode destination) {
    TFileStreamW stream(fileName, fmOpenRead);
    const std::int64_t size = stream.Size();
    std::vector<std::uint8_t> head(
        static_cast<std::size_t>(std::min<std::int64_t>(size, PreviewByteLimit)));
    head.resize(static_cast<std::size_t>(stream.Read(head.data(), std::ssize(head))));
    // A read shorter than the file size counts as a cut head.
    return MakePreview(head, static_cast<std::int64_t>(head.size()) == size, source, destination);
}
