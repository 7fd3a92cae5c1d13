/*
 * Sends one e-mail over SMTP, from the object's fields and an optional MIME body. SendInt checks
 * the fields, builds the whole message text and connects a non-blocking TCP socket. Dialogue then
 * runs the exchange in order: greeting, HELO or EHLO (with STARTTLS and AUTH when asked), RSET,
 * MAIL FROM, one RCPT TO per address, DATA, the message and QUIT. Each command goes through
 * SendCommand to SendAll and CheckResponse/ReceiveSome, which use the TLS layer in m_pTls instead
 * of the socket while it is set. Failures set m_strLastError and m_nLastErrorCode, and they throw
 * only when m_bThrowExceptions is set.
 */
#include "ZYTMail.h"

#include <unistd.h>

#include <cerrno>
#include <memory>

#include "ZYTBuffer.h"
#include "ZYTException.h"
#include "ZYTSmtpText.h"
#include "ZYTSmtpTls.h"

namespace {

const char kCrLf[] = "\r\n";
// One receive of a reply.
constexpr std::uint32_t kReceiveSize = 2048;
// A reply longer than this is taken as it stands rather than read further.
constexpr std::uint32_t kMaxReply = 64 * 1024;
// The most bytes one send is offered.
constexpr std::uint32_t kSendChunk = 1024 * 1024;

// True when the reply holds its last line: it ends with a line break and
// that line's code is followed by a space (or nothing), not by "-".
bool IsCompleteReply(const ZYTString& strReply) {
    // Example: "250-a\r\n250 b\r\n" (14 bytes) ends with a line break, the scan back stops at
    // offset 7, and p[10] is a space, so the reply is complete; "250-a\r\n" alone scans back to 0
    // and finds "-" at p[3], so more is read.
    std::uint32_t n = strReply.Length();
    if (n == 0 || strReply.GetPtr()[n - 1] != '\n') {
        return false;
    }
    const char* p = strReply.GetPtr();
    std::uint32_t dwLast = n - 1;
    while (dwLast > 0 && p[dwLast - 1] != '\n') {
        --dwLast;
    }
    // A last line shorter than four bytes, such as "25\n", has no room for a "-" and counts as
    // complete.
    return n - dwLast < 4 || p[dwLast + 3] != '-';
}

}  // namespace

// Port 25 on localhost, priority 3, and m_nTimeout of 30000 ms; that timeout is allowed to each
// wait on its own, not to the whole exchange.
ZYTMail::ZYTMail()
    : m_strServer("localhost"),
      m_strContentType("text/plain"),
      m_nPort(25),
      m_nPriority(3),
      m_nTimeout(30000),
      m_bStartTLS(false),
      m_bVerifyCertificate(true),
      m_nLastErrorCode(0),
      m_nLastResponseCode(0),
      m_pTls(nullptr) {}

ZYTMail::~ZYTMail() = default;

bool ZYTMail::Send() {
    return SendInt(nullptr);
}

bool ZYTMail::Send(ZYTMime& mime) {
    return SendInt(&mime);
}

// The list takes this object's exception setting, so a failing Add reports the same way as the
// rest of the class; the line is stored as "Name: value\r\n".
bool ZYTMail::AddHeader(const ZYTString& strName, const ZYTString& strValue) {
    m_Headers.m_bThrowExceptions = m_bThrowExceptions;
    return m_Headers.Add(strName + ": " + strValue + kCrLf);
}

// Splits on ";" or "," and skips empty entries, but keeps white space: "a@x; b@y,,c" gives "a@x",
// " b@y" and "c". The i == n case flushes the last entry.
void ZYTMail::MakeEmailList(const ZYTString& strAddresses, ZYTList<ZYTString>& list) {
    const char* p = strAddresses.GetPtr();
    std::uint32_t n = strAddresses.Length();
    std::uint32_t dwStart = 0;
    for (std::uint32_t i = 0; i <= n; ++i) {
        if (i == n || p[i] == ';' || p[i] == ',') {
            if (i > dwStart) {
                ZYTString strAddress;
                strAddress.Add(p + dwStart, i - dwStart);
                list.Add(strAddress);
            }
            dwStart = i + 1;
        }
    }
}

// Example: "a@x;b@y" gives "<a@x>,<b@y>"; an empty input gives an empty string, which BuildMessage
// uses to leave out the Cc line.
void ZYTMail::MakeRecpString(const ZYTString& strAddresses, ZYTString& strText) {
    strText.Empty();
    ZYTList<ZYTString> list;
    MakeEmailList(strAddresses, list);
    for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
        if (i != 0) {
            strText += ",";
        }
        strText += "<";
        strText += *list[i];
        strText += ">";
    }
}

// Throws only when m_bThrowExceptions is set; otherwise the caller's false result and
// m_strLastError carry the failure.
void ZYTMail::ThrowError() {
    if (m_bThrowExceptions) {
        throw ZYTException("ZYTMail: " + m_strLastError, 0);
    }
}

// A reply with the wrong code becomes the error, so the caller sees the server's text and code.
void ZYTMail::ThrowLastResponse() {
    m_strLastError = m_strLastResponse;
    m_nLastErrorCode = m_nLastResponseCode;
    ThrowError();
}

// Returns 0, the code no server reply has, so callers can write LocalFailure(...) != 0 to return
// false. Because m_strLastError is now non-empty, Expect can tell this 0 apart from a reply; with
// exceptions on, this call throws instead.
int ZYTMail::LocalFailure(const ZYTString& strText) {
    m_strLastResponse = strText;
    m_nLastResponseCode = 0;
    m_strLastError = strText;
    m_nLastErrorCode = 0;
    ThrowError();
    return 0;
}

bool ZYTMail::SendAll(ZYTSocket& socket, const char* pData, std::uint32_t dwLength) {
    // A non-blocking send takes only what fits into the socket's buffer; the
    // rest waits for room, each wait allowed m_nTimeout.
    if (m_pTls != nullptr) {
        // The TLS layer gets the whole buffer at once, with one timeout.
        ZYTSmtpTls::Result result = m_pTls->Write(pData, dwLength, m_nTimeout);
        if (result != ZYTSmtpTls::OK) {
            LocalFailure(result == ZYTSmtpTls::TIMEOUT ? "Timeout error." : "Network error.");
            return false;
        }
        return true;
    }
    std::uint32_t dwSent = 0;
    while (dwSent < dwLength) {
        // WaitWrite returning true with IsTimeout set means the socket never became writable
        // within m_nTimeout.
        if (!socket.WaitWrite(m_nTimeout) || socket.IsTimeout()) {
            LocalFailure("Timeout error.");
            return false;
        }
        // At most kSendChunk bytes per send; for example, 2.5 MiB goes out as at least three sends
        // of up to 1 MiB. A short send is fine, because GetBytes advances dwSent by what was
        // taken.
        std::uint32_t dwChunk = dwLength - dwSent < kSendChunk ? dwLength - dwSent : kSendChunk;
        if (!socket.Send(pData + dwSent, dwChunk)) {
            int nError = socket.GetError();
            // These errors mean "try again", so the loop waits for writability once more and does
            // not fail.
            if (nError == EWOULDBLOCK || nError == EAGAIN || nError == EINTR) {
                continue;
            }
            LocalFailure("Network error.");
            return false;
        }
        dwSent += socket.GetBytes();
    }
    return true;
}

// The line gets its CRLF here. For the message text this completes the final "\r\n." into the
// end-of-data line. The result is the reply code, or 0 when sending or receiving failed.
int ZYTMail::SendCommand(const ZYTString& strCommand, ZYTSocket& socket) {
    ZYTString strLine = strCommand;
    strLine += kCrLf;
    if (!SendAll(socket, strLine.GetPtr(), strLine.Length())) {
        return 0;
    }
    return CheckResponse(socket);
}

int ZYTMail::CheckResponse(ZYTSocket& socket) {
    // A reply may arrive in pieces and may have several lines; it is read
    // up to its last line, so that no piece is taken for the next reply.
    ZYTString strReply;
    char buffer[kReceiveSize];
    do {
        std::uint32_t dwRead = 0;
        if (!ReceiveSome(socket, buffer, sizeof buffer, dwRead)) {
            return 0;
        }
        strReply.Add(buffer, dwRead);
    } while (!IsCompleteReply(strReply) && strReply.Length() < kMaxReply);

    // The code is the value of the first three bytes; the text kept starts after the fourth byte
    // (the space or "-") and drops the last CRLF. Example: "250 OK\r\n" gives 250 and "OK". In a
    // multi-line reply the later lines stay in the text, prefixes and all, and Authenticate and
    // Extensions search that text.
    int nCode = strReply.Mid(0, strReply.Length() < 3 ? strReply.Length() : 3).GetIntVal();
    std::uint32_t dwEnd = strReply.Length();
    if (dwEnd >= 2 && strReply.GetPtr()[dwEnd - 2] == '\r' &&
        strReply.GetPtr()[dwEnd - 1] == '\n') {
        dwEnd -= 2;
    }
    m_strLastResponse = dwEnd > 4 ? strReply.Mid(4, dwEnd - 4) : ZYTString();
    m_nLastResponseCode = nCode;
    return nCode;
}

// dwRead is set only on success. Every failure goes through LocalFailure, so the caller only needs
// to pass the 0 on.
bool ZYTMail::ReceiveSome(ZYTSocket& socket, char* pBuffer, std::uint32_t dwSize,
                          std::uint32_t& dwRead) {
    if (m_pTls != nullptr) {
        ZYTSmtpTls::Result result = m_pTls->Read(pBuffer, dwSize, dwRead, m_nTimeout);
        if (result == ZYTSmtpTls::TIMEOUT) {
            return LocalFailure("Timeout error.") != 0;
        }
        // A TLS read of zero bytes means the connection has closed, the same as a plain receive of
        // 0.
        if (result == ZYTSmtpTls::FAILED || dwRead == 0) {
            return LocalFailure("Network error.") != 0;
        }
        return true;
    }
    if (!socket.WaitRead(m_nTimeout) || socket.IsTimeout()) {
        return LocalFailure("Timeout error.") != 0;
    }
    // A closed connection is a failure of the network, not a reply.
    if (!socket.Receive(pBuffer, dwSize) || socket.GetBytes() == 0) {
        return LocalFailure("Network error.") != 0;
    }
    dwRead = socket.GetBytes();
    return true;
}

// Checks every field before any connection is made. A CR or LF would start a header line of its
// own, so added headers, including each MIME part's, must pass ZYTIsOneHeaderLine. The first
// failure stops the later checks through bClean.
bool ZYTMail::CheckFields(const ZYTMime* pMime) {
    const ZYTString* const fields[] = {&m_strTo,      &m_strCc,          &m_strBcc,
                                       &m_strReplyTo, &m_strFrom,        &m_strFromName,
                                       &m_strSubject, &m_strContentType, &m_strCharset};
    bool bClean = true;
    for (const ZYTString* pField : fields) {
        bClean = bClean && !ZYTHasLineBreak(*pField);
    }
    for (std::uint32_t i = 0; bClean && i < m_Headers.GetCount(); ++i) {
        bClean = ZYTIsOneHeaderLine(*m_Headers[i]);
    }
    for (std::uint32_t i = 0; bClean && pMime != nullptr && i < pMime->GetCount(); ++i) {
        const ZYTMimePart& part = pMime->Get(i);
        bClean = !ZYTHasLineBreak(part.m_strContentType) && !ZYTHasLineBreak(part.m_strFileName) &&
                 !ZYTHasLineBreak(part.m_strContentID);
        for (std::uint32_t j = 0; bClean && j < part.GetHeaders().GetCount(); ++j) {
            bClean = ZYTIsOneHeaderLine(*part.GetHeaders()[j]);
        }
    }
    if (!bClean) {
        m_strLastError = "CR or LF in a header value.";
        ThrowError();
        return false;
    }
    // The extension fields go into commands: a line break there would add
    // commands of its own.
    if (ZYTHasLineBreak(m_strUser) || ZYTHasLineBreak(m_strPassword)) {
        m_strLastError = "CR or LF in a header value.";
        ThrowError();
        return false;
    }
    // A user name turns on AUTH, which is allowed only after STARTTLS.
    if (!m_strUser.IsEmpty() && !m_bStartTLS) {
        m_strLastError = "Authentication needs STARTTLS.";
        ThrowError();
        return false;
    }
    return true;
}

// The message is fully built before connecting; its head always ends with an empty line, so the
// body begins at the start of a line.
ZYTString ZYTMail::BuildMessage(ZYTMime* pMime) const {
    ZYTString strHead;
    strHead += "From: \"";
    strHead += m_strFromName;
    strHead += "\" <";
    strHead += m_strFrom;
    strHead += ">\r\n";
    ZYTString strList;
    MakeRecpString(m_strTo, strList);
    strHead += "To: ";
    strHead += strList;
    strHead += kCrLf;
    MakeRecpString(m_strCc, strList);
    if (!strList.IsEmpty()) {
        strHead += "Cc: ";
        strHead += strList;
        strHead += kCrLf;
    }
    if (!m_strReplyTo.IsEmpty()) {
        strHead += "Reply-To: <";
        strHead += m_strReplyTo;
        strHead += ">\r\n";
    }
    strHead += "Subject: ";
    strHead += m_strSubject;
    strHead += kCrLf;
    strHead += "X-Priority: ";
    strHead += static_cast<unsigned int>(m_nPriority);
    strHead += kCrLf;
    if (pMime != nullptr) {
        strHead += "MIME-Version: 1.0\r\n";
    }
    strHead += "X-Mailer: Quillet Library\r\n";
    for (std::uint32_t i = 0; i < m_Headers.GetCount(); ++i) {
        strHead += *m_Headers[i];
    }
    strHead += "Content-Type: ";
    if (pMime != nullptr) {
        strHead += pMime->GetContentType();
        strHead += "\r\n\r\nThis is a multi-part message in MIME format.\r\n\r\n";
    } else {
        strHead += m_strContentType.IsEmpty() ? ZYTString("text/plain") : m_strContentType;
        if (!m_strCharset.IsEmpty()) {
            strHead += "; charset=\"";
            strHead += m_strCharset;
            strHead += "\"";
        }
        strHead += "\r\n\r\n";
    }
    const ZYTString& strBody = pMime != nullptr ? pMime->GetOutput() : m_strBody;
    ZYTString strMessage;
    // The size set here leaves room beyond head and body for the appends to grow; for a 200-byte
    // head and a 3200-byte body it is 200 + 3200 + 100 + 16 = 3516.
    strMessage.SetSize(strHead.Length() + strBody.Length() + strBody.Length() / 32 + 16);
    ZYTAppendTransparent(strHead, strMessage);
    // The body starts a line of its own only when the head ends with one,
    // which it always does; its first line is stuffed like any other.
    ZYTAppendTransparent(strBody, strMessage);
    // SendCommand appends the CRLF that closes the "." line, which ends the data.
    strMessage += "\r\n\r\n.";
    return strMessage;
}

bool ZYTMail::Expect(int nCode, int nWanted, int nAlso) {
    // The last error is empty until something fails: a local failure has
    // set it (and been reported) when a reply code is 0 and it is not empty.
    if (nCode == 0 && !m_strLastError.IsEmpty()) {
        return false;
    }
    if (nCode != nWanted && nCode != nAlso) {
        ThrowLastResponse();
        return false;
    }
    return true;
}

// Sends one command and accepts either of two codes; pass the same code twice when only one will
// do.
bool ZYTMail::Step(ZYTSocket& socket, const ZYTString& strLine, int nWanted, int nAlso) {
    return Expect(SendCommand(strLine, socket), nWanted, nAlso);
}

namespace {

// Base64 on one line, as SMTP commands need it.
ZYTString Base64Line(const ZYTString& strText) {
    // The encoder's CRLFs are removed because a command must be a single line.
    ZYTString strCode;
    ZYTMimePart::EncodeBase64(strText, strCode);
    strCode.Replace("\r\n", "");
    return strCode;
}

}  // namespace

// The mechanisms are read from the last reply, which is EHLO's, since Extensions calls this right
// after it. PLAIN is tried before LOGIN. The PLAIN token is a zero byte, the user, a zero byte and
// the password, encoded together.
bool ZYTMail::Authenticate(ZYTSocket& socket) {
    ZYTString strMechanisms;
    if (!ZYTSmtpOffers(m_strLastResponse, "AUTH", &strMechanisms)) {
        strMechanisms.Empty();
    }
    if (ZYTSmtpHasWord(strMechanisms, "PLAIN")) {
        ZYTString strToken;
        strToken.Add("", 1);
        strToken += m_strUser;
        strToken.Add("", 1);
        strToken += m_strPassword;
        return Step(socket, "AUTH PLAIN " + Base64Line(strToken), 235, 235);
    }
    // LOGIN sends the command, then the encoded user, then the encoded password; the server
    // answers 334 after the first two and 235 at the end.
    if (ZYTSmtpHasWord(strMechanisms, "LOGIN")) {
        return Step(socket, "AUTH LOGIN", 334, 334) &&
               Step(socket, Base64Line(m_strUser), 334, 334) &&
               Step(socket, Base64Line(m_strPassword), 235, 235);
    }
    return LocalFailure("Server offers no AUTH PLAIN or LOGIN.") != 0;
}

// Runs only when STARTTLS or AUTH is needed, because plain HELO announces no extensions.
bool ZYTMail::Extensions(ZYTSocket& socket, const ZYTString& strHost) {
    if (!Step(socket, "EHLO " + strHost, 250, 250)) {
        return false;
    }
    if (m_bStartTLS) {
        if (!ZYTSmtpOffers(m_strLastResponse, "STARTTLS", nullptr)) {
            return LocalFailure("Server does not offer STARTTLS.") != 0;
        }
        if (!Step(socket, "STARTTLS", 220, 220)) {
            return false;
        }
        // The unique_ptr frees the layer when the handshake fails; only a layer that connected is
        // stored in m_pTls, and from then on SendAll and ReceiveSome go through it.
        std::unique_ptr<ZYTSmtpTls> pTls(new ZYTSmtpTls);
        ZYTSmtpTls::Result result =
            pTls->Connect(static_cast<int>(static_cast<unsigned int>(socket)), m_strServer,
                          m_bVerifyCertificate, m_strCAFile, m_nTimeout);
        if (result == ZYTSmtpTls::TIMEOUT) {
            return LocalFailure("Timeout error.") != 0;
        }
        if (result != ZYTSmtpTls::OK) {
            return LocalFailure("TLS handshake failed: " + pTls->GetError()) != 0;
        }
        m_pTls = pTls.release();
        // What the server said before TLS counts for nothing now.
        if (!Step(socket, "EHLO " + strHost, 250, 250)) {
            return false;
        }
    }
    return m_strUser.IsEmpty() || Authenticate(socket);
}

// The order of commands is fixed by the protocol, and each must get its expected code before the
// next is sent.
bool ZYTMail::Dialogue(ZYTSocket& socket, const ZYTString& strHost, const ZYTString& strMessage) {
    // The TLS layer lives as long as this dialogue, however it ends.
    struct TlsGuard {
        // Clearing m_pTls on every return keeps a later Send from using a layer whose socket is
        // closed.
        ~TlsGuard() {
            delete mail.m_pTls;
            mail.m_pTls = nullptr;
        }
        ZYTMail& mail;
    } guard{*this};

    if (!Expect(CheckResponse(socket), 220, 220)) {
        return false;
    }
    bool bExtended = m_bStartTLS || !m_strUser.IsEmpty();
    if (bExtended ? !Extensions(socket, strHost) : !Step(socket, "HELO " + strHost, 250, 250)) {
        return false;
    }
    if (!Step(socket, "RSET", 250, 250) ||
        !Step(socket, "MAIL FROM: <" + m_strFrom + ">", 250, 250)) {
        return false;
    }
    const ZYTString* const lists[] = {&m_strTo, &m_strCc, &m_strBcc};
    for (const ZYTString* pList : lists) {
        ZYTList<ZYTString> addresses;
        MakeEmailList(*pList, addresses);
        for (std::uint32_t i = 0; i < addresses.GetCount(); ++i) {
            if (!Step(socket, "RCPT TO: <" + *addresses[i] + ">", 250, 250)) {
                return false;
            }
        }
    }
    // DATA accepts 354 (go ahead) and also 250.
    if (!Step(socket, "DATA", 250, 354) || !Step(socket, strMessage, 250, 250)) {
        return false;
    }
    Quit(socket);
    return true;
}

// Results are ignored here, and m_strLastError is left unchanged.
void ZYTMail::Quit(ZYTSocket& socket) {
    // The message is delivered: nothing that happens now is a failure.
    static const char kQuit[] = "QUIT\r\n";
    if (m_pTls != nullptr) {
        char buffer[kReceiveSize];
        std::uint32_t dwRead;
        if (m_pTls->Write(kQuit, sizeof kQuit - 1, m_nTimeout) == ZYTSmtpTls::OK) {
            m_pTls->Read(buffer, sizeof buffer, dwRead, m_nTimeout);
        }
        return;
    }
    // One QUIT send and at most one read of its reply, each wait limited by m_nTimeout.
    if (socket.WaitWrite(m_nTimeout) && !socket.IsTimeout() &&
        socket.Send(kQuit, sizeof kQuit - 1) && socket.WaitRead(m_nTimeout) &&
        !socket.IsTimeout()) {
        char buffer[kReceiveSize];
        socket.Receive(buffer, sizeof buffer);
    }
}

bool ZYTMail::SendInt(ZYTMime* pMime) {
    // A MIME object with no parts is sent as a plain body.
    if (pMime != nullptr && pMime->GetCount() == 0) {
        pMime = nullptr;
    }
    if (pMime != nullptr && !pMime->Render()) {
        m_strLastError = "Cannot render MIME content.";
        ThrowError();
        return false;
    }
    // Errors are cleared only after rendering, so that Expect can use a non-empty last error to
    // mean a local failure in this send.
    m_strLastError.Empty();
    m_nLastErrorCode = 0;
    if (m_strFrom.IsEmpty()) {
        m_strLastError = "Sender's e-mail address not specified";
        ThrowError();
        return false;
    }
    if (m_strTo.IsEmpty()) {
        m_strLastError = "Recepient's e-mail address not specified";
        ThrowError();
        return false;
    }
    if (!CheckFields(pMime)) {
        return false;
    }
    char szHost[129];
    // One byte is kept back and zeroed, so the name is terminated even when gethostname fills the
    // buffer.
    if (gethostname(szHost, sizeof szHost - 1) != 0) {
        return LocalFailure("System cannot resolve computer name.") != 0;
    }
    szHost[sizeof szHost - 1] = 0;
    ZYTString strMessage = BuildMessage(pMime);

    ZYTTCPSocket socket;
    ZYTIPAddress address;
    // A server name that does not resolve fails without a connection
    // attempt.
    if (!address.SetIPAddressByName(m_strServer, m_nPort) || !socket.SetBlockingMode(false) ||
        !socket.BindAny() || !socket.Connect(address)) {
        return LocalFailure("Network error.") != 0;
    }
    if (!socket.Wait(m_nTimeout) || socket.IsTimeout()) {
        return LocalFailure("Timeout error.") != 0;
    }
    return Dialogue(socket, szHost, strMessage);
}
