#pragma once
// A growable byte buffer with a position, as the codecs' callers hand bytes around.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

class TMemoryStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<std::uint8_t> bytes) : FBytes(std::move(bytes)) {}

    std::int64_t Size() const { return static_cast<std::int64_t>(FBytes.size()); }
    std::int64_t Position() const { return FPosition; }
    void SetPosition(std::int64_t position) { FPosition = std::clamp<std::int64_t>(position, 0, Size()); }

    // Copies up to count bytes from the position and advances it; returns how many.
    std::int64_t Read(void* buffer, std::int64_t count) {
        const std::int64_t n = std::clamp<std::int64_t>(Size() - FPosition, 0, count);
        if (n > 0)
            std::memcpy(buffer, FBytes.data() + FPosition, static_cast<std::size_t>(n));
        FPosition += n;
        return n;
    }

    // Copies count bytes to the position, growing the buffer as needed.
    void Write(const void* buffer, std::int64_t count) {
        if (count <= 0)
            return;
        const auto end = static_cast<std::size_t>(FPosition + count);
        if (end > FBytes.size())
            FBytes.resize(end);
        std::memcpy(FBytes.data() + FPosition, buffer, static_cast<std::size_t>(count));
        FPosition += count;
    }

    // The bytes from the position to the end, without copying.
    std::span<const std::uint8_t> Remaining() const {
        return std::span(FBytes).subspan(static_cast<std::size_t>(FPosition));
    }
    std::vector<std::uint8_t>& Bytes() { return FBytes; }
    const std::vector<std::uint8_t>& Bytes() const { return FBytes; }

private:
    std::vector<std::uint8_t> FBytes;
    std::int64_t FPosition = 0;
};
