/*
 * Tests ZYTResponse by running page code over a response built on the control block that
 * RunRequest passes in, then comparing what the test host recorded: status text and length,
 * numeric status, header block, body, count of header sends and write flags. The cases cover the
 * order of the header block, headers freezing at the first Flush, every write form, unbuffered
 * writing, a client that goes away, a partial send, SendAdditionalHeaders on its own, and Send.
 * All header lines and the body reach the host only through Flush or Send.
 */
#include "ZYTResponse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ZYTObjTestSupport.h"

namespace {

// Flush adds this line from POWERED_BY after every other header, so each expected block ends with
// it followed by the empty line that closes the block.
const char kPoweredBy[] = "X-Powered-By: Quillet v1.6.1\r\n";

// Runs the page code over a response of a plain GET.
ZYTTestResponse Page(const std::function<void(ZYTResponse&)>& code,
                     ZYTTestRequest request = ZYTTestRequest()) {
    return RunRequest(request, [&](EXTENSION_CONTROL_BLOCK* pECB) {
        // The response lives only inside this lambda, so anything not flushed before the code
        // returns is dropped with it.
        ZYTResponse response(pECB);
        code(response);
    });
}

}  // namespace

// Each row runs its code and then one Flush. The expected block shows the order Flush builds:
// AddHeader lines first, then Content-type, Set-Cookie lines, Expires, X-Powered-By and the
// closing empty line.
TEST(ZYTResponse, SendsTheHeaderBlockInItsOrder) {
    // The same moment as gmt; it is used for both the cookie's expiry and the page's Expires
    // header.
    const ZYTDateTime when(37, 49, 8, 6, 11, 1994, 0);
    const std::string gmt = "Sun, 06-Nov-1994 08:49:37 GMT";
    struct Row {
        const char* name;
        std::function<void(ZYTResponse&)> code;
        const char* status;
        DWORD statusCode;
        std::string headers;
        const char* body;
    } rows[] = {
        {"nothing written", [](ZYTResponse&) {}, "200 OK", 200,
         std::string("Content-type: text/html\r\n") + kPoweredBy + "\r\n", ""},
        {"every kind of line",
         [&](ZYTResponse& r) {
             // The expected block lists "a b" before "b" although "b" is made first, so the line
             // order follows the Cookies collection, not the order of the calls.
             r.Cookies("b") = "2";
             ZYTSetCookie& ab = r.Cookies("a b");
             // AddCookieHeaders URL-encodes name and value: "a b" becomes "a+b" and "x&y" becomes
             // "x%26y".
             ab = "x&y";
             ab.Expires = when;
             ab.Domain = "example.org";
             ab.Path = "/";
             ab.Secure = true;
             r.Expires = when;
             // StatusCode reads the leading 404 into dwHttpStatusCode; the status text goes to the
             // host unchanged.
             r.Status = "404 Not Found";
             r.ContentType = "text/plain";
             r.AddHeader("Cache-Control", "no-store");
             // An empty value still yields its line, "X-Second: " with a trailing space.
             r.AddHeader("X-Second", "");
             r.Write("gone");
         },
         "404 Not Found", 404,
         "Cache-Control: no-store\r\nX-Second: \r\nContent-type: text/plain\r\n"
         "Set-Cookie: a+b=x%26y; expires=" +
             gmt +
             "; domain=example.org; path=/; secure\r\n"
             "Set-Cookie: b=2\r\nExpires: " +
             gmt + "\r\n" + kPoweredBy + "\r\n",
         "gone"},
        {"redirect",
         [](ZYTResponse& r) {
             r.Write("moved");
             // Redirect adds Location to m_strHeaders before Flush adds Content-type, so Location
             // heads the block; the body written earlier is still sent.
             EXPECT_TRUE(r.Redirect("/next.zyt?a=1"));
         },
         "302 Object Moved", 302,
         std::string("Location: /next.zyt?a=1\r\nContent-type: text/html\r\n") + kPoweredBy +
             "\r\n",
         "moved"},
        {"clear after redirect keeps the status only",
         [](ZYTResponse& r) {
             r.AddHeader("X-Dropped", "1");
             r.Write("dropped");
             r.Redirect("/next");
             // Clear empties m_strHeaders, which drops X-Dropped and Location, and the output, but
             // not Status, so the page answers 302 with no Location line.
             r.Clear();
             r.Write("kept");
         },
         "302 Object Moved", 302, std::string("Content-type: text/html\r\n") + kPoweredBy + "\r\n",
         "kept"},
        // Line breaks from outside input cannot add headers or a body.
        {"line breaks in values",
         [](ZYTResponse& r) {
             // AppendHeaderText puts one space for each CR and each LF, so "\r\n" becomes two
             // spaces and the forged header stays inside the X-A line.
             r.AddHeader("X-A", "v\r\nSet-Cookie: evil=1");
             // The two line breaks become four spaces: "/x    <b>".
             r.Redirect("/x\r\n\r\n<b>");
             r.ContentType = "text/html\nX-B: 1";
             r.Cookies("c") = "1";
             r.Cookies("c").Path = "/\r\nX-C: 1";
             // The status text is cleaned too ("200 OK  X-D: 1", 14 bytes), while StatusCode reads
             // 200 from its leading number.
             r.Status = "200 OK\r\nX-D: 1";
         },
         "200 OK  X-D: 1", 200,
         std::string("X-A: v  Set-Cookie: evil=1\r\nLocation: /x    <b>\r\n"
                     "Content-type: text/html X-B: 1\r\nSet-Cookie: c=1; path=/  X-C: 1\r\n") +
             kPoweredBy + "\r\n",
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZYTTestResponse got = Page([&](ZYTResponse& r) {
            row.code(r);
            // The response never flushes by itself, so the row's output goes out only through this
            // call.
            EXPECT_TRUE(r.Flush());
        });
        EXPECT_EQ(got.status, row.status);
        EXPECT_EQ(got.statusSize, std::strlen(row.status));
        EXPECT_EQ(got.statusCode, row.statusCode);
        EXPECT_EQ(got.headers, row.headers);
        EXPECT_EQ(got.body, row.body);
        // Flush always has at least Content-type, so it always takes the
        // HSE_REQ_SEND_RESPONSE_HEADER_EX path, which sends once and sets fKeepConn to FALSE.
        EXPECT_EQ(got.headerSends, 1);
        EXPECT_FALSE(got.keepConnection);
    }
}

// Once the first Flush sets m_bHeadersSent, later changes only alter fields that no Flush sends
// again.
TEST(ZYTResponse, HeadersTakeEffectOnlyUntilTheFirstFlush) {
    ZYTTestResponse got = Page([](ZYTResponse& r) {
        r.Write("a");
        EXPECT_TRUE(r.Flush());
        r.Status = "404 Not Found";
        r.ContentType = "text/plain";
        // AddHeader still appends to m_strHeaders, but no later Flush offers that block to the
        // server.
        r.AddHeader("X-Late", "1");
        r.Cookies("late") = "1";
        // Redirect refuses after headers went out and leaves Status as the page set it.
        EXPECT_FALSE(r.Redirect("/elsewhere"));
        EXPECT_EQ(r.Status, "404 Not Found");
        r.Write("b");
        EXPECT_TRUE(r.Flush());
        // A Flush with nothing buffered returns true without calling the host.
        EXPECT_TRUE(r.Flush());
    });
    EXPECT_EQ(got.headerSends, 1);
    // dwHttpStatusCode is set only when the header block goes out, so the later 404 never reaches
    // it.
    EXPECT_EQ(got.statusCode, 200u);
    EXPECT_EQ(got.headers, std::string("Content-type: text/html\r\n") + kPoweredBy + "\r\n");
    EXPECT_EQ(got.body, "ab");
}

TEST(ZYTResponse, WritesEveryForm) {
    ZYTBuffer buffer;
    buffer = ZYTString("0123456789");
    ZYTString withZero;
    withZero.Add("x\0y", 3);
    const wchar_t wide[] = L"ab";
    ZYTTestResponse got = Page([&](ZYTResponse& r) {
        // A null pointer writes "0".
        EXPECT_TRUE(r.Write(static_cast<const char*>(nullptr)));
        // Write(ZYTString) takes the length from the string, so the embedded zero byte goes
        // through.
        EXPECT_TRUE(r.Write(withZero));
        // Wide text goes out as raw wchar_t bytes, sizeof(wchar_t) per character, with no
        // conversion.
        EXPECT_TRUE(r.WideWrite(wide));
        EXPECT_TRUE(r.WideWrite(static_cast<const wchar_t*>(nullptr)));
        EXPECT_TRUE(r.WideWrite(ZYTWString(L"c")));
        // A count of 0 or past the size means the whole buffer: 0 and 99 both give 10 bytes, while
        // 2 gives "01", which makes the 22-digit tail below.
        EXPECT_EQ(r.BinaryWrite(buffer, 0), 10u);
        EXPECT_EQ(r.BinaryWrite(buffer, 99), 10u);
        EXPECT_EQ(r.BinaryWrite(buffer, 2), 2u);
        // A zero size or a null pointer returns 0 and adds nothing.
        EXPECT_EQ(r.BinaryWrite(reinterpret_cast<const unsigned char*>("zz"), 0), 0u);
        EXPECT_EQ(r.BinaryWrite(nullptr, 5), 0u);
        EXPECT_TRUE(r.Flush());
    });
    std::string expected = std::string("0") + std::string("x\0y", 3);
    expected.append(reinterpret_cast<const char*>(wide), 2 * sizeof(wchar_t));
    expected.append(reinterpret_cast<const char*>(L"0"), sizeof(wchar_t));
    expected.append(reinterpret_cast<const char*>(L"c"), sizeof(wchar_t));
    expected += "0123456789012345678901";
    EXPECT_EQ(got.body, expected);
    // Everything stayed buffered until the one Flush, so the host saw a single synchronous
    // WriteClient.
    EXPECT_EQ(got.writeFlags, std::vector<DWORD>{HSE_IO_SYNC});
}

TEST(ZYTResponse, WithoutBufferEveryWriteSendsAtOnce) {
    ZYTTestResponse got = Page([](ZYTResponse& r) {
        r.Write("collected ");
        r.Buffer = false;
        // With Buffer off, Append flushes at once: this first send carries the header block and
        // "collected a".
        EXPECT_TRUE(r.Write("a"));
        EXPECT_TRUE(r.Write(ZYTString("b")));
        // BinaryWrite without the buffer first flushes, which sends nothing here, then hands the
        // bytes to SendBytes directly.
        EXPECT_EQ(r.BinaryWrite(reinterpret_cast<const unsigned char*>("cd"), 2), 2u);
        // Too late for the header block, which went out with the first write.
        r.AddHeader("X-Late", "1");
        EXPECT_TRUE(r.Flush());
    });
    EXPECT_EQ(got.headerSends, 1);
    EXPECT_EQ(got.headers, std::string("Content-type: text/html\r\n") + kPoweredBy + "\r\n");
    EXPECT_EQ(got.body, "collected abcd");
    // One send per write; the first one carried the earlier output too.
    EXPECT_EQ(got.writeFlags.size(), 3u);
}

// Each row makes the host fail a write or refuse the header block, and expects the response to
// stay finished afterwards.
TEST(ZYTResponse, TheClientGoingAwayEndsTheResponse) {
    struct Row {
        const char* name;
        bool buffer;
        std::uint32_t failWriteAfter;
        std::set<DWORD> refused;
        std::uint32_t binaryWritten;  // BinaryWrite's result before the failure shows
        std::string body;             // what the client received
    } rows[] = {
        {"mid-flush", true, 5, {}, 10, "01234"},
        {"mid direct write", false, 12, {}, 0, "0123456789ab"},
        {"before anything", true, 0, {}, 10, ""},
        {"header block refused",
         true,
         ZYTTestRequest::UNLIMITED,
         {HSE_REQ_SEND_RESPONSE_HEADER_EX},
         10,
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZYTTestRequest request;
        request.failWriteAfter = row.failWriteAfter;
        request.refusedRequests = row.refused;
        ZYTTestResponse got = Page(
            [&](ZYTResponse& r) {
                r.Buffer = row.buffer;
                EXPECT_TRUE(r.Write("0123456789"));
                // With Buffer on, BinaryWrite only collects and reports the full 10 before any
                // send is tried.
                EXPECT_EQ(r.BinaryWrite(reinterpret_cast<const unsigned char*>("abcdefghij"), 10),
                          row.binaryWritten);
                EXPECT_FALSE(r.Flush());
                EXPECT_FALSE(r.IsClientConnected());
                // Every later write and flush fails at once.
                EXPECT_FALSE(r.Write("x"));
                EXPECT_FALSE(r.WideWrite(L"x"));
                EXPECT_EQ(r.BinaryWrite(reinterpret_cast<const unsigned char*>("x"), 1), 0u);
                EXPECT_FALSE(r.Flush());
                // Send checks m_bClientGone too, so it sends nothing.
                EXPECT_FALSE(r.Send());
            },
            request);
        EXPECT_EQ(got.body, row.body);
    }
}

// A host that takes at most four bytes per call fails its third call with an
// error other than the client going away: the next Flush sends the rest once.
TEST(ZYTResponse, AFailedSendKeepsOnlyTheUnsentBytes) {
    // The replacement WriteClient must be a plain function pointer, so the lambda cannot capture;
    // it reaches the real block and its call count through statics.
    ZYTTestResponse got = RunRequest(ZYTTestRequest(), [](EXTENSION_CONTROL_BLOCK* pECB) {
        static EXTENSION_CONTROL_BLOCK* s_pReal;
        static int s_nCalls;
        s_pReal = pECB;
        s_nCalls = 0;
        // A copy keeps ConnID and ServerSupportFunction, so the header block still reaches the
        // test host.
        EXTENSION_CONTROL_BLOCK choppy = *pECB;
        choppy.WriteClient = [](HCONN, LPVOID pBuffer, LPDWORD lpdwBytes, DWORD dwFlags) -> BOOL {
            if (++s_nCalls == 3) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            *lpdwBytes = std::min<DWORD>(*lpdwBytes, 4);
            return s_pReal->WriteClient(s_pReal->ConnID, pBuffer, lpdwBytes, dwFlags);
        };
        ZYTResponse r(&choppy);
        r.Write("0123456789");
        EXPECT_FALSE(r.Flush());  // "0123" and "4567" went out
        EXPECT_TRUE(r.IsClientConnected());
        // The fourth call sends "89", and nothing is sent twice.
        EXPECT_TRUE(r.Flush());
        // SendAdditionalHeaders wrote the status code into the copy; it is copied back so the host
        // records it.
        pECB->dwHttpStatusCode = choppy.dwHttpStatusCode;
    });
    EXPECT_EQ(got.body, "0123456789");
    EXPECT_EQ(got.statusCode, 200u);
}

TEST(ZYTResponse, SendAdditionalHeadersAlone) {
    ZYTTestResponse got = Page([](ZYTResponse& r) {
        r.Status = "201 Created";
        // m_strHeaders is still empty, so this takes the plain HSE_REQ_SEND_RESPONSE_HEADER path
        // with an empty block and does not mark the headers sent.
        EXPECT_TRUE(r.SendAdditionalHeaders());
        r.Cookies("id") = "7";
        r.Write("body");
        // Only Flush marks the headers sent: it still completes its own
        // block, so the content type and the cookies are not lost.
        EXPECT_TRUE(r.Flush());
        r.Write(" more");
        EXPECT_TRUE(r.Flush());
    });
    EXPECT_EQ(got.status, "201 Created");
    EXPECT_EQ(got.statusSize, 11u);
    EXPECT_EQ(got.headers,
              std::string("Content-type: text/html\r\nSet-Cookie: id=7\r\n") + kPoweredBy + "\r\n");
    EXPECT_EQ(got.statusCode, 201u);
    // Two header sends: the plain one above and the EX block from Flush, whose lines the expected
    // headers show.
    EXPECT_EQ(got.headerSends, 2);
    EXPECT_EQ(got.body, "body more");

    // A refused plain header request leaves the client connected.
    ZYTTestRequest request;
    request.refusedRequests = {HSE_REQ_SEND_RESPONSE_HEADER};
    got = Page(
        [](ZYTResponse& r) {
            // A refused plain request returns false without setting m_bClientGone, and
            // dwHttpStatusCode is never written.
            EXPECT_FALSE(r.SendAdditionalHeaders());
            EXPECT_TRUE(r.IsClientConnected());
        },
        request);
    EXPECT_EQ(got.statusCode, 0u);
}

TEST(ZYTResponse, SendKeepsTheOutputAndNothingIsSentUnasked) {
    ZYTTestResponse got = Page([](ZYTResponse& r) {
        r.Write("abc");
        // Send writes the output with no header block and keeps it, so the following Flush sends
        // the header block and "abc" a second time.
        EXPECT_TRUE(r.Send());
        EXPECT_TRUE(r.Flush());
    });
    EXPECT_EQ(got.body, "abcabc");
    EXPECT_EQ(got.headerSends, 1);

    // Output never flushed is dropped with the response.
    got = Page([](ZYTResponse& r) { r.Write("lost"); });
    EXPECT_EQ(got.body, "");
    // Without a Flush, no header block is sent either.
    EXPECT_EQ(got.headerSends, 0);
}
