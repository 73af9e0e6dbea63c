// EUC-JP: JIS X 0208 with both top bits set, half-width kana behind 0x8E.

#include "CodecState.h"

namespace {

void DecodeEucStep(TDecoderState& s) {
    const std::int32_t b = s.FCurrentByte;
    if (IsEucLeadByte(b)) {
        // The second byte is not checked; EndOfStream (all bits set) gives 0x7F7F.
        s.FSecondByte = s.ReadNextByte();
        s.WriteCode(((b << 8) | s.FSecondByte) & 0x7F7F, 2);
    } else if (b == 0x8E) {
        s.FSecondByte = s.ReadNextByte();
        if (IsHalfwidthKanaByte(s.FSecondByte)) {
            std::int32_t lead = s.FSecondByte;
            std::int32_t trail = 0;
            FoldHalfwidthKana<false>(s, lead, trail);
            s.WriteCode((lead << 8) | trail, 2);
        }
        // Any other byte after 0x8E is dropped together with it.
    } else {
        // ASCII, 0x80..0xA0 and 0xFF; 0x8F (JIS X 0212) too, its pair then read as usual.
        s.WriteCode(b, 2);
    }
}

const TByteTable& EucBytes() {
    static const auto table = MakeByteTable([](std::int32_t c) -> std::uint32_t {
        if (IsDoubleByteCode(c))
            return 2u << 24 | (((c & 0xFF) | 0x80) & 0xFF) << 8 | (((c >> 8) | 0x80) & 0xFF);
        // Code-page characters have no place in EUC; they go out behind 0x8E with the low
        // seven bits and do not come back when read.
        if ((c & 0x80) != 0)
            return 2u << 24 | (c & 0x7F) << 8 | 0x8E;
        return 1u << 24 | (c & 0xFF);
    });
    return *table;
}

} // namespace

void DecodeEuc(TDecoderState& state) {
    RunDecoder(state, DecodeEucStep);
}
void EncodeEuc(TEncoderState& state) {
    const TByteTable& table = EucBytes();
    RunEncoder(state, [&table](TEncoderState& s) { WriteTableBytes(s, table); });
}
