#include "EncodingNames.h"

#include "FormTexts.h"
#include "Utils.h"

#include <algorithm>
#include <array>

namespace {

struct TAlias {
    std::string_view name;
    TEncodingCode code;
};

// Besides the names EncodingName prints, which are always accepted.
constexpr TAlias Aliases[] = {
    {"ascii", ecAscii},
    {"us-ascii", ecAscii},
    {"ANSI_X3.4-1968", ecAscii},
    {"csASCII", ecAscii},
    {"euc", ecEuc},
    {"euc-jp", ecEuc},
    {"ujis", ecEuc},
    {"x-euc-jp", ecEuc},
    {"sjis", ecShiftJis},
    {"shift_jis", ecShiftJis},
    {"MS_KANJI", ecShiftJis},
    {"csShiftJIS", ecShiftJis},
    {"x-sjis", ecShiftJis},
    {"jis", ecJis},
    {"iso-2022-jp", ecJis},
    {"csISO2022JP", ecJis},
    {"oldjis", ecOldJis},
    {"necjis", ecNecJis},
    {"unicode", ecUnicode},
    {"utf-16", ecUnicode},
    {"utf-16le", ecUnicode},
    {"ucs-2le", ecUnicode},
    {"utf-16be", ecUnicodeReversed},
    {"ucs-2be", ecUnicodeReversed},
    {"utf-7", ecUtf7},
    {"utf-8", ecUtf8},
    // nkf's name for UTF-8 without a mark.
    {"utf-8n", ecUtf8},
    {"cp932", ecShiftJisWindows},
    {"windows-31j", ecShiftJisWindows},
    {"ms932", ecShiftJisWindows},
    {"sjis-win", ecShiftJisWindows},
    {"csWindows31J", ecShiftJisWindows},
    {"eucjp-ms", ecEucWindows},
    {"eucjp-win", ecEucWindows},
    {"cp51932", ecEucWindows},
};

// What a character of a name is in its key: ASCII lowered; '-', '_' and ' ' are left out (0).
char KeyCharacter(char c) {
    if (c == '-' || c == '_' || c == ' ')
        return 0;
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Key(std::string_view name) {
    std::string key;
    for (const char c : name)
        if (const char k = KeyCharacter(c))
            key += k;
    return key;
}

// Key(name) == key, without making the key.
bool HasKey(std::string_view name, std::string_view key) {
    std::size_t at = 0;
    for (const char c : name) {
        const char k = KeyCharacter(c);
        if (k == 0)
            continue;
        if (at == key.size() || key[at] != k)
            return false;
        ++at;
    }
    return at == key.size();
}

struct TName {
    std::string name, key;
    TEncodingCode code;
};

const std::vector<TName>& Names() {
    static const std::vector<TName> names = [] {
        std::vector<TName> all;
        std::vector<std::string> lowered; // all's names in lower case
        // A spelling that differs only in case is one name; "shift_jis" beside "Shift JIS"
        // is another, for completion.
        const auto add = [&all, &lowered](std::string name, TEncodingCode code) {
            std::string lower = AsciiLower(name);
            if (std::find(lowered.begin(), lowered.end(), lower) != lowered.end())
                return;
            lowered.push_back(std::move(lower));
            all.push_back({name, Key(name), code});
        };
        for (const TEncodingCode code : EncodingList)
            add(WideToFileName(EncodingName(code)), code);
        for (const TAlias& alias : Aliases)
            add(std::string(alias.name), alias.code);
        return all;
    }();
    return names;
}

// Edits (insert, delete, replace, swap two neighbours) from a to b.
std::size_t Distance(const std::string& a, const std::string& b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

} // namespace

std::string AsciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

std::optional<TEncodingCode> FindEncodingName(std::string_view name) {
    // The list's first name with the same key, found without building the list, which took a
    // seventh of a small file's conversion. A spelling the list leaves out repeats one before
    // it, key and all.
    const std::string key = Key(name);
    for (const TEncodingCode code : EncodingList)
        if (HasKey(WideToFileName(EncodingName(code)), key))
            return code;
    for (const TAlias& alias : Aliases)
        if (HasKey(alias.name, key))
            return alias.code;
    return std::nullopt;
}

std::vector<std::string> EncodingNameList() {
    std::vector<std::string> list;
    for (const TName& entry : Names())
        list.push_back(entry.name);
    return list;
}

std::string ClosestEncodingName(std::string_view name) {
    const std::string key = Key(name);
    const TName* best = nullptr;
    std::size_t bestDistance = 0;
    for (const TName& entry : Names()) {
        const std::size_t distance = Distance(key, entry.key);
        if (best == nullptr || distance < bestDistance) {
            best = &entry;
            bestDistance = distance;
        }
    }
    return best->name;
}

std::string_view IconvName(TEncodingCode code) {
    switch (code) {
    case ecAscii: return "ASCII";
    case ecEuc: return "EUC-JP";
    case ecShiftJis: return "SHIFT_JIS";
    // iconv reads the escapes of Old JIS (ESC $ @, ESC ( J) as ISO-2022-JP.
    case ecJis:
    case ecOldJis: return "ISO-2022-JP";
    case ecUnicode: return "UTF-16LE";
    case ecUnicodeReversed: return "UTF-16BE";
    case ecUtf7: return "UTF-7";
    case ecUtf8: return "UTF-8";
    case ecShiftJisWindows: return "CP932";
    case ecEucWindows: return "EUC-JP-MS";
    default: return {};
    }
}
