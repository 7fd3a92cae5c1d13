// ZYTMime.h - MIME body parts and multipart bodies, and the content encoders.
//
// A ZYTMimePart is one body part: its headers, its content as raw bytes and
// the transfer encoding of that content. A ZYTMime is an ordered list of parts
// that renders the multipart body with a fresh random boundary; ZYTMail sends
// it, and page code may use it for any multipart text. Nothing here parses
// MIME.
//
//     ZYTMimePart text;
//     text.m_strContentType = "text/plain; charset=\"utf-8\"";
//     text.m_nEncoding = ZYTMimePart::ENCODING_QUOTED_PRINTABLE;
//     text.m_Data = ZYTString("Hello");
//     ZYTMime mime;
//     mime.Add(text);
//     mime.Render();
//     use(mime.GetContentType(), mime.GetOutput());
//
// The encoders are class-level operations, usable on their own:
//
//     ZYTString text;
//     ZYTMimePart::EncodeBase64(ZYTString("abc"), text);   // "YWJj"
//
// No operation reports errors of its own; running out of memory throws as the
// core types do. Objects are not synchronised.
#ifndef ZYT_MIME_H
#define ZYT_MIME_H

#include "ZYTBuffer.h"
#include "ZYTList.h"
#include "ZYTObject.h"
#include "ZYTString.h"

class ZYT_API ZYTMimePart : public ZYTObject {
public:
    // Values of m_nDisposition.
    static constexpr int DISPOSITION_NONE = 0;
    static constexpr int DISPOSITION_ATTACHMENT = 1;
    static constexpr int DISPOSITION_INLINE = 2;
    // Values of m_nEncoding; any other value renders as ENCODING_NONE.
    static constexpr int ENCODING_NONE =
        0;  // no Content-Transfer-Encoding header, bytes as they are
    static constexpr int ENCODING_BINARY = 1;
    static constexpr int ENCODING_BASE64 = 2;
    static constexpr int ENCODING_QUOTED_PRINTABLE = 3;
    static constexpr int ENCODING_7BIT = 4;
    static constexpr int ENCODING_8BIT = 5;

    // Every field empty or 0.
    ZYTMimePart();
    // Copies every field, the extra headers and the last output included.
    ZYTMimePart(const ZYTMimePart&) = default;
    ZYTMimePart& operator=(const ZYTMimePart&) = default;
    ~ZYTMimePart() override;

    // Appends the header line name + ": " + value + CR LF, written after the
    // part's own headers. The list's result (false only when out of memory
    // with m_bThrowExceptions clear).
    bool AddHeader(const ZYTString& strName, const ZYTString& strValue);
    // Builds the output from scratch: Content-Type, Content-Transfer-Encoding,
    // Content-Id and Content-Disposition (each only when set), the extra
    // headers, an empty line, then the content in its encoding (base64 ends
    // with CR LF).
    void Render();
    // The result of the last Render().
    const ZYTString& GetOutput() const { return m_strOutput; }
    // Empties the content, the texts, the headers and the output; disposition
    // and encoding 0.
    void Clear();

    // text = the base64 form of the bytes (standard alphabet, "=" padding),
    // with CR LF after every 76 characters of complete 3-byte groups.
    static void EncodeBase64(const ZYTBuffer& data, ZYTString& text);
    static void EncodeBase64(const ZYTString& source, ZYTString& text);
    // Appends the quoted-printable form: bytes 33-60 and 62-126 as they are,
    // a CR LF pair as a line break, every other byte as "=" and two
    // upper-case hex digits; soft breaks ("=" CR LF) keep lines within 76
    // characters.
    static void EncodeQuotedPrintable(const ZYTBuffer& data, ZYTString& text);
    static void EncodeQuotedPrintable(const ZYTString& source, ZYTString& text);
    // Appends the bytes with a CR LF inserted so that no line exceeds 998
    // bytes. Encode8Bit writes "?" for a zero byte; Encode7Bit keeps it.
    // Neither removes bytes above 127.
    static void Encode7Bit(const ZYTBuffer& data, ZYTString& text);
    static void Encode7Bit(const ZYTString& source, ZYTString& text);
    static void Encode8Bit(const ZYTBuffer& data, ZYTString& text);
    static void Encode8Bit(const ZYTString& source, ZYTString& text);
    // The base64 character of a 6-bit value; "=" for anything above 63.
    static char MapBase64(unsigned char value);
    // The upper-case hex digit of the low four bits.
    static char GetHex(unsigned char value);

    // The Content-Type value, written as given.
    ZYTString m_strContentType;
    // One of the DISPOSITION_ values.
    int m_nDisposition;
    // File name of the Content-Disposition header ('"' is written as '_').
    ZYTString m_strFileName;
    // Value of the Content-Id header.
    ZYTString m_strContentID;
    // One of the ENCODING_ values.
    int m_nEncoding;
    // The content as raw bytes.
    ZYTBuffer m_Data;

    // The extra header lines, each complete with its CR LF (for checks
    // before sending).
    const ZYTList<ZYTString>& GetHeaders() const { return m_Headers; }

private:
    ZYTString m_strOutput;
    ZYTList<ZYTString> m_Headers;
};

class ZYT_API ZYTMime : public ZYTObject {
public:
    // Values of the content type kind.
    static constexpr int TYPE_MIXED = 1;
    static constexpr int TYPE_ALTERNATIVE = 2;
    static constexpr int TYPE_CUSTOM = -1;

    // No parts, multipart/mixed.
    ZYTMime();
    ~ZYTMime() override;

    // Appends a copy of the part. The list's result.
    bool Add(const ZYTMimePart& part);
    // The part at index; an index not below GetCount() throws out of range.
    ZYTMimePart& Get(std::uint32_t dwIndex) const;
    std::uint32_t GetCount() const { return m_Parts.GetCount(); }
    void SetContentTypeMixed();
    void SetContentTypeAlternative();
    // The type written in place of multipart/mixed or multipart/alternative.
    void SetCustomContentType(const ZYTString& strType);
    // Renders every part between boundary lines with a new random boundary
    // ("ZYTMimePart_" and a UUID) and a closing boundary line; no preamble.
    // False, with an empty output, when there are no parts.
    virtual bool Render();
    // The value of the enclosing Content-Type header: the type, ";" CR LF TAB
    // and boundary="..." with the boundary of the last Render(), so ask for
    // it after rendering.
    virtual ZYTString GetContentType() const;
    const ZYTString& GetOutput() const { return m_strOutput; }
    const ZYTString& GetBoundary() const { return m_strBoundary; }
    // Removes every part, empties boundary and output, back to mixed; the
    // custom type text is kept.
    void Clear();

private:
    ZYTList<ZYTMimePart> m_Parts;
    ZYTString m_strOutput;
    ZYTString m_strBoundary;
    int m_nContentType;
    ZYTString m_strCustomContentType;
};

#endif  // ZYT_MIME_H
