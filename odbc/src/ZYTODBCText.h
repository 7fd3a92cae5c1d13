// ZYTODBCText.h - wide text at the driver manager's boundary.
//
// The driver manager's wide characters (SQLWCHAR) are 16-bit UTF-16 units;
// ZYTWString holds UTF-32. These two conversions are the only place the two
// meet. Exported only so that the unit tests can reach them.
#ifndef ZYT_ODBC_TEXT_H
#define ZYT_ODBC_TEXT_H

#include <cstdint>
#include <vector>

#include "ZYTWString.h"

// Decodes at most dwUnits units of UTF-16, stopping early at a 0 unit.
// Surrogate pairs become one character; a lone surrogate becomes U+FFFD.
ZYT_API ZYTWString ZYTODBCFromUTF16(const std::uint16_t* pUnits, std::uint32_t dwUnits);

// Encodes wide text as UTF-16 (no terminator). Characters beyond U+10FFFF and
// surrogate code points become U+FFFD.
ZYT_API std::vector<std::uint16_t> ZYTODBCToUTF16(const ZYTWString& wstr);

// The number of leading units of units that fit in dwMaxUnits without
// splitting a surrogate pair.
ZYT_API std::uint32_t ZYTODBCFitUTF16(const std::vector<std::uint16_t>& units, std::uint32_t dwMaxUnits);

#endif  // ZYT_ODBC_TEXT_H
