// ZYTTestHttpClient.h - an HTTP/1.1 client for tests of real servers on
// loopback: one TCP connection, requests sent as raw bytes (so tests can send
// anything, malformed or slow), responses read with the Beast parser.
//
//     ZYTTestHttpClient client;
//     ASSERT_TRUE(client.Connect(port));
//     ASSERT_TRUE(client.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
//     ZYTTestHttpResponse response;
//     ASSERT_TRUE(client.Read(response));
//     EXPECT_EQ(response.status, 200u);
//
// Every wait has a time limit (seconds, 10 by default), so a test fails
// rather than hangs when a server does not answer.
//
// ConnectTls speaks HTTPS instead (OpenSSL's client): the same calls then
// send and read through TLS.
#ifndef ZYT_TEST_HTTP_CLIENT_H
#define ZYT_TEST_HTTP_CLIENT_H

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

// How ConnectTls shakes hands.
struct ZYTTestTlsOptions {
    // The certificate (PEM) the server's must be, or be issued by; "" takes
    // any certificate.
    std::string caFile;
    // The protocol versions offered (TLS1_VERSION ... TLS1_3_VERSION); 0
    // leaves the library's own. Versions below TLS 1.2 are offered for
    // real: the client lowers its own security level for them.
    int minVersion = 0;
    int maxVersion = 0;
};

struct ZYTTestHttpResponse {
    unsigned status = 0;
    std::string reason;
    // Header fields in order; names as sent.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The body came with chunked encoding.
    bool chunked = false;
    // The server allows another request on the connection.
    bool keepAlive = false;

    // The value of the first field of this name (compared without case),
    // "" when there is none; Has tells the two apart.
    std::string Get(const std::string& name) const;
    bool Has(const std::string& name) const;
};

class ZYTTestHttpClient {
public:
    explicit ZYTTestHttpClient(double timeoutSeconds = 10);
    ~ZYTTestHttpClient();
    ZYTTestHttpClient(const ZYTTestHttpClient&) = delete;
    ZYTTestHttpClient& operator=(const ZYTTestHttpClient&) = delete;

    // Connects to 127.0.0.1:port, closing an earlier connection first.
    bool Connect(std::uint16_t port);
    // Connects to 127.0.0.1:port and completes a TLS handshake. False with
    // OpenSSL's reason in error() when it fails.
    bool ConnectTls(std::uint16_t port, const ZYTTestTlsOptions& options = {});
    void Close();
    bool IsConnected() const { return m_nFd >= 0; }
    // Over TLS, the subject of the server's certificate ("CN=example") and
    // the protocol ("TLSv1.3"); "" otherwise.
    std::string PeerSubject() const;
    std::string Protocol() const;

    // Sends bytes as they are. False when the connection fails.
    bool Send(const std::string& bytes);
    // Reads one response; bHead: it answers a HEAD request (no body). False
    // when the connection ends or the time limit passes first, or the
    // response is malformed; error() then says why.
    bool Read(ZYTTestHttpResponse& response, bool bHead = false);
    // Connects to port, sends bytes as they are and reads one response; the
    // connection stays open for what the test does next. False when a step
    // fails; error() then says why.
    bool Exchange(std::uint16_t port, const std::string& bytes, ZYTTestHttpResponse& response);
    // Sends a request built from its parts (Host and, with a body,
    // Content-Length added) and reads its response.
    bool Request(const std::string& method, const std::string& target,
                 ZYTTestHttpResponse& response,
                 const std::vector<std::pair<std::string, std::string>>& headers = {},
                 const std::string& body = std::string());
    // Waits for the server to close the connection, reading and dropping
    // anything it still sends. True when it closed (or reset) within the
    // time limit.
    bool WaitForClose();

    const std::string& error() const { return m_strError; }
    void SetTimeout(double seconds) { m_dTimeout = seconds; }

    // One request on a fresh connection.
    static bool Fetch(std::uint16_t port, const std::string& method, const std::string& target,
                      ZYTTestHttpResponse& response,
                      const std::vector<std::pair<std::string, std::string>>& headers = {},
                      const std::string& body = std::string());

private:
    // Reads more bytes into m_strBuffer. 0: closed, -1: error or time-out.
    int Fill();
    int FillTls();

    int m_nFd = -1;
    SSL_CTX* m_pTlsContext = nullptr;
    SSL* m_pTls = nullptr;
    double m_dTimeout;
    std::string m_strBuffer;
    std::string m_strError;
};

#endif  // ZYT_TEST_HTTP_CLIENT_H
