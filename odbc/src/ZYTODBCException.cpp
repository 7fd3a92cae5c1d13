// ZYTODBCException: a database error with its SQLSTATE and native code.
#include "ZYTODBCException.h"

// A single static string serves as the type of every instance; GetType returns a reference to it.
const ZYTString ZYTODBCException::m_strODBCType("ODBC");

ZYTODBCException::ZYTODBCException() = default;

// The native code is kept in the base class's unsigned code, so -1 is stored as 4294967295.
ZYTODBCException::ZYTODBCException(const ZYTString& message, const ZYTString& diagCode, int nativeErrorCode)
    : ZYTException(message, static_cast<std::uint32_t>(nativeErrorCode)), m_strDiagCode(diagCode) {}

ZYTODBCException::~ZYTODBCException() = default;

const ZYTString& ZYTODBCException::GetType() const { return m_strODBCType; }
void ZYTODBCException::SetDiagCode(const ZYTString& code) { m_strDiagCode = code; }
const ZYTString& ZYTODBCException::GetDiagCode() const { return m_strDiagCode; }
void ZYTODBCException::SetNativeErrorCode(int code) { SetCode(static_cast<std::uint32_t>(code)); }
// The cast back restores the signed value, so a negative code comes back as it was given.
int ZYTODBCException::GetNativeErrorCode() const { return static_cast<int>(GetCode()); }
