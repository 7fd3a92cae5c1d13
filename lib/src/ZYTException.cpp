// ZYTException and ZYTSystemException.
#include "ZYTException.h"

// Type names are single static objects, so GetType returns the same reference for every exception
// of a kind.
const ZYTString ZYTException::m_strGenericType("Generic");
const ZYTString ZYTSystemException::m_strSystemType("System");
const ZYTString ZYTSystemException::m_strOutOfMemory("Out of memory");

ZYTException::ZYTException() : m_dwCode(0) {}

ZYTException::ZYTException(const ZYTString& strMsg, std::uint32_t dwCode)
    : m_strMsg(strMsg), m_dwCode(dwCode) {}

ZYTException::~ZYTException() = default;

const ZYTString& ZYTException::GetType() const { return m_strGenericType; }
const ZYTString& ZYTException::GetMsg() const { return m_strMsg; }
void ZYTException::SetMsg(const ZYTString& strMsg) { m_strMsg = strMsg; }
std::uint32_t ZYTException::GetCode() const { return m_dwCode; }
void ZYTException::SetCode(std::uint32_t dwCode) { m_dwCode = dwCode; }

ZYTSystemException::ZYTSystemException(std::uint32_t dwCode) : ZYTException(ZYTString(), dwCode) {}

ZYTSystemException::~ZYTSystemException() = default;

const ZYTString& ZYTSystemException::GetType() const { return m_strSystemType; }

// The message comes from the code alone; m_strMsg is never read here.
const ZYTString& ZYTSystemException::GetMsg() const {
    std::uint32_t code = GetCode();
    if (code == CODE_OUT_OF_MEMORY) {
        return m_strOutOfMemory;
    }
    // Codes other than out of memory write into m_strMsgBuffer, which every call overwrites.
    m_strMsgBuffer = code == CODE_OUT_OF_RANGE ? "Out of range" : "Unknown";
    return m_strMsgBuffer;
}
