// Bench only: bodies of the stand-in page objects (see ZYTmod.h here).
#include "ZYTmod.h"

ZYTString ZYTRequest::QueryString(const ZYTString&) const { return ZYTString(); }
bool ZYTResponse::Write(const char* text) {
    m_strOutput += text;
    return true;
}
bool ZYTResponse::Write(const ZYTString& text) {
    m_strOutput += text;
    return true;
}
std::uint32_t ZYTResponse::BinaryWrite(const unsigned char* data, std::uint32_t size) {
    m_strOutput.Add(data, size);
    return size;
}
bool ZYTResponse::Flush() { return true; }
ZYTString ZYTSession::Get(const ZYTString&) const { return ZYTString(); }
ZYTString ZYTApplication::Get(const ZYTString&) const { return ZYTString(); }

#ifdef ZYT_STANDIN_SETLOCALE
// Only while the library in use lacks it.
bool ZYTString::SetLocale(const ZYTString&) { return true; }
#endif
