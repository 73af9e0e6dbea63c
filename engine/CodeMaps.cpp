#include "CodeMaps.h"

#include "JisMapping.h"
#include "codecs/CodecState.h"

#include <memory>
#include <mutex>

namespace {

void BuildCodeMaps(TCodeMaps& maps) {
    for (std::int32_t code = 0; code <= 0xFFFF; ++code) {
        const std::int32_t unit = JisToUnicode(code);
        std::uint64_t unmapped = 0;
        const std::int32_t back = MapUnitToJis(unit, unmapped);
        const bool lost = code != 0 && (unit == 0 || unmapped != 0);
        maps.Codes[static_cast<std::size_t>(code)] =
            static_cast<std::uint32_t>(back & 0xFFFF) | (lost ? LostCode : 0);
    }
    for (std::int32_t unit = 0; unit <= 0xFFFF; ++unit) {
        std::uint64_t unmapped = 0;
        const std::int32_t code = MapUnitToJis(unit, unmapped);
        maps.UnitCodes[static_cast<std::size_t>(unit)] =
            static_cast<std::uint32_t>(code & 0xFFFF) | (unmapped != 0 ? LostCode : 0);
    }
    for (std::size_t code = 0; code <= 0xFFFF; ++code) {
        maps.Units[code] = static_cast<std::uint16_t>(JisToUnicode(maps.Codes[code] & 0xFFFF));
    }
}

} // namespace

const TCodeMaps& CurrentCodeMaps() {
    static std::mutex guard;
    static std::unique_ptr<TCodeMaps> maps;
    static std::uint16_t builtFor = 0;
    const std::scoped_lock lock(guard);
    if (!maps || builtFor != CurrentCodePage()) {
        if (!maps)
            maps = std::make_unique<TCodeMaps>();
        BuildCodeMaps(*maps);
        builtFor = CurrentCodePage();
    }
    return *maps;
}
