/*
 * Copies one diagnostic record of an ODBC handle into the caller's text, SQLSTATE and native code,
 * with a fixed fallback when the record cannot be read.
 */
#include "ZYTODBCDiag.h"

void ZYTODBCReadDiag(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT record, ZYTString& text,
                     ZYTString& state, int& native) {
    SQLCHAR message[2048];
    message[0] = 0;
    // Six bytes hold the five-character SQLSTATE and its terminator.
    SQLCHAR sqlState[6] = {0};
    SQLINTEGER nativeError = 0;
    SQLSMALLINT length = 0;
    SQLRETURN ret = SQLGetDiagRec(handleType, handle, record, sqlState, &nativeError, message, sizeof(message),
                                  &length);
    if (ret == SQL_SUCCESS) {
        text = reinterpret_cast<const char*>(message);
        state = reinterpret_cast<const char*>(sqlState);
        native = nativeError;
    } else {
        text = "System failure. Could not retrieve error.";
        state = ZYTString();
        native = 0;
    }
}
