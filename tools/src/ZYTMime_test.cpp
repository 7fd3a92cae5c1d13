/*
 * Tests ZYTMimePart and ZYTMime through tables of cases. Each encoder gets bytes made from a
 * std::string, and its output is compared byte for byte with the expected form. Single parts are
 * rendered with a chosen encoding, headers and data, and their GetOutput is checked. Multipart
 * messages are then rendered to check the boundary framing, a fresh boundary on every Render, the
 * content type that follows it, and failure when there are no parts.
 */
#include "ZYTMime.h"

#include <string>

#include <gtest/gtest.h>

#include "ZYTException.h"

namespace {

// Copies by the explicit size rather than to a terminator, so zero bytes inside the input (the
// "\0\xff\xfe" or "\0A" cases) reach the encoder.
ZYTString Bytes(const std::string& s) {
    ZYTString str;
    str.Add(s.data(), static_cast<std::uint32_t>(s.size()));
    return str;
}

// Builds from pointer and Length, so zero bytes in an encoder's output stay in the string that
// EXPECT_EQ compares.
std::string Std(const ZYTString& str) {
    return std::string(str.GetPtr(), str.Length());
}

// The shape every static encoder under test shares: the input first, then the string the result
// goes to.
typedef void (*Encoder)(const ZYTString&, ZYTString&);

struct EncodeCase {
    const char* name;
    Encoder encode;
    std::string input;
    std::string expected;
};

TEST(ZYTMimePart, EncodersGiveTheDocumentedForms) {
    // Three input bytes make four base64 characters, and "aaa" encodes as "YWFh", so 19 repeats
    // give a full 76-character line: 57 / 3 * 4 = 76. A 58th byte starts a new line holding
    // "YQ==", with no CR LF after the last, short line.
    std::string a57(57, 'a');
    std::string line76 = "YWFh";
    while (line76.size() < 76) {
        line76 += "YWFh";
    }
    // Quoted-printable lines hold at most 75 characters before a soft break "=\r\n". With 100
    // letters that is 75 + 25, and with 30 spaces (each "=20" is 3 characters) it is 25 escapes +
    // 5. A hard CR LF resets the count, so 70 + 75 needs no soft break. For 8bit and 7bit the
    // limit is 998 bytes per line, so 2000 bytes become 998 + 998 + 4. Only 8bit turns a zero byte
    // into '?'.
    const EncodeCase cases[] = {
        {"base64 abc", ZYTMimePart::EncodeBase64, "abc", "YWJj"},
        {"base64 ab", ZYTMimePart::EncodeBase64, "ab", "YWI="},
        {"base64 a", ZYTMimePart::EncodeBase64, "a", "YQ=="},
        {"base64 empty", ZYTMimePart::EncodeBase64, "", ""},
        {"base64 57 bytes", ZYTMimePart::EncodeBase64, a57, line76 + "\r\n"},
        {"base64 58 bytes", ZYTMimePart::EncodeBase64, a57 + "a", line76 + "\r\nYQ=="},
        {"base64 binary", ZYTMimePart::EncodeBase64, std::string("\0\xff\xfe", 3), "AP/+"},
        {"qp escapes", ZYTMimePart::EncodeQuotedPrintable, "a=b c", "a=3Db=20c"},
        {"qp crlf", ZYTMimePart::EncodeQuotedPrintable, "\r\n", "\r\n"},
        {"qp lone lf", ZYTMimePart::EncodeQuotedPrintable, "\n", "=0A"},
        {"qp lone cr", ZYTMimePart::EncodeQuotedPrintable, "x\r", "x=0D"},
        {"qp high and zero", ZYTMimePart::EncodeQuotedPrintable, std::string("\xe9\0", 2),
         "=E9=00"},
        {"qp 100 letters", ZYTMimePart::EncodeQuotedPrintable, std::string(100, 'a'),
         std::string(75, 'a') + "=\r\n" + std::string(25, 'a')},
        {"qp 75 letters", ZYTMimePart::EncodeQuotedPrintable, std::string(75, 'a'),
         std::string(75, 'a')},
        {"qp 30 spaces", ZYTMimePart::EncodeQuotedPrintable, std::string(30, ' '),
         [] {
             // Builds the expected output for 30 spaces: 25 escapes fill 75 characters, then a
             // soft break, then the remaining 5.
             std::string s;
             for (int i = 0; i < 25; ++i)
                 s += "=20";
             s += "=\r\n";
             for (int i = 0; i < 5; ++i)
                 s += "=20";
             return s;
         }()},
        {"qp break restarts the count", ZYTMimePart::EncodeQuotedPrintable,
         std::string(70, 'a') + "\r\n" + std::string(75, 'b'),
         std::string(70, 'a') + "\r\n" + std::string(75, 'b')},
        {"8bit zero", ZYTMimePart::Encode8Bit, std::string("\0A", 2), "?A"},
        {"7bit zero", ZYTMimePart::Encode7Bit, std::string("\0A", 2), std::string("\0A", 2)},
        {"7bit keeps high bytes", ZYTMimePart::Encode7Bit, "\xe9", "\xe9"},
        {"8bit 998 bytes", ZYTMimePart::Encode8Bit, std::string(998, 'x'), std::string(998, 'x')},
        {"8bit 999 bytes", ZYTMimePart::Encode8Bit, std::string(999, 'x'),
         std::string(998, 'x') + "\r\nx"},
        {"7bit after a line break", ZYTMimePart::Encode7Bit, "a\r\n" + std::string(998, 'x'),
         "a\r\n" + std::string(997, 'x') + "\r\nx"},
        {"7bit 2000 bytes", ZYTMimePart::Encode7Bit, std::string(2000, 'y'),
         std::string(998, 'y') + "\r\n" + std::string(998, 'y') + "\r\nyyyy"},
    };
    // SCOPED_TRACE puts the case name on any failure, so one loop can cover every row of the
    // table.
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ZYTString out;
        c.encode(Bytes(c.input), out);
        EXPECT_EQ(Std(out), c.expected);
    }
}

// Quoted-printable, 7bit and 8bit append to what the output already holds, so "keep:" survives.
// Base64 replaces it, so only "YQ==" is left.
TEST(ZYTMimePart, EncodersAppendOrReplaceAsDocumented) {
    ZYTString text = "keep:";
    ZYTMimePart::EncodeQuotedPrintable(ZYTString("="), text);
    ZYTMimePart::Encode7Bit(ZYTString("a"), text);
    ZYTMimePart::Encode8Bit(ZYTString("b"), text);
    EXPECT_EQ(Std(text), "keep:=3Dab");
    ZYTMimePart::EncodeBase64(ZYTString("a"), text);
    EXPECT_EQ(Std(text), "YQ==");
}

// Any value from 64 upward maps to '='. GetHex uses only the low four bits: 0xF3 gives '3'.
TEST(ZYTMimePart, MapBase64AndGetHex) {
    EXPECT_EQ(ZYTMimePart::MapBase64(0), 'A');
    EXPECT_EQ(ZYTMimePart::MapBase64(25), 'Z');
    EXPECT_EQ(ZYTMimePart::MapBase64(26), 'a');
    EXPECT_EQ(ZYTMimePart::MapBase64(51), 'z');
    EXPECT_EQ(ZYTMimePart::MapBase64(52), '0');
    EXPECT_EQ(ZYTMimePart::MapBase64(61), '9');
    EXPECT_EQ(ZYTMimePart::MapBase64(62), '+');
    EXPECT_EQ(ZYTMimePart::MapBase64(63), '/');
    EXPECT_EQ(ZYTMimePart::MapBase64(64), '=');
    EXPECT_EQ(ZYTMimePart::MapBase64(255), '=');
    EXPECT_EQ(ZYTMimePart::GetHex(0x0A), 'A');
    EXPECT_EQ(ZYTMimePart::GetHex(0xF3), '3');
}

// The encoding is a plain integer. The table below uses 0 none, 1 binary, 2 base64, 3
// quoted-printable, 4 7bit and 5 8bit.
struct PartCase {
    const char* name;
    int encoding;
    std::string data;
    std::string expected;
};

// Only base64 bodies end with an extra CR LF ("aGk=\r\n"). Encoding "none" adds no
// Content-Transfer-Encoding header and passes the lone LF in "a\nb" through unchanged. An unknown
// value such as 9 renders as none.
TEST(ZYTMimePart, RenderWritesHeadersThenTheEncodedBody) {
    const PartCase cases[] = {
        {"none", 0, "a\nb", "Content-Type: text/plain\r\n\r\na\nb"},
        {"binary", 1, std::string("\0\x01", 2),
         "Content-Type: text/plain\r\nContent-Transfer-Encoding: binary\r\n\r\n" +
             std::string("\0\x01", 2)},
        {"base64", 2, "hi",
         "Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\naGk=\r\n"},
        {"quoted-printable", 3, "a=b",
         "Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\na=3Db"},
        {"7bit", 4, std::string(999, 'x'),
         "Content-Type: text/plain\r\nContent-Transfer-Encoding: 7bit\r\n\r\n" +
             std::string(998, 'x') + "\r\nx"},
        {"8bit", 5, std::string("\0", 1),
         "Content-Type: text/plain\r\nContent-Transfer-Encoding: 8bit\r\n\r\n?"},
        {"unknown encoding counts as none", 9, "z", "Content-Type: text/plain\r\n\r\nz"},
    };
    for (const PartCase& c : cases) {
        SCOPED_TRACE(c.name);
        ZYTMimePart part;
        part.m_strContentType = "text/plain";
        part.m_nEncoding = c.encoding;
        part.m_Data = Bytes(c.data);
        part.Render();
        EXPECT_EQ(Std(part.GetOutput()), c.expected);
    }
}

// Headers come out as Content-Type, Content-Id, Content-Disposition, then extra headers in the
// order they were added. Double quotes in the file name become '_'.
TEST(ZYTMimePart, RenderWritesIdDispositionAndExtraHeadersInOrder) {
    ZYTMimePart part;
    part.m_strContentType = "image/png";
    part.m_strContentID = "<logo@x>";
    part.m_nDisposition = ZYTMimePart::DISPOSITION_ATTACHMENT;
    part.m_strFileName = "my \"best\".png";
    part.AddHeader("X-One", "1");
    part.AddHeader("X-Two", "2");
    part.Render();
    EXPECT_EQ(Std(part.GetOutput()),
              "Content-Type: image/png\r\nContent-Id: <logo@x>\r\n"
              "Content-Disposition: attachment; filename=\"my _best_.png\"\r\n"
              "X-One: 1\r\nX-Two: 2\r\n\r\n");

    part.m_nDisposition = ZYTMimePart::DISPOSITION_INLINE;
    part.m_strFileName.Empty();
    // Rendering a copy checks that copying keeps the extra headers and the other fields.
    ZYTMimePart copy = part;
    copy.Render();
    EXPECT_EQ(Std(copy.GetOutput()),
              "Content-Type: image/png\r\nContent-Id: <logo@x>\r\n"
              "Content-Disposition: inline\r\nX-One: 1\r\nX-Two: 2\r\n\r\n");

    // After Clear the part has no headers at all, so Render writes only the blank line that ends
    // the header block.
    copy.Clear();
    copy.Render();
    EXPECT_EQ(Std(copy.GetOutput()), "\r\n");
    EXPECT_EQ(copy.m_nDisposition, 0);
    EXPECT_EQ(copy.m_nEncoding, 0);
}

// Each part is written as "--" boundary CR LF, the part's own output, then CR LF. The message ends
// with "--" boundary "--" CR LF. Part one has no content type, so its output starts with the blank
// line.
TEST(ZYTMime, RenderFramesEveryPartWithTheBoundary) {
    ZYTMimePart one;
    one.m_Data = ZYTString("first");
    ZYTMimePart two;
    two.m_strContentType = "text/html";
    two.m_Data = ZYTString("<b>2</b>");
    ZYTMime mime;
    mime.Add(one);
    mime.Add(two);
    ASSERT_TRUE(mime.Render());
    std::string b = Std(mime.GetBoundary());
    // The boundary is "ZYTMimePart_" followed by 36 characters drawn only from lowercase hex
    // digits and '-'.
    ASSERT_EQ(b.size(), 12u + 36u);
    EXPECT_EQ(b.substr(0, 12), "ZYTMimePart_");
    EXPECT_EQ(b.find_first_not_of("0123456789abcdef-", 12), std::string::npos);
    EXPECT_EQ(Std(mime.GetOutput()), "--" + b + "\r\n\r\nfirst\r\n--" + b +
                                         "\r\nContent-Type: text/html\r\n\r\n<b>2</b>\r\n--" + b +
                                         "--\r\n");
    EXPECT_EQ(mime.GetCount(), 2u);
    EXPECT_EQ(Std(mime.Get(1).GetOutput()), "Content-Type: text/html\r\n\r\n<b>2</b>");
    // An index equal to the count is past the end and throws rather than returning a part.
    EXPECT_THROW(mime.Get(2), ZYTSystemException);
}

// The content type quotes the latest boundary after a folded line break. The setters change only
// the media type in front of it.
TEST(ZYTMime, EveryRenderTakesANewBoundaryAndTheContentTypeFollowsIt) {
    ZYTMime mime;
    mime.Add(ZYTMimePart());
    ASSERT_TRUE(mime.Render());
    ZYTString first = mime.GetBoundary();
    ASSERT_TRUE(mime.Render());
    ZYTString second = mime.GetBoundary();
    EXPECT_NE(first, second);
    EXPECT_EQ(Std(mime.GetContentType()), "multipart/mixed;\r\n\tboundary=\"" + Std(second) + "\"");
    mime.SetContentTypeAlternative();
    EXPECT_EQ(Std(mime.GetContentType()).substr(0, 23), "multipart/alternative;\r");
    mime.SetCustomContentType("multipart/related");
    EXPECT_EQ(Std(mime.GetContentType()).substr(0, 19), "multipart/related;\r");
    mime.Clear();
    EXPECT_EQ(mime.GetCount(), 0u);
    EXPECT_TRUE(mime.GetBoundary().IsEmpty());
    // Clear empties the boundary, but the content type is still formatted, with empty quotes.
    EXPECT_EQ(Std(mime.GetContentType()), "multipart/mixed;\r\n\tboundary=\"\"");
}

// With no parts Render returns false and leaves the output empty.
TEST(ZYTMime, RenderWithoutPartsFails) {
    ZYTMime mime;
    EXPECT_FALSE(mime.Render());
    EXPECT_TRUE(mime.GetOutput().IsEmpty());
}

}  // namespace
