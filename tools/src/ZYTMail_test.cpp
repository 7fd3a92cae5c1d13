/*
 * Exercises ZYTMail's SMTP client from end to end against two kinds of peer. ZYTTestSmtpServer
 * records each delivered message, together with its envelope (HELO name, sender, recipients).
 * ZYTTestScriptedPeer answers each received line through a callback, so a test can script
 * refusals, silence, closed connections and multi-line replies. The tests check header layout and
 * order, dot transparency, large bodies, refusal of line breaks in header values, and error
 * reports by return value or ZYTException. They also cover the STARTTLS and AUTH path with
 * generated certificates. The ZYTSmtpText helpers are tested directly at the end.
 */
#include "ZYTMail.h"

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ZYTException.h"
#include "ZYTSmtpText.h"
#include "ZYTTestScriptedPeer.h"
#include "ZYTTestSmtpServer.h"

namespace {

// Copies by pointer and length, so zero bytes and everything after them survive the conversion.
std::string Std(const ZYTString& str) {
    return std::string(str.GetPtr(), str.Length());
}

// Adds with an explicit length, so a std::string holding embedded zeros, such as "\0\x01\xff", is
// copied whole.
ZYTString Bytes(const std::string& s) {
    ZYTString str;
    str.Add(s.data(), static_cast<std::uint32_t>(s.size()));
    return str;
}

std::string HostName() {
    // The buffer is one byte longer than the length passed to gethostname and is zero-filled, so
    // the result stays terminated even when a long name is cut short.
    char host[129] = {0};
    gethostname(host, 128);
    return host;
}

// Aims a mail object at a server on 127.0.0.1, with a sender and a
// recipient.
void AimAt(ZYTMail& mail, unsigned short port, std::uint32_t timeout) {
    mail.m_strServer = "127.0.0.1";
    mail.m_nPort = port;
    mail.m_nTimeout = timeout;
    mail.m_strFrom = "shop@example.org";
    mail.m_strTo = "a@example.org";
}

// Each test gets a fresh local server, and m_mail is aimed at its port with a 10000 timeout; if
// the server fails to start, the ASSERT in SetUp stops the test and prints the server's output.
class ZYTMailServer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.Start()) << m_server.Output();
        AimAt(m_mail, m_server.Port(), 10000);
    }
    ZYTTestSmtpServer m_server;
    ZYTMail m_mail;
};

TEST_F(ZYTMailServer, RecipientsInOrderBccHiddenHeadersInOrder) {
    // The envelope must list To, Cc and Bcc in that order, while the Bcc address must appear in no
    // header line of the message.
    m_mail.m_strTo = "a@example.org,b@example.org";
    m_mail.m_strCc = "c@example.org";
    m_mail.m_strBcc = "d@example.org";
    m_mail.m_strReplyTo = "help@example.org";
    m_mail.m_strFromName = "The Shop";
    m_mail.m_strSubject = "Order 7";
    m_mail.m_strCharset = "utf-8";
    m_mail.m_nPriority = 1;
    m_mail.m_strBody = "Thank you.\r\nBye";
    // Headers added with AddHeader are expected after X-Mailer and before Content-Type.
    m_mail.AddHeader("X-Tag", "1");
    ASSERT_TRUE(m_mail.Send()) << Std(m_mail.GetLastErrorStr());
    // A successful Send leaves an empty error text and a zero error code.
    EXPECT_TRUE(m_mail.GetLastErrorStr().IsEmpty());
    EXPECT_EQ(m_mail.GetLastErrorCode(), 0);

    // Entry 0 is the HELO argument, entry 1 the sender, and the rest are the recipients.
    std::vector<std::string> envelope = m_server.Envelope(1);
    EXPECT_EQ(envelope,
              (std::vector<std::string>{HostName(), "shop@example.org", "a@example.org",
                                        "b@example.org", "c@example.org", "d@example.org"}));
    // The body gets a CR LF after its last line, followed by one more empty line.
    EXPECT_EQ(m_server.Message(1),
              "From: \"The Shop\" <shop@example.org>\r\n"
              "To: <a@example.org>,<b@example.org>\r\n"
              "Cc: <c@example.org>\r\n"
              "Reply-To: <help@example.org>\r\n"
              "Subject: Order 7\r\n"
              "X-Priority: 1\r\n"
              "X-Mailer: Quillet Library\r\n"
              "X-Tag: 1\r\n"
              "Content-Type: text/plain; charset=\"utf-8\"\r\n"
              "\r\n"
              "Thank you.\r\nBye\r\n\r\n");
}

TEST_F(ZYTMailServer, EmptyContentTypeIsTextPlainAndTheObjectCanBeReused) {
    // With the content type emptied, Send still writes "Content-Type: text/plain". Sending twice
    // from one object must give two separate messages, each with only its own body.
    m_mail.m_strContentType.Empty();
    m_mail.m_strBody = "one";
    ASSERT_TRUE(m_mail.Send()) << Std(m_mail.GetLastErrorStr());
    m_mail.m_strBody = "two";
    ASSERT_TRUE(m_mail.Send()) << Std(m_mail.GetLastErrorStr());
    // The default priority of 3 and an empty Subject header are still written.
    const std::string head =
        "From: \"\" <shop@example.org>\r\nTo: <a@example.org>\r\nSubject: \r\n"
        "X-Priority: 3\r\nX-Mailer: Quillet Library\r\nContent-Type: text/plain\r\n\r\n";
    EXPECT_EQ(m_server.Message(1), head + "one\r\n\r\n");
    EXPECT_EQ(m_server.Message(2), head + "two\r\n\r\n");
}

TEST_F(ZYTMailServer, MimeBodyIsSentWithItsBoundary) {
    ZYTMimePart text;
    text.m_strContentType = "text/plain";
    text.m_nEncoding = ZYTMimePart::ENCODING_QUOTED_PRINTABLE;
    text.m_Data = ZYTString("Price = 5\r\n.\r\nend");
    ZYTMimePart file;
    file.m_strContentType = "application/octet-stream";
    file.m_nEncoding = ZYTMimePart::ENCODING_BASE64;
    file.m_nDisposition = ZYTMimePart::DISPOSITION_ATTACHMENT;
    file.m_strFileName = "a.bin";
    file.m_Data = Bytes(std::string("\0\x01\xff", 3));
    ZYTMime mime;
    mime.Add(text);
    mime.Add(file);
    ASSERT_TRUE(m_mail.Send(mime)) << Std(m_mail.GetLastErrorStr());
    // The boundary is read after Send, because ZYTMime::Render makes a new one on every call.
    std::string b = Std(mime.GetBoundary());
    // The quoted-printable line "." reaches the server stuffed and arrives
    // as it was written.
    EXPECT_EQ(m_server.Message(1),
              "From: \"\" <shop@example.org>\r\nTo: <a@example.org>\r\nSubject: \r\n"
              "X-Priority: 3\r\nMIME-Version: 1.0\r\nX-Mailer: Quillet Library\r\n"
              "Content-Type: multipart/mixed;\r\n\tboundary=\"" +
                  b +
                  "\"\r\n\r\n"
                  "This is a multi-part message in MIME format.\r\n\r\n"
                  "--" +
                  b +
                  "\r\nContent-Type: text/plain\r\n"
                  "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
                  "Price=20=3D=205\r\n.\r\nend\r\n"
                  "--" +
                  b +
                  "\r\nContent-Type: application/octet-stream\r\n"
                  "Content-Transfer-Encoding: base64\r\n"
                  "Content-Disposition: attachment; filename=\"a.bin\"\r\n\r\nAAH/\r\n\r\n"
                  "--" +
                  b + "--\r\n\r\n\r\n");
}

// A ZYTMime with no parts fails to render, so Send falls back to m_strBody and writes no
// MIME-Version header.
TEST_F(ZYTMailServer, EmptyMimeIsSentAsTheSinglePartBody) {
    ZYTMime mime;
    m_mail.m_strBody = "plain";
    ASSERT_TRUE(m_mail.Send(mime)) << Std(m_mail.GetLastErrorStr());
    std::string message = m_server.Message(1);
    EXPECT_EQ(message.find("MIME-Version"), std::string::npos);
    EXPECT_NE(message.find("Content-Type: text/plain\r\n\r\nplain\r\n"), std::string::npos);
}

TEST_F(ZYTMailServer, BodyLinesOfADotCannotEndTheMessage) {
    // Without the transparency rule the server would take the lone "." as
    // the end of the data and the rest as further commands.
    const std::string body =
        "first\r\n.\r\nMAIL FROM: <evil@example.org>\r\nRCPT TO: <victim@example.org>\r\n"
        "DATA\r\n.hidden\r\n..two\n.\nbare\rend\r\n.";
    m_mail.m_strBody = Bytes(body);
    ASSERT_TRUE(m_mail.Send()) << Std(m_mail.GetLastErrorStr());
    // One message with three envelope entries (HELO name, sender, one recipient) shows that the
    // MAIL, RCPT and DATA lines in the body travelled as data, not as commands.
    EXPECT_EQ(m_server.Count(), 1);
    EXPECT_EQ(m_server.Envelope(1).size(), 3u);
    std::string message = m_server.Message(1);
    // Skips the headers: the body starts after the first empty line.
    std::string received = message.substr(message.find("\r\n\r\n") + 4);
    // A bare LF or a bare CR in the body arrives as CR LF, so "..two\n.\nbare\rend" comes back as
    // "..two\r\n.\r\nbare\r\nend".
    EXPECT_EQ(received,
              "first\r\n.\r\nMAIL FROM: <evil@example.org>\r\nRCPT TO: <victim@example.org>\r\n"
              "DATA\r\n.hidden\r\n..two\r\n.\r\nbare\r\nend\r\n.\r\n\r\n");
}

TEST_F(ZYTMailServer, AFiveMegabyteMessageArrivesWhole) {
    std::string body;
    // Lines of about 80 bytes are added until there are at least 5 MiB. No line starts with a dot,
    // so dot transparency adds no bytes.
    for (int i = 0; body.size() < 5 * 1024 * 1024; ++i) {
        body += "line " + std::to_string(i) + " " + std::string(70, 'a' + i % 26) + "\r\n";
    }
    m_mail.m_strBody = Bytes(body);
    ASSERT_TRUE(m_mail.Send()) << Std(m_mail.GetLastErrorStr());
    std::string message = m_server.Message(1);
    std::string received = message.substr(message.find("\r\n\r\n") + 4);
    // The four extra bytes are the CR LF after the body and the final empty line. The full
    // comparison uses EXPECT_TRUE, which does not print both strings on failure.
    EXPECT_EQ(received.size(), body.size() + 4);
    EXPECT_TRUE(received == body + "\r\n\r\n");
}

TEST_F(ZYTMailServer, LineBreaksInHeaderValuesAreRefusedBeforeConnecting) {
    // Each case pairs a member pointer into ZYTMail with a value that holds a CR or an LF.
    struct Case {
        const char* name;
        ZYTString ZYTMail::*field;
        const char* value;
    } const cases[] = {
        {"subject", &ZYTMail::m_strSubject, "Hi\r\nBcc: victim@example.org"},
        {"to", &ZYTMail::m_strTo, "a@example.org>\r\nRCPT TO: <victim@example.org"},
        {"cc", &ZYTMail::m_strCc, "c@example.org\n"},
        {"bcc", &ZYTMail::m_strBcc, "d@example.org\rx"},
        {"from", &ZYTMail::m_strFrom, "shop@example.org\r\nX: y"},
        {"from name", &ZYTMail::m_strFromName, "Shop\nX-Evil: 1"},
        {"reply-to", &ZYTMail::m_strReplyTo, "r@example.org\n"},
        {"content type", &ZYTMail::m_strContentType, "text/html\r\nX: 1"},
        {"charset", &ZYTMail::m_strCharset, "utf-8\r\n"},
    };
    // Each case uses a fresh object in result mode, so one refusal cannot affect the next. The
    // refusal must carry code 0, meaning the error comes from no server reply.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZYTMail mail;
        mail.m_bThrowExceptions = false;
        AimAt(mail, m_server.Port(), 10000);
        // Assigns through the member pointer to the field that this case names.
        mail.*(c.field) = c.value;
        EXPECT_FALSE(mail.Send());
        EXPECT_EQ(Std(mail.GetLastErrorStr()), "CR or LF in a header value.");
        EXPECT_EQ(mail.GetLastErrorCode(), 0);
    }

    // This object keeps its default m_bThrowExceptions, and with that setting the refusal of a
    // custom header is expected as a ZYTException.
    ZYTMail header;
    AimAt(header, m_server.Port(), 10000);
    header.AddHeader("X-Visitor", "name\r\nBcc: victim@example.org");
    EXPECT_THROW(header.Send(), ZYTException);

    // A line break in a part's file name is refused as well; Render only replaces double quotes,
    // so CR and LF must be caught elsewhere.
    ZYTMimePart part;
    part.m_nDisposition = ZYTMimePart::DISPOSITION_ATTACHMENT;
    part.m_strFileName = "a.txt\"\r\nContent-Type: text/html";
    ZYTMime mime;
    mime.Add(part);
    m_mail.m_bThrowExceptions = false;
    EXPECT_FALSE(m_mail.Send(mime));
    EXPECT_EQ(Std(m_mail.GetLastErrorStr()), "CR or LF in a header value.");
    // A count of zero shows that none of the refused sends delivered a message.
    EXPECT_EQ(m_server.Count(), 0);
}

// No server is set on this object, so both errors come from checks made before any connection. The
// sender is checked first, then the recipient.
TEST(ZYTMail, MissingAddressesAreReportedByResultOrException) {
    ZYTMail mail;
    mail.m_bThrowExceptions = false;
    mail.m_strTo = "a@example.org";
    EXPECT_FALSE(mail.Send());
    EXPECT_EQ(Std(mail.GetLastErrorStr()), "Sender's e-mail address not specified");
    mail.m_strFrom = "shop@example.org";
    mail.m_strTo.Empty();
    EXPECT_FALSE(mail.Send());
    EXPECT_EQ(Std(mail.GetLastErrorStr()), "Recepient's e-mail address not specified");
    mail.m_bThrowExceptions = true;
    try {
        mail.Send();
        ADD_FAILURE() << "no exception";
    } catch (ZYTException& e) {
        // In exception mode the message is the same text, prefixed with "ZYTMail: ".
        EXPECT_EQ(Std(e.GetMsg()), "ZYTMail: Recepient's e-mail address not specified");
        EXPECT_EQ(e.GetCode(), 0u);
    }
}

// A mail object aimed at a scripted peer, reporting by result.
struct ScriptedMail {
    // A 300 timeout keeps the timeout tests short. The body is fixed at "hello" so the dialogue
    // test can match the end of the data.
    explicit ScriptedMail(ZYTTestScriptedPeer& peer) {
        mail.m_bThrowExceptions = false;
        AimAt(mail, peer.Port(), 300);
        mail.m_strBody = "hello";
    }
    ZYTMail mail;
};

// Answers any command with 250.
std::string Ok(const std::string&) {
    return "250 OK\r\n";
}

TEST(ZYTMailPeer, ARefusedRecipientGivesTheServersCodeAndText) {
    ZYTTestScriptedPeer peer("220 ready\r\n", [](const std::string& line) {
        // Only RCPT is refused; every other command is accepted.
        return line.rfind("RCPT", 0) == 0 ? std::string("550 5.1.1 No such user here\r\n")
                                          : Ok(line);
    });
    ScriptedMail m(peer);
    EXPECT_FALSE(m.mail.Send());
    // The error code is the reply code, and the error text is the reply without its code, its
    // separator and its CR LF.
    EXPECT_EQ(m.mail.GetLastErrorCode(), 550);
    EXPECT_EQ(Std(m.mail.GetLastErrorStr()), "5.1.1 No such user here");
    // After a refused recipient, DATA is never sent.
    EXPECT_EQ(peer.Received().find("DATA"), std::string::npos);

    ZYTTestScriptedPeer again("220 ready\r\n", [](const std::string& line) {
        return line.rfind("RCPT", 0) == 0 ? std::string("550 No\r\n") : Ok(line);
    });
    ScriptedMail t(again);
    t.mail.m_bThrowExceptions = true;
    try {
        t.mail.Send();
        ADD_FAILURE() << "no exception";
    } catch (ZYTException& e) {
        EXPECT_EQ(Std(e.GetMsg()), "ZYTMail: No");
    }
}

TEST(ZYTMailPeer, TheDialogueIsExactlyAsDocumented) {
    std::string data;
    bool inData = false;
    // The peer stays silent for each message line until the lone "." line, and then accepts the
    // message with 250.
    ZYTTestScriptedPeer peer("220 ready\r\n", [&](const std::string& line) {
        if (inData) {
            if (line != ".\r\n") {
                return std::string(ZYTTestScriptedPeer::kSilent);
            }
            inData = false;
            return std::string("250 queued\r\n");
        }
        if (line == "DATA\r\n") {
            inData = true;
            return std::string("354 go on\r\n");
        }
        return Ok(line);
    });
    ScriptedMail m(peer);
    // Both ";" and "," split addresses. RCPT lines are expected for To first, then for Bcc.
    m.mail.m_strTo = "a@x;b@x";
    m.mail.m_strBcc = "c@x";
    ASSERT_TRUE(m.mail.Send()) << Std(m.mail.GetLastErrorStr());
    // QUIT is sent after the message is accepted; its reply is not needed.
    for (int i = 0; i < 100 && peer.Received().find("QUIT\r\n") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::string received = peer.Received();
    std::string expectedStart = "HELO " + HostName() +
                                "\r\nRSET\r\nMAIL FROM: <shop@example.org>\r\n"
                                "RCPT TO: <a@x>\r\nRCPT TO: <b@x>\r\nRCPT TO: <c@x>\r\nDATA\r\n";
    EXPECT_EQ(received.substr(0, expectedStart.size()), expectedStart);
    // The expected end is the empty line after the headers, the body, the CR LF after the body,
    // the empty line, the "." terminator and QUIT.
    const std::string expectedEnd = "\r\n\r\nhello\r\n\r\n.\r\nQUIT\r\n";
    ASSERT_GT(received.size(), expectedEnd.size());
    EXPECT_EQ(received.substr(received.size() - expectedEnd.size()), expectedEnd);
}

TEST(ZYTMailPeer, DataAnsweredWith250IsAlsoAccepted) {
    ZYTTestScriptedPeer peer("220 ready\r\n", [](const std::string& line) {
        // Every line, the message lines too, gets 250: only the first one
        // after DATA is read as the message's reply.
        return Ok(line);
    });
    ScriptedMail m(peer);
    EXPECT_TRUE(m.mail.Send()) << Std(m.mail.GetLastErrorStr());
}

// The peer sends no greeting at all. Waiting between 300 ms and 5 s shows that m_nTimeout is read
// as milliseconds and is what ends the wait.
TEST(ZYTMailPeer, ASilentServerTimesOut) {
    ZYTTestScriptedPeer peer(
        "", [](const std::string&) { return std::string(ZYTTestScriptedPeer::kSilent); });
    ScriptedMail m(peer);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(m.mail.Send());
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(Std(m.mail.GetLastErrorStr()), "Timeout error.");
    EXPECT_EQ(m.mail.GetLastErrorCode(), 0);
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_LT(waited, std::chrono::milliseconds(5000));
}

TEST(ZYTMailPeer, AServerThatStopsAnsweringMidDialogueTimesOut) {
    ZYTTestScriptedPeer peer("220 ready\r\n", [](const std::string& line) {
        // The greeting and HELO succeed; the reply to RCPT never comes.
        return line.rfind("RCPT", 0) == 0 ? std::string(ZYTTestScriptedPeer::kSilent) : Ok(line);
    });
    ScriptedMail m(peer);
    EXPECT_FALSE(m.mail.Send());
    EXPECT_EQ(Std(m.mail.GetLastErrorStr()), "Timeout error.");
}

TEST(ZYTMailPeer, AConnectionClosedMidDialogueIsANetworkError) {
    ZYTTestScriptedPeer peer("220 ready\r\n", [](const std::string& line) {
        // kClose makes the peer drop the connection on MAIL. A closed connection reports "Network
        // error." with code 0, not a timeout.
        return line.rfind("MAIL", 0) == 0 ? std::string(ZYTTestScriptedPeer::kClose) : Ok(line);
    });
    ScriptedMail m(peer);
    EXPECT_FALSE(m.mail.Send());
    EXPECT_EQ(Std(m.mail.GetLastErrorStr()), "Network error.");
    EXPECT_EQ(m.mail.GetLastErrorCode(), 0);
}

TEST(ZYTMailPeer, MultiLineRepliesAreReadToTheirLastLine) {
    // The "220-" and "250-" lines continue a reply; only the line with a space after the code ends
    // it.
    ZYTTestScriptedPeer peer("220-first line\r\n220 second\r\n", [](const std::string& line) {
        if (line.rfind("HELO", 0) == 0) {
            return std::string("250-hello\r\n250 more\r\n");
        }
        return line.rfind("RCPT", 0) == 0 ? std::string("551-no\r\n551 really not\r\n") : Ok(line);
    });
    ScriptedMail m(peer);
    EXPECT_FALSE(m.mail.Send());
    EXPECT_EQ(m.mail.GetLastErrorCode(), 551);
    // The error text keeps the lines after the first, each with its own code: "551-no\r\n551
    // really not\r\n" becomes "no\r\n551 really not".
    EXPECT_EQ(Std(m.mail.GetLastErrorStr()), "no\r\n551 really not");
    // Each reply was taken whole: every command followed the reply to the
    // one before, none was answered by a line of an earlier reply.
    EXPECT_EQ(peer.Received().substr(peer.Received().find("RSET")),
              "RSET\r\nMAIL FROM: <shop@example.org>\r\nRCPT TO: <a@example.org>\r\n");
}

TEST(ZYTMailPeer, NobodyListeningIsANetworkError) {
    // The port comes from a peer that is destroyed when the block ends, so nothing listens there
    // and the connection is refused.
    unsigned short port;
    {
        ZYTTestScriptedPeer gone("", Ok);
        port = gone.Port();
    }
    ZYTMail mail;
    mail.m_bThrowExceptions = false;
    AimAt(mail, port, 2000);
    EXPECT_FALSE(mail.Send());
    EXPECT_EQ(Std(mail.GetLastErrorStr()), "Network error.");
}

TEST(ZYTMailPeer, AServerNameThatDoesNotResolveReachesNobody) {
    // No connection is tried, not even to a local address in its place.
    ZYTTestScriptedPeer peer("220 ready\r\n", Ok);
    ScriptedMail m(peer);
    // The .invalid suffix never resolves.
    m.mail.m_strServer = "no-such-host.invalid";
    EXPECT_FALSE(m.mail.Send());
    EXPECT_EQ(Std(m.mail.GetLastErrorStr()), "Network error.");
    EXPECT_EQ(peer.Received(), "");
}

// MakeEmailList appends to the list it is given, so "kept" stays at index 0. It splits on ";" and
// on ",", drops empty items and keeps spaces. MakeRecpString replaces "old" entirely, wraps each
// address in angle brackets and joins them with commas; empty input gives an empty string.
TEST(ZYTMail, MakeEmailListAndMakeRecpString) {
    struct Case {
        const char* input;
        std::vector<std::string> list;
        const char* header;
    } const cases[] = {
        {"A;B", {"A", "B"}, "<A>,<B>"},
        {"A; B", {"A", " B"}, "<A>,< B>"},
        {"A,B;C", {"A", "B", "C"}, "<A>,<B>,<C>"},
        {";;A,,", {"A"}, "<A>"},
        {"", {}, ""},
        {"one", {"one"}, "<one>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        ZYTList<ZYTString> list;
        list.Add(ZYTString("kept"));
        ZYTMail::MakeEmailList(c.input, list);
        ASSERT_EQ(list.GetCount(), c.list.size() + 1);
        EXPECT_EQ(Std(*list[0]), "kept");
        for (std::size_t i = 0; i < c.list.size(); ++i) {
            EXPECT_EQ(Std(*list[static_cast<std::uint32_t>(i + 1)]), c.list[i]);
        }
        ZYTString header = "old";
        ZYTMail::MakeRecpString(c.input, header);
        EXPECT_EQ(Std(header), c.header);
    }
}

// ZYTAppendTransparent appends to what the output already holds. It turns each CR, LF or CR LF
// into CR LF and doubles a dot only at the start of a line, including the very first byte:
// "x.y\r\n.." becomes "x.y\r\n...".
TEST(ZYTSmtpText, TransparencyAndHeaderLines) {
    struct Case {
        std::string in;
        std::string out;
    } const cases[] = {
        {"", ""},
        {".", ".."},
        {"a\r\n.\r\nb", "a\r\n..\r\nb"},
        {"a\n.b\rc", "a\r\n..b\r\nc"},
        {"\r\r\n\n", "\r\n\r\n\r\n"},
        {"x.y\r\n..", "x.y\r\n..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        ZYTString out = "head:";
        ZYTAppendTransparent(Bytes(c.in), out);
        EXPECT_EQ(Std(out), "head:" + c.out);
    }
    // ZYTIsOneHeaderLine accepts exactly one line ending in CR LF, with no other CR or LF anywhere
    // in it.
    EXPECT_TRUE(ZYTIsOneHeaderLine("X: 1\r\n"));
    EXPECT_FALSE(ZYTIsOneHeaderLine("X: 1\n"));
    EXPECT_FALSE(ZYTIsOneHeaderLine("X: 1\r\nY: 2\r\n"));
    EXPECT_FALSE(ZYTIsOneHeaderLine("X: \r1\r\n"));
    EXPECT_TRUE(ZYTHasLineBreak("a\nb"));
    EXPECT_FALSE(ZYTHasLineBreak("a b"));
}

}  // namespace

namespace {

// A self-signed certificate and its key, made with the openssl program in
// the server's directory; names: the subjectAltName entries.
bool MakeCertificate(const std::string& dir, const std::string& base, const std::string& names) {
    std::string output;
    // Runs "openssl req" to write dir+base+".pem" and an unencrypted dir+base+".key" (P-256, valid
    // for two days). It reports success only when the exit status is 0.
    int status = ZYTTestServerProcess::Run(
        "/usr/bin/openssl",
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", dir + base + ".key", "-out", dir + base + ".pem", "-days", "2", "-subj",
         "/CN=zyt-test", "-addext", "subjectAltName=" + names},
        output);
    return status == 0;
}

class ZYTMailTls : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = m_server.Directory();
        ASSERT_TRUE(MakeCertificate(m_dir, "good", "IP:127.0.0.1,DNS:localhost"));
    }
    // Starts the server with a certificate, and a login unless user is empty.
    void Start(const std::string& base, const std::vector<std::string>& more = {}) {
        std::vector<std::string> args = {
            "--tls-cert", m_dir + base + ".pem", "--tls-key", m_dir + base + ".key", "--user",
            "ada",        "--password",          "s3cret"};
        // Extra arguments come after the defaults.
        args.insert(args.end(), more.begin(), more.end());
        ASSERT_TRUE(m_server.Start(args)) << m_server.Output();
        m_mail.m_bThrowExceptions = false;
        AimAt(m_mail, m_server.Port(), 10000);
        m_mail.m_strBody = "secret body";
        m_mail.m_bStartTLS = true;
        // good.pem is self-signed, so it serves as its own CA file.
        m_mail.m_strCAFile = (m_dir + "good.pem").c_str();
        m_mail.m_strUser = "ada";
        m_mail.m_strPassword = "s3cret";
    }
    ZYTTestSmtpServer m_server;
    std::string m_dir;
    ZYTMail m_mail;
};

// The envelope after STARTTLS and AUTH must still begin with the HELO name.
TEST_F(ZYTMailTls, StartTlsAndAuthPlainDeliver) {
    Start("good");
    ASSERT_TRUE(m_mail.Send()) << Std(m_mail.GetLastErrorStr());
    EXPECT_EQ(m_server.Envelope(1),
              (std::vector<std::string>{HostName(), "shop@example.org", "a@example.org"}));
    EXPECT_NE(m_server.Message(1).find("\r\n\r\nsecret body\r\n"), std::string::npos);
}

TEST_F(ZYTMailTls, AuthLoginWhenTheServerOffersOnlyThat) {
    // The server offers only LOGIN, so the mail must use AUTH LOGIN instead of PLAIN.
    Start("good", {"--exclude-auth", "PLAIN"});
    ASSERT_TRUE(m_mail.Send()) << Std(m_mail.GetLastErrorStr());
    EXPECT_EQ(m_server.Count(), 1);
}

TEST_F(ZYTMailTls, AWrongPasswordGivesTheServersRefusal) {
    Start("good");
    m_mail.m_strPassword = "wrong";
    EXPECT_FALSE(m_mail.Send());
    // The server's 535 reply and its text are reported, and no message is delivered.
    EXPECT_EQ(m_mail.GetLastErrorCode(), 535);
    EXPECT_NE(Std(m_mail.GetLastErrorStr()).find("Authentication credentials invalid"),
              std::string::npos)
        << Std(m_mail.GetLastErrorStr());
    EXPECT_EQ(m_server.Count(), 0);
}

TEST_F(ZYTMailTls, CertificatesThatCannotBeTrustedStopTheSend) {
    // The server presents "other", which is valid only for mail.example.org, while the mail
    // connects to 127.0.0.1.
    ASSERT_TRUE(MakeCertificate(m_dir, "other", "DNS:mail.example.org"));
    Start("other");
    struct Case {
        const char* name;
        const char* caFile;  // relative to the directory; "" for the system's
        const char* reason;
    } const cases[] = {
        {"not trusted", "", "TLS handshake failed: self-signed certificate"},
        {"trusted but for another name", "other.pem", "TLS handshake failed: IP address mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty m_strCAFile means the system's trusted certificates, which do not include this
        // self-signed one. Trusting other.pem gets past that check, but the address still fails
        // the name check.
        m_mail.m_strCAFile = *c.caFile ? (m_dir + c.caFile).c_str() : "";
        EXPECT_FALSE(m_mail.Send());
        EXPECT_EQ(Std(m_mail.GetLastErrorStr()), c.reason);
        // A failed handshake reports code 0, because no SMTP reply code is involved.
        EXPECT_EQ(m_mail.GetLastErrorCode(), 0);
    }
    EXPECT_EQ(m_server.Count(), 0);
    // Checks turned off (a test server only): the mail goes through.
    m_mail.m_bVerifyCertificate = false;
    m_mail.m_strCAFile.Empty();
    EXPECT_TRUE(m_mail.Send()) << Std(m_mail.GetLastErrorStr());
}

// The plain fixture server offers no STARTTLS, so asking for it must fail before any message is
// sent.
TEST_F(ZYTMailServer, StartTlsNeedsAServerThatOffersIt) {
    m_mail.m_bThrowExceptions = false;
    m_mail.m_bStartTLS = true;
    EXPECT_FALSE(m_mail.Send());
    EXPECT_EQ(Std(m_mail.GetLastErrorStr()), "Server does not offer STARTTLS.");
    EXPECT_EQ(m_server.Count(), 0);
}

// A user and password without m_bStartTLS are refused before any message is sent.
TEST_F(ZYTMailServer, APasswordIsNeverSentWithoutTls) {
    m_mail.m_bThrowExceptions = false;
    m_mail.m_strUser = "ada";
    m_mail.m_strPassword = "s3cret";
    EXPECT_FALSE(m_mail.Send());
    EXPECT_EQ(Std(m_mail.GetLastErrorStr()), "Authentication needs STARTTLS.");
    EXPECT_EQ(m_server.Count(), 0);
}

TEST(ZYTSmtpText, ExtensionsOfAnEhloReply) {
    // The first line is the server name; the lines after it list one extension each.
    ZYTString reply = "zyt-test-smtpd\r\n250-SIZE 1000\r\n250-auth LOGIN PLAIN\r\n250 STARTTLS";
    ZYTString params;
    // The keyword matches without regard to case ("auth" against "AUTH"), and params receives the
    // rest of the line after the keyword.
    EXPECT_TRUE(ZYTSmtpOffers(reply, "AUTH", &params));
    EXPECT_EQ(Std(params), "LOGIN PLAIN");
    // ZYTSmtpHasWord matches whole words without regard to case, so "PLAI" is not found in "LOGIN
    // PLAIN".
    EXPECT_TRUE(ZYTSmtpHasWord(params, "plain"));
    EXPECT_FALSE(ZYTSmtpHasWord(params, "PLAI"));
    EXPECT_TRUE(ZYTSmtpOffers(reply, "STARTTLS", nullptr));
    EXPECT_FALSE(ZYTSmtpOffers(reply, "zyt-test-smtpd-not", nullptr));
    EXPECT_FALSE(ZYTSmtpOffers("host\r\n250 8BITMIME", "STARTTLS", nullptr));
}

}  // namespace
