// ZYTTestSmtpServer.h - a real SMTP server for tests that send mail: Debian's
// aiosmtpd (python3-aiosmtpd) run by testing/smtp/zyt_test_smtpd.py on a free
// loopback port, storing every message it accepts in a temporary directory.
//
//     ZYTTestSmtpServer smtp;
//     ASSERT_TRUE(smtp.Start()) << smtp.Output();
//     ... send to 127.0.0.1:smtp.Port() ...
//     EXPECT_EQ(smtp.Message(1), "From: ...");
//
// With a certificate and key it offers STARTTLS; with a user and password it
// asks for AUTH before MAIL. The destructor stops the server and removes the
// directory.
#ifndef ZYT_TEST_SMTP_SERVER_H
#define ZYT_TEST_SMTP_SERVER_H

#include <cstdint>
#include <string>
#include <vector>

#include "ZYTTestServerProcess.h"

class ZYTTestSmtpServer {
public:
    ZYTTestSmtpServer();
    ~ZYTTestSmtpServer();
    ZYTTestSmtpServer(const ZYTTestSmtpServer&) = delete;
    ZYTTestSmtpServer& operator=(const ZYTTestSmtpServer&) = delete;

    // Starts the server; extra arguments such as "--tls-cert", file. False
    // when it does not come up (Output() tells why).
    bool Start(const std::vector<std::string>& args = {});
    std::uint16_t Port() const { return m_process.Port(); }
    std::string Output() const { return m_process.Output(); }
    // The temporary directory (ending in "/"), also for test files.
    const std::string& Directory() const { return m_strDir; }

    // Message n (from 1) as received: the data bytes with the transparency
    // dots removed; "" when there is none.
    std::string Message(int n) const;
    // Its envelope: the HELO or EHLO name, MAIL FROM, then every RCPT TO.
    std::vector<std::string> Envelope(int n) const;
    // The number of messages received.
    int Count() const;

    // The Python interpreter that has aiosmtpd (Debian's own).
    static const char* Python();

private:
    std::string m_strDir;
    ZYTTestServerProcess m_process;
};

#endif  // ZYT_TEST_SMTP_SERVER_H
