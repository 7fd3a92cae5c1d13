// ZYTErrorLog.h - the server's error log as the engine writes to it, and the
// host's choice between development and production answers.
//
// The error log is the standard error of the server process: zyt-server
// writes it to its terminal or wherever its standard error is sent, and a
// web server that runs the extension in its worker processes sends it to its
// own error log. Each entry is one write, so entries of different threads do
// not mix:
//
//     [2026-12-14 13:50:38] zyt: ...
//
// A host asks for production answers with "ZYT_PRODUCTION=1" in the
// environment of the process that loads the engine (ZYTHostSettings.h;
// zyt-server sets it for --production). Visitors then get the engine's plain
// error pages without compiler output, generated source or server paths; the
// details go to the error log. Otherwise the engine answers as in
// development, with the details in the page.
#ifndef ZYT_ERROR_LOG_H
#define ZYT_ERROR_LOG_H

#include "ZYTString.h"

namespace ZYTErrorLog {

// Writes "[date time] zyt: " + text (a line break added when it has none) to
// the error log. Never throws; a failing write is ignored.
void Write(const ZYTString& strText) noexcept;

// Whether the host asked for production answers; set once at the start of
// the extension, read by every request.
bool IsProduction() noexcept;
void SetProduction(bool bProduction) noexcept;

}  // namespace ZYTErrorLog

#endif  // ZYT_ERROR_LOG_H
