// ZYTODBCException.h - the exception of the database library.
//
// Carries the driver's message, the five-character diagnostic state
// (SQLSTATE, the "diag code") and the driver's native error code, which is
// the ZYTException code:
//
//     try { rs.ExecuteSQL("SELEC 1"); }
//     catch (ZYTODBCException& e) {
//         Response << e.GetType() << " " << e.GetDiagCode() << ": " << e.GetMsg();
//     }
#ifndef ZYT_ODBC_EXCEPTION_H
#define ZYT_ODBC_EXCEPTION_H

#include "ZYTException.h"
#include "ZYTString.h"

class ZYT_API ZYTODBCException : public ZYTException {
public:
    // Empty message, code 0, empty diag code.
    ZYTODBCException();
    ZYTODBCException(const ZYTString& message, const ZYTString& diagCode, int nativeErrorCode);
    ~ZYTODBCException() override;

    // "ODBC".
    const ZYTString& GetType() const override;
    void SetDiagCode(const ZYTString& code);
    const ZYTString& GetDiagCode() const;
    // The native code is the base's code, kept as the driver's signed value.
    void SetNativeErrorCode(int code);
    int GetNativeErrorCode() const;

    // "ODBC".
    static const ZYTString m_strODBCType;

private:
    ZYTString m_strDiagCode;
};

#endif  // ZYT_ODBC_EXCEPTION_H
