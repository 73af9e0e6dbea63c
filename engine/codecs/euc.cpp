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

void EncodeEucStep(TEncoderState& s) {
    const std::int32_t c = s.FCurrentCode;
    if (IsDoubleByteCode(c)) {
        s.WriteCode((c >> 8) | 0x80, 1);
        s.WriteCode((c & 0xFF) | 0x80, 1);
    } else if ((c & 0x80) != 0) {
        // Code-page characters have no place in EUC; they go out behind 0x8E with the low
        // seven bits and do not come back when read.
        s.WriteCode(0x8E, 1);
        s.WriteCode(c & 0x7F, 1);
    } else {
        s.WriteCode(c, 1);
    }
}

} // namespace

void DecodeEuc(TDecoderState& state) {
    RunDecoder(state, DecodeEucStep);
}
void EncodeEuc(TEncoderState& state) {
    RunEncoder(state, EncodeEucStep);
}
