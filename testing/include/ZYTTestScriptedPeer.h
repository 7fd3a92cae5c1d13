// ZYTTestScriptedPeer.h - a line-based TCP server on 127.0.0.1 for tests that
// must provoke a peer's misbehaviour (an error reply, silence, a connection
// closed half-way), where a real server would behave.
//
//     ZYTTestScriptedPeer peer("220 ready\r\n", [](const std::string& line) {
//         return line.rfind("RCPT", 0) == 0 ? std::string("550 No such user\r\n")
//                                           : std::string("250 OK\r\n");
//     });
//     ... connect to 127.0.0.1:peer.Port() ...
//     EXPECT_NE(peer.Received().find("RCPT TO:"), std::string::npos);
//
// It accepts one connection, sends the greeting (none when empty), then
// reads lines (ending with LF) and sends what the responder returns for each:
// kSilent sends nothing, kClose closes the connection. Everything received is
// kept. The destructor stops the peer.
#ifndef ZYT_TEST_SCRIPTED_PEER_H
#define ZYT_TEST_SCRIPTED_PEER_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class ZYTTestScriptedPeer {
public:
    typedef std::function<std::string(const std::string& line)> Responder;
    static const char* const kSilent;
    static const char* const kClose;

    ZYTTestScriptedPeer(std::string greeting, Responder responder);
    ~ZYTTestScriptedPeer();
    ZYTTestScriptedPeer(const ZYTTestScriptedPeer&) = delete;
    ZYTTestScriptedPeer& operator=(const ZYTTestScriptedPeer&) = delete;

    // The port it listens on; 0 when it could not listen.
    std::uint16_t Port() const { return m_uPort; }
    // Every byte received so far.
    std::string Received() const;

private:
    void Run();

    std::string m_strGreeting;
    Responder m_Responder;
    int m_nListen = -1;
    int m_nWake[2] = {-1, -1};
    std::uint16_t m_uPort = 0;
    mutable std::mutex m_Lock;
    std::string m_strReceived;
    std::thread m_Thread;
};

#endif  // ZYT_TEST_SCRIPTED_PEER_H
