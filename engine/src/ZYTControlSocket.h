// ZYTControlSocket.h - the listening end of the engine's control channel: a
// Unix-domain stream socket at the engine directory + "_ZYTControlPipe".
//
// A client connects, writes one 4-byte little-endian command and closes its
// sending side; the engine reads the command, acts on it, and closes the
// connection, which tells the client the command was handled. One client is
// served at a time; others wait in the queue.
//
// The socket file is made private to the engine's user (mode 0600) before
// the socket accepts connections. A socket file left behind by an engine
// that died is replaced; one that a running engine serves is left to it
// (this engine then has no control socket).
#ifndef ZYT_CONTROL_SOCKET_H
#define ZYT_CONTROL_SOCKET_H

#include <sys/types.h>

#include <cstdint>

#include "ZYTHandle.h"
#include "ZYTString.h"

// The name of the socket file in the engine directory.
extern const char ZYT_CONTROL_SOCKET_NAME[];

class ZYTControlSocket {
public:
    // The command that makes the engine reload "zyt.conf".
    static constexpr std::uint32_t COMMAND_RELOAD = 1;

    ZYTControlSocket() = default;
    // Close().
    ~ZYTControlSocket();
    ZYTControlSocket(const ZYTControlSocket&) = delete;
    ZYTControlSocket& operator=(const ZYTControlSocket&) = delete;

    // Creates the socket file at strPath and listens on it. False when the
    // path is too long for a socket, another engine serves it, or the system
    // refuses; nothing is listening then, and GetFailure says why.
    bool Listen(const ZYTString& strPath);
    // Why the last Listen failed ("another running engine serves it", ...);
    // empty after a success.
    const ZYTString& GetFailure() const noexcept { return m_strFailure; }
    // The listening descriptor for poll (readable: a client is waiting), or
    // -1.
    int GetHandle() const noexcept { return m_Listener.Get(); }
    bool IsListening() const noexcept { return m_Listener.IsValid(); }
    // Takes the next client and reads its command: up to 4 bytes until the
    // client closes its side, waiting at most dwTimeLimit milliseconds and
    // never after fdStop (a descriptor, -1 for none) becomes readable. True
    // and the command when all 4 bytes came; false for a shorter message, a
    // client that took too long, or no client at all. The connection is
    // left open for Finish.
    bool ReadCommand(std::uint32_t dwTimeLimit, int fdStop, std::uint32_t& dwCommand);
    // Closes the connection of the last client (after the command was
    // handled, so the client can wait for it).
    void Finish();
    // Stops listening and removes the socket file if it is still the one
    // this object made.
    void Close();

private:
    ZYTHandle m_Listener;
    ZYTHandle m_Client;
    ZYTString m_strPath;
    ZYTString m_strFailure;
    dev_t m_Device = 0;
    ino_t m_Inode = 0;
};

#endif  // ZYT_CONTROL_SOCKET_H
