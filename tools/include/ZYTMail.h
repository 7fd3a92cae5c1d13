// ZYTMail.h - sends one e-mail message through an SMTP server in one call.
//
// The page fills the public fields, adds extra header lines if it wants and
// calls Send(), with a ZYTMime for a multipart body. Each Send opens its own
// connection to m_strServer:m_nPort, runs the SMTP dialogue (HELO, RSET, MAIL,
// one RCPT per address of To, Cc and Bcc, DATA, the message, QUIT), writes the
// message headers itself and closes the connection again.
//
//     ZYTMail mail;
//     mail.m_strServer = "mail.example.org";
//     mail.m_strFrom = "shop@example.org";
//     mail.m_strTo = "a@example.org, b@example.org";
//     mail.m_strSubject = "Your order";
//     mail.m_strBody = "Thank you.";
//     mail.m_bThrowExceptions = false;
//     if (!mail.Send()) Response << mail.GetLastErrorStr();
//
// Failures: with m_bThrowExceptions set (the default) a failing Send throws a
// ZYTException "ZYTMail: " + the reason (code 0); with it clear Send returns
// false, GetLastErrorStr() tells the reason and GetLastErrorCode() the
// server's reply code (0 for a local failure). The reasons: "Cannot render
// MIME content.", "Sender's e-mail address not specified", "Recepient's
// e-mail address not specified", "CR or LF in a header value." (a field,
// an extra header or a MIME part header holds a line break, which could add
// headers or recipients: nothing is sent), "System cannot resolve computer
// name.", "Network error.", "Timeout error." (m_nTimeout milliseconds passed
// in one wait) or the text of a server reply with an unexpected code.
//
// The message body is sent with the SMTP transparency rules: every line
// break becomes CR LF and a line that starts with "." gets a second "." (the
// server removes it), so no body text can end the message early. The whole
// message is sent, however long.
//
// One object per request; the fields and headers keep their values between
// sends, so the object can be reused.
#ifndef ZYT_MAIL_H
#define ZYT_MAIL_H

#include <cstdint>

#include "ZYTList.h"
#include "ZYTMime.h"
#include "ZYTObject.h"
#include "ZYTSocket.h"
#include "ZYTString.h"

class ZYTSmtpTls;

class ZYT_API ZYTMail : public ZYTObject {
public:
    // Every field as documented below.
    ZYTMail();
    ~ZYTMail() override;

    // Sends m_strBody as a single-part message.
    bool Send();
    // Sends the multipart body of mime (rendered here); a MIME object without
    // parts sends m_strBody as Send() does.
    bool Send(ZYTMime& mime);
    // Appends the header line name + ": " + value + CR LF, written after the
    // X-Mailer line. The list's result.
    bool AddHeader(const ZYTString& strName, const ZYTString& strValue);
    const ZYTString& GetLastErrorStr() const { return m_strLastError; }
    int GetLastErrorCode() const { return m_nLastErrorCode; }

    // Appends the addresses of a list separated by ";" or ",", untrimmed and
    // without empty ones, to list.
    static void MakeEmailList(const ZYTString& strAddresses, ZYTList<ZYTString>& list);
    // text = the addresses as "<a>,<b>" for a header.
    static void MakeRecpString(const ZYTString& strAddresses, ZYTString& strText);

    // The whole sending procedure; mime may be null.
    bool SendInt(ZYTMime* pMime);
    // Sends command + CR LF and returns the code of the reply; 0 after a
    // local failure (reported as documented above).
    int SendCommand(const ZYTString& strCommand, ZYTSocket& socket);
    // Reads one complete reply and returns its code; 0 after a local failure.
    int CheckResponse(ZYTSocket& socket);
    // Throws "ZYTMail: " + the last error when m_bThrowExceptions is set.
    void ThrowError();
    // Makes the last reply the last error, then ThrowError().
    void ThrowLastResponse();

    // Recipients, separated by ";" or ",".
    ZYTString m_strTo;
    // Copy recipients, the same form.
    ZYTString m_strCc;
    // Blind copy recipients, the same form; never written into the headers.
    ZYTString m_strBcc;
    // One reply address.
    ZYTString m_strReplyTo;
    // The sender's address.
    ZYTString m_strFrom;
    // The sender's display name.
    ZYTString m_strFromName;
    // The SMTP server's host name or dotted address; "localhost".
    ZYTString m_strServer;
    // The message text when no MIME body is given.
    ZYTString m_strBody;
    ZYTString m_strSubject;
    // The content type of m_strBody; "text/plain".
    ZYTString m_strContentType;
    // The charset of m_strBody; none when empty.
    ZYTString m_strCharset;
    // The SMTP server's port; 25.
    unsigned short m_nPort;
    // The value of the X-Priority header; 3.
    unsigned short m_nPriority;
    // Milliseconds allowed for each wait on the server; 30000.
    std::uint32_t m_nTimeout;

    // --- encryption and authentication, off unless set ------------------------
    // Only when m_bStartTLS is set or m_strUser is not empty does the dialogue
    // greet with EHLO and use the extensions; otherwise it is the plain one.
    //
    // Switch the connection to TLS with STARTTLS after EHLO (false). A server
    // that does not offer it: "Server does not offer STARTTLS."; a failed
    // handshake: "TLS handshake failed: " and the reason (such as "self-signed
    // certificate" or "IP address mismatch").
    bool m_bStartTLS;
    // Check during STARTTLS that the server's certificate chains to a trusted
    // one and names m_strServer (true). Turn off only for a test server.
    bool m_bVerifyCertificate;
    // A PEM file of the trusted certificates, in place of the system's (empty).
    ZYTString m_strCAFile;
    // Log in with AUTH PLAIN or, when the server offers only that, AUTH LOGIN
    // (empty: no login). A password is only sent over TLS: without
    // m_bStartTLS nothing is sent and the error is "Authentication needs
    // STARTTLS."; a server offering neither mechanism: "Server offers no AUTH
    // PLAIN or LOGIN."; a refused login: the server's reply (535 and its text).
    ZYTString m_strUser;
    ZYTString m_strPassword;

private:
    // Records a local failure (reply code 0) and reports it; returns 0.
    int LocalFailure(const ZYTString& strText);
    // Receives up to size bytes, waiting m_nTimeout at most; false after a
    // local failure (also when the server closed).
    bool ReceiveSome(ZYTSocket& socket, char* pBuffer, std::uint32_t dwSize, std::uint32_t& dwRead);
    // EHLO, STARTTLS and AUTH as the extension fields ask; false after a
    // reported failure.
    bool Extensions(ZYTSocket& socket, const ZYTString& strHost);
    bool Authenticate(ZYTSocket& socket);
    // Sends a command and checks its reply code (nAlso: a second code that
    // will do); false after a reported failure.
    bool Step(ZYTSocket& socket, const ZYTString& strLine, int nWanted, int nAlso);
    // Checks a reply code as Step does.
    bool Expect(int nCode, int nWanted, int nAlso);
    // Sends every byte, waiting for the socket as often as needed; false
    // after a local failure.
    bool SendAll(ZYTSocket& socket, const char* pData, std::uint32_t dwLength);
    // The checks before any connection: false after reporting the failure.
    bool CheckFields(const ZYTMime* pMime);
    // The message text as sent after DATA, without the final "." line.
    ZYTString BuildMessage(ZYTMime* pMime) const;
    // Runs the dialogue on a connected socket.
    bool Dialogue(ZYTSocket& socket, const ZYTString& strHost, const ZYTString& strMessage);
    // The reply to QUIT, read without touching the results.
    void Quit(ZYTSocket& socket);

    ZYTString m_strLastError;
    ZYTString m_strLastResponse;
    int m_nLastErrorCode;
    int m_nLastResponseCode;
    ZYTList<ZYTString> m_Headers;
    // The TLS layer while a send runs over STARTTLS; null otherwise.
    ZYTSmtpTls* m_pTls;
};

#endif  // ZYT_MAIL_H
