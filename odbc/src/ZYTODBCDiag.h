// ZYTODBCDiag.h - reading a diagnostic record, shared by the connection and
// the recordset.
#ifndef ZYT_ODBC_DIAG_H
#define ZYT_ODBC_DIAG_H

#include <sql.h>

#include "ZYTString.h"

// Reads record `record` of handle into text, state and native. Only
// SQL_SUCCESS counts; otherwise (also a message too long for the 2048-byte
// buffer) text is "System failure. Could not retrieve error.", state empty
// and native 0.
void ZYTODBCReadDiag(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT record, ZYTString& text,
                     ZYTString& state, int& native);

inline bool ZYTODBCOk(SQLRETURN ret) { return ret == SQL_SUCCESS || ret == SQL_SUCCESS_WITH_INFO; }

#endif  // ZYT_ODBC_DIAG_H
