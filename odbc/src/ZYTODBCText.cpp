// UTF-16 <-> UTF-32 for the driver manager's wide characters.
#include "ZYTODBCText.h"

namespace {

constexpr wchar_t kReplacement = 0xFFFD;

// High surrogates (D800 to DBFF) lead a pair and low ones (DC00 to DFFF) trail it; the same tests
// reject these values as UTF-32 code points.
bool IsHigh(std::uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(std::uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

ZYTWString ZYTODBCFromUTF16(const std::uint16_t* pUnits, std::uint32_t dwUnits) {
    std::wstring out;
    for (std::uint32_t i = 0; i < dwUnits && pUnits[i] != 0; ++i) {
        std::uint32_t u = pUnits[i];
        // A pair is formed only when the low unit lies within dwUnits, so a high unit in the last
        // place becomes U+FFFD.
        if (IsHigh(u) && i + 1 < dwUnits && IsLow(pUnits[i + 1])) {
            // Example: D83D, DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            out += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (pUnits[i + 1] - 0xDC00));
            ++i;
        } else if (IsHigh(u) || IsLow(u)) {
            out += kReplacement;
        } else {
            out += static_cast<wchar_t>(u);
        }
    }
    return ZYTWString(out);
}

std::vector<std::uint16_t> ZYTODBCToUTF16(const ZYTWString& wstr) {
    std::vector<std::uint16_t> units;
    // Only a lower bound, since each character above U+FFFF takes two units.
    units.reserve(wstr.Length());
    for (std::uint32_t i = 0; i < wstr.Length(); ++i) {
        std::uint32_t c = static_cast<std::uint32_t>(wstr.GetPtr()[i]);
        // Replacing before the split keeps the output well-formed UTF-16.
        if (c > 0x10FFFF || IsHigh(c) || IsLow(c)) {
            c = kReplacement;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            // Example: 0x1F600 - 0x10000 = 0xF600, giving 0xD800 + 0x3D = D83D and 0xDC00 + 0x200
            // = DE00.
            units.push_back(static_cast<std::uint16_t>(0xD800 + (c >> 10)));
            units.push_back(static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            units.push_back(static_cast<std::uint16_t>(c));
        }
    }
    return units;
}

std::uint32_t ZYTODBCFitUTF16(const std::vector<std::uint16_t>& units, std::uint32_t dwMaxUnits) {
    if (units.size() <= dwMaxUnits) {
        return static_cast<std::uint32_t>(units.size());
    }
    // A high surrogate in the last kept place would lose its low half, so it is dropped. For
    // example, a, D83D, DE00 with dwMaxUnits 2 gives 1.
    if (dwMaxUnits > 0 && IsHigh(units[dwMaxUnits - 1])) {
        return dwMaxUnits - 1;
    }
    return dwMaxUnits;
}
