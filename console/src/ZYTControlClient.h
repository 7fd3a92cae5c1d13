// ZYTControlClient.h - the console's side of the engine's control socket.
//
// A running engine listens on the Unix-domain socket "_ZYTControlPipe" in its
// directory (the directory of ZYT.so and zyt.conf). A command is one 4-byte
// little-endian number; the engine closes the connection once it has handled
// the command, and says nothing else (a reload that fails keeps the old
// settings without telling the client).
//
//     std::string strError;
//     if (!ZYTSendControlCommand("/opt/zyt/engine", ZYT_CONTROL_RELOAD, 10000, strError))
//         std::cerr << strError << "\n";
#ifndef ZYT_CONTROL_CLIENT_H
#define ZYT_CONTROL_CLIENT_H

#include <cstdint>
#include <string>

// The command that makes the engine reload "zyt.conf".
constexpr std::uint32_t ZYT_CONTROL_RELOAD = 1;

// How a command ended.
enum class ZYTControlResult {
    HANDLED,    // the engine took the command and closed the connection
    NO_ENGINE,  // nothing listens there: no socket, or a socket nobody serves
    FAILED,     // the socket could not be reached otherwise, or the command
                // could not be sent, or the engine did not answer in time
};

// The socket path of the engine in strEngineDir ("" for the current
// directory).
std::string ZYTControlSocketPath(const std::string& strEngineDir);

// Sends dwCommand to every engine process in strEngineDir (the one on the
// socket's own name and those on the name + "." + process id) and waits up
// to dwTimeLimit milliseconds for each to close the connection. True when
// at least one engine took the command and every live one did; false with a
// message in strError when no engine listens there, the path is too long
// for a socket, or an engine did not answer in time. Sockets left behind by
// engines that ended are passed over.
bool ZYTSendControlCommand(const std::string& strEngineDir, std::uint32_t dwCommand,
                           std::uint32_t dwTimeLimit, std::string& strError);
// The same, telling an engine that is not running (NO_ENGINE) apart from
// one that could not be told (FAILED); strError is set for both.
ZYTControlResult ZYTSendControlCommandEx(const std::string& strEngineDir, std::uint32_t dwCommand,
                                         std::uint32_t dwTimeLimit, std::string& strError);

#endif  // ZYT_CONTROL_CLIENT_H
