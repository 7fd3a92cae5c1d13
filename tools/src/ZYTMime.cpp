/*
 * Builds MIME message bodies. ZYTMimePart::Render writes a part's own headers and an empty line
 * into m_strOutput, then its data encoded as m_nEncoding says. ZYTMime::Render gives each render a
 * new uuid-based boundary, renders every part and places it between boundary lines, then adds the
 * closing boundary. GetContentType embeds the current boundary, so it must be read after Render.
 * The base64 encoders replace their output string, while the other encoders append to it.
 */
#include "ZYTMime.h"

#include <uuid/uuid.h>

namespace {

const char kCrLf[] = "\r\n";
// Longest line of the 7bit and 8bit forms, without its CR LF.
constexpr std::uint32_t kMaxLine = 998;

// True only for a CR followed by an LF; the check i + 1 < n comes first, so a CR as the last byte
// never reads past the end.
bool StartsCrLf(const unsigned char* p, std::uint32_t i, std::uint32_t n) {
    return p[i] == '\r' && i + 1 < n && p[i + 1] == '\n';
}

// The 7bit and 8bit forms differ only in what a zero byte becomes.
void EncodeLines(const ZYTBuffer& data, ZYTString& text, bool bReplaceZero) {
    const unsigned char* p = data.GetPtr();
    std::uint32_t n = data.GetSize();
    std::uint32_t dwCounter = 0;
    // An input CR LF is copied as a line break and restarts the count. A lone CR or LF is copied
    // as a plain byte.
    for (std::uint32_t i = 0; i < n; ++i) {
        if (StartsCrLf(p, i, n)) {
            text += kCrLf;
            ++i;
            dwCounter = 1;
            continue;
        }
        // Inserts a CR LF before a byte once the line's count reaches kMaxLine, so long lines are
        // split without losing any byte.
        if (dwCounter != 0 && dwCounter % kMaxLine == 0) {
            text += kCrLf;
            dwCounter = 0;
        }
        char c = static_cast<char>(p[i]);
        // Only the 8bit form turns a zero byte into '?'; the 7bit form copies every byte, high
        // bytes included, unchanged.
        text += (c == 0 && bReplaceZero) ? '?' : c;
        ++dwCounter;
    }
}

// Copies by length, so a string holding zero bytes is encoded whole.
ZYTBuffer BytesOf(const ZYTString& source) {
    ZYTBuffer data;
    data.Copy(reinterpret_cast<const unsigned char*>(source.GetPtr()), source.Length());
    return data;
}

}  // namespace

// --- ZYTMimePart ----------------------------------------------------------------

ZYTMimePart::ZYTMimePart() : m_nDisposition(DISPOSITION_NONE), m_nEncoding(ENCODING_NONE) {}

ZYTMimePart::~ZYTMimePart() = default;

// Passes the part's exception mode on to the list before adding. The header is stored as "Name:
// value\r\n", and Render copies it out as stored, after the standard headers.
bool ZYTMimePart::AddHeader(const ZYTString& strName, const ZYTString& strValue) {
    m_Headers.m_bThrowExceptions = m_bThrowExceptions;
    return m_Headers.Add(strName + ": " + strValue + kCrLf);
}

// Rebuilds m_strOutput from empty on every call, so rendering again gives the same text rather
// than a doubled one.
void ZYTMimePart::Render() {
    static const char* const kEncodingNames[] = {nullptr, "binary", "base64", "quoted-printable",
                                                 "7bit",  "8bit"};
    m_strOutput.Empty();
    if (!m_strContentType.IsEmpty()) {
        m_strOutput += "Content-Type: ";
        m_strOutput += m_strContentType;
        m_strOutput += kCrLf;
    }
    // A value outside BINARY..8BIT is treated as none: no encoding header, and the data is copied
    // raw. Only in-range values index kEncodingNames.
    int nEncoding = (m_nEncoding >= ENCODING_BINARY && m_nEncoding <= ENCODING_8BIT)
                        ? m_nEncoding
                        : ENCODING_NONE;
    if (nEncoding != ENCODING_NONE) {
        m_strOutput += "Content-Transfer-Encoding: ";
        m_strOutput += kEncodingNames[nEncoding];
        m_strOutput += kCrLf;
    }
    if (!m_strContentID.IsEmpty()) {
        m_strOutput += "Content-Id: ";
        m_strOutput += m_strContentID;
        m_strOutput += kCrLf;
    }
    if (m_nDisposition == DISPOSITION_ATTACHMENT || m_nDisposition == DISPOSITION_INLINE) {
        m_strOutput += "Content-Disposition: ";
        m_strOutput += m_nDisposition == DISPOSITION_ATTACHMENT ? "attachment" : "inline";
        if (!m_strFileName.IsEmpty()) {
            ZYTString strName = m_strFileName;
            // A double quote would end the quoted file name early, so each one becomes "_":
            // a"b.txt is written as filename="a_b.txt".
            strName.Replace("\"", "_");
            m_strOutput += "; filename=\"";
            m_strOutput += strName;
            m_strOutput += "\"";
        }
        m_strOutput += kCrLf;
    }
    for (std::uint32_t i = 0; i < m_Headers.GetCount(); ++i) {
        m_strOutput += *m_Headers[i];
    }
    // The empty line that separates the part's headers from its content.
    m_strOutput += kCrLf;
    switch (nEncoding) {
        case ENCODING_BASE64: {
            // EncodeBase64 overwrites its output string, so it writes into a temporary that is
            // then appended, followed by a CR LF.
            ZYTString strBody;
            EncodeBase64(m_Data, strBody);
            m_strOutput += strBody;
            m_strOutput += kCrLf;
            break;
        }
        case ENCODING_QUOTED_PRINTABLE:
            EncodeQuotedPrintable(m_Data, m_strOutput);
            break;
        case ENCODING_7BIT:
            Encode7Bit(m_Data, m_strOutput);
            break;
        case ENCODING_8BIT:
            Encode8Bit(m_Data, m_strOutput);
            break;
        // Binary and none both copy the bytes unchanged.
        default:
            m_strOutput.Add(m_Data.GetPtr(), m_Data.GetSize());
            break;
    }
}

void ZYTMimePart::Clear() {
    m_Data.Empty();
    m_strContentType.Empty();
    m_strContentID.Empty();
    m_strFileName.Empty();
    m_strOutput.Empty();
    m_nDisposition = DISPOSITION_NONE;
    m_nEncoding = ENCODING_NONE;
    m_Headers.RemoveAll(true);
}

void ZYTMimePart::EncodeBase64(const ZYTBuffer& data, ZYTString& text) {
    const unsigned char* p = data.GetPtr();
    std::uint32_t n = data.GetSize();
    ZYTString strOut;
    strOut.SetSize(n / 3 * 4 + n / 57 * 2 + 4);
    std::uint32_t dwWritten = 0;
    std::uint32_t i = 0;
    // Each group of 3 input bytes becomes 4 characters. A CR LF follows every 76 characters, which
    // is 19 groups or 57 input bytes.
    for (; i + 3 <= n; i += 3) {
        strOut += MapBase64(p[i] >> 2);
        strOut += MapBase64(static_cast<unsigned char>(((p[i] & 0x03) << 4) | (p[i + 1] >> 4)));
        strOut += MapBase64(static_cast<unsigned char>(((p[i + 1] & 0x0F) << 2) | (p[i + 2] >> 6)));
        strOut += MapBase64(p[i + 2] & 0x3F);
        dwWritten += 4;
        if (dwWritten % 76 == 0) {
            strOut += kCrLf;
        }
    }
    // One leftover byte gives two characters and "==", so 0x4D gives "TQ==". Two leftover bytes
    // give three characters and "=".
    if (n - i == 1) {
        strOut += MapBase64(p[i] >> 2);
        strOut += MapBase64(static_cast<unsigned char>((p[i] & 0x03) << 4));
        strOut += "==";
    } else if (n - i == 2) {
        strOut += MapBase64(p[i] >> 2);
        strOut += MapBase64(static_cast<unsigned char>(((p[i] & 0x03) << 4) | (p[i + 1] >> 4)));
        strOut += MapBase64(static_cast<unsigned char>((p[i + 1] & 0x0F) << 2));
        strOut += "=";
    }
    // Moves the result into text, replacing whatever it held.
    text = static_cast<ZYTString&&>(strOut);
}

void ZYTMimePart::EncodeBase64(const ZYTString& source, ZYTString& text) {
    EncodeBase64(BytesOf(source), text);
}

void ZYTMimePart::EncodeQuotedPrintable(const ZYTBuffer& data, ZYTString& text) {
    const unsigned char* p = data.GetPtr();
    std::uint32_t n = data.GetSize();
    std::uint32_t dwLine = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (StartsCrLf(p, i, n)) {
            text += kCrLf;
            ++i;
            dwLine = 0;
            continue;
        }
        unsigned char c = p[i];
        // Printable ASCII except "=" (61) is written as itself. Spaces, tabs, control bytes, high
        // bytes and "=" become "=" plus two hex digits, so "=" becomes "=3D".
        bool bLiteral = (c >= 33 && c <= 60) || (c >= 62 && c <= 126);
        std::uint32_t dwWidth = bLiteral ? 1 : 3;
        // A soft break "=\r\n" is added when the next byte or escape would take the line past 75
        // characters, which keeps each line with its trailing "=" within 76.
        if (dwLine + dwWidth > 75) {
            text += "=\r\n";
            dwLine = 0;
        }
        if (bLiteral) {
            text += static_cast<char>(c);
        } else {
            text += '=';
            text += GetHex(c >> 4);
            text += GetHex(c);
        }
        dwLine += dwWidth;
    }
}

void ZYTMimePart::EncodeQuotedPrintable(const ZYTString& source, ZYTString& text) {
    EncodeQuotedPrintable(BytesOf(source), text);
}

void ZYTMimePart::Encode7Bit(const ZYTBuffer& data, ZYTString& text) {
    EncodeLines(data, text, false);
}

void ZYTMimePart::Encode7Bit(const ZYTString& source, ZYTString& text) {
    Encode7Bit(BytesOf(source), text);
}

void ZYTMimePart::Encode8Bit(const ZYTBuffer& data, ZYTString& text) {
    EncodeLines(data, text, true);
}

void ZYTMimePart::Encode8Bit(const ZYTString& source, ZYTString& text) {
    Encode8Bit(BytesOf(source), text);
}

// Maps 0–63 to the base64 alphabet A–Z, a–z, 0–9, "+" and "/"; any larger value gives "=". The
// callers only pass 6-bit values.
char ZYTMimePart::MapBase64(unsigned char value) {
    if (value < 26) {
        return static_cast<char>('A' + value);
    }
    if (value < 52) {
        return static_cast<char>('a' + value - 26);
    }
    if (value < 62) {
        return static_cast<char>('0' + value - 52);
    }
    if (value == 62) {
        return '+';
    }
    return value == 63 ? '/' : '=';
}

char ZYTMimePart::GetHex(unsigned char value) {
    // Uses only the low 4 bits, so GetHex(c >> 4) and GetHex(c) give both upper-case digits: 0x3D
    // becomes "3" and "D".
    return "0123456789ABCDEF"[value & 0x0F];
}

// --- ZYTMime --------------------------------------------------------------------

ZYTMime::ZYTMime() : m_nContentType(TYPE_MIXED) {}

ZYTMime::~ZYTMime() = default;

bool ZYTMime::Add(const ZYTMimePart& part) {
    // Passes the object's exception mode on to the part list before adding.
    m_Parts.m_bThrowExceptions = m_bThrowExceptions;
    return m_Parts.Add(part);
}

ZYTMimePart& ZYTMime::Get(std::uint32_t dwIndex) const {
    return *m_Parts[dwIndex];
}

void ZYTMime::SetContentTypeMixed() {
    m_nContentType = TYPE_MIXED;
}

void ZYTMime::SetContentTypeAlternative() {
    m_nContentType = TYPE_ALTERNATIVE;
}

// The given type replaces the multipart type; GetContentType still appends the boundary parameter
// to it.
void ZYTMime::SetCustomContentType(const ZYTString& strType) {
    m_strCustomContentType = strType;
    m_nContentType = TYPE_CUSTOM;
}

bool ZYTMime::Render() {
    // The boundary is renewed before the empty check, so even a failed render changes GetBoundary.
    uuid_t uuid;
    uuid_generate(uuid);
    char szUuid[37];
    uuid_unparse_lower(uuid, szUuid);
    m_strBoundary = "ZYTMimePart_";
    m_strBoundary += szUuid;

    m_strOutput.Empty();
    // With no parts, the output stays empty and false is returned; ZYTMail then sends its plain
    // body, as the tests show.
    if (m_Parts.GetCount() == 0) {
        return false;
    }
    for (std::uint32_t i = 0; i < m_Parts.GetCount(); ++i) {
        ZYTMimePart& part = *m_Parts[i];
        part.Render();
        // Each part is framed as "--boundary", CR LF, the part's output, and CR LF. The last part
        // is followed by "--boundary--".
        m_strOutput += "--";
        m_strOutput += m_strBoundary;
        m_strOutput += kCrLf;
        m_strOutput += part.GetOutput();
        m_strOutput += kCrLf;
    }
    m_strOutput += "--";
    m_strOutput += m_strBoundary;
    m_strOutput += "--\r\n";
    return true;
}

ZYTString ZYTMime::GetContentType() const {
    ZYTString strType;
    if (m_nContentType == TYPE_ALTERNATIVE) {
        strType = "multipart/alternative";
    } else if (m_nContentType == TYPE_CUSTOM) {
        strType = m_strCustomContentType;
    } else {
        strType = "multipart/mixed";
    }
    // The boundary parameter goes on a continuation line that starts with a tab, and holds the
    // boundary from the last Render.
    strType += ";\r\n\tboundary=\"";
    strType += m_strBoundary;
    strType += "\"";
    return strType;
}

// Resets the boundary, the output, the parts and the type; m_strCustomContentType keeps its value.
void ZYTMime::Clear() {
    m_strBoundary.Empty();
    m_strOutput.Empty();
    m_Parts.RemoveAll(true);
    m_nContentType = TYPE_MIXED;
}
