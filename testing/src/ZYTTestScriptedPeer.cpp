/*
 * A one-connection TCP server on a loopback port that plays a script on its own thread. It sends
 * the greeting, cuts incoming bytes into newline-ended lines, and answers each line with whatever
 * the Responder returns; a kSilent reply sends nothing and kClose ends the connection. Every byte
 * received is kept under m_Lock, so Received can read it while the thread runs. The destructor
 * wakes the thread through a pipe, joins it and closes the descriptors.
 */
#include "ZYTTestScriptedPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

const char* const ZYTTestScriptedPeer::kSilent = "\x01silent";
const char* const ZYTTestScriptedPeer::kClose = "\x01close";

ZYTTestScriptedPeer::ZYTTestScriptedPeer(std::string greeting, Responder responder)
    : m_strGreeting(std::move(greeting)), m_Responder(std::move(responder)) {
    m_nListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in in;
    std::memset(&in, 0, sizeof in);
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof in;
    // Binding to port 0 lets the system pick a free port, which getsockname then reads back; on
    // any failure no thread starts.
    if (m_nListen < 0 || ::bind(m_nListen, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0 ||
        ::listen(m_nListen, 4) != 0 ||
        ::getsockname(m_nListen, reinterpret_cast<sockaddr*>(&in), &length) != 0 ||
        ::pipe2(m_nWake, O_CLOEXEC) != 0) {
        return;
    }
    m_uPort = ntohs(in.sin_port);
    m_Thread = std::thread([this] { Run(); });
}

ZYTTestScriptedPeer::~ZYTTestScriptedPeer() {
    // A byte on the wake pipe makes the thread's poll return, so join cannot hang on a peer that
    // never connects or never sends.
    if (m_nWake[1] >= 0) {
        char c = 0;
        (void)::write(m_nWake[1], &c, 1);
    }
    if (m_Thread.joinable()) {
        m_Thread.join();
    }
    for (int fd : {m_nListen, m_nWake[0], m_nWake[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

std::string ZYTTestScriptedPeer::Received() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_strReceived;
}

void ZYTTestScriptedPeer::Run() {
    // Waits for fd or the stop signal; true when fd is ready.
    auto wait = [this](int fd) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_nWake[0], POLLIN, 0}};
        // The stop signal wins even when fd is ready at the same time.
        return ::poll(fds, 2, -1) > 0 && fds[1].revents == 0;
    };
    if (!wait(m_nListen)) {
        return;
    }
    // Only the first connection is accepted and served; later ones wait in the backlog unanswered.
    int fd = ::accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        return;
    }
    auto send = [fd](const std::string& text) {
        return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(text.size());
    };
    std::string pending;
    bool open = m_strGreeting.empty() || send(m_strGreeting);
    while (open && wait(fd)) {
        char buffer[65536];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            m_strReceived.append(buffer, static_cast<std::size_t>(n));
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        std::string::size_type eol;
        // Each complete line goes to the Responder in order, with its '\n'. Bytes after the last
        // newline wait for the rest of their line and are never answered if the connection ends
        // first.
        while (open && (eol = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, eol + 1);
            pending.erase(0, eol + 1);
            std::string reply = m_Responder(line);
            // The markers are matched by content, because reply is a std::string.
            if (reply == kClose) {
                open = false;
            } else if (reply != kSilent) {
                open = send(reply);
            }
        }
    }
    ::close(fd);
}
