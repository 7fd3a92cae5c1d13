// ZYTConfig: reading, writing and looking up settings files.
#include "ZYTConfig.h"

#include <cstring>
#include <new>

#include "ZYTBuffer.h"
#include "ZYTException.h"
#include "ZYTFile.h"
#include "ZYTPtr.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0';
}

ZYTString TrimmedBytes(const char* p, std::uint32_t n) {
    std::uint32_t begin = 0;
    while (begin < n && IsBlank(p[begin])) {
        ++begin;
    }
    std::uint32_t end = n;
    while (end > begin && IsBlank(p[end - 1])) {
        --end;
    }
    ZYTString str;
    str.Add(p + begin, end - begin);
    return str;
}

// The first c in [p, pEnd), or null.
const char* FindChar(const char* p, const char* pEnd, char c) {
    if (p == pEnd) {
        return nullptr;
    }
    return static_cast<const char*>(std::memchr(p, c, static_cast<std::size_t>(pEnd - p)));
}

}  // namespace

ZYTConfig::ZYTConfig() = default;

ZYTConfig::~ZYTConfig() = default;

ZYTString ZYTConfig::Trim(const ZYTString& str) {
    return TrimmedBytes(str.GetPtr(), str.Length());
}

void ZYTConfig::ClearSettings() noexcept {
    m_Settings.RemoveAll(true);
}

bool ZYTConfig::AddSetting(const ZYTString& strName, const ZYTString& strValue) {
    try {
        PAIR pair{Trim(strName), Trim(strValue)};
        ZYTList<PAIR>* pValues = m_Settings(pair.m_strName);
        if (pValues == nullptr) {
            ZYTPtr<ZYTList<PAIR>> pNew(new ZYTList<PAIR>);
            m_Settings.Add(pair.m_strName, pNew.GetPtr());
            pValues = pNew.Detach();
        }
        return pValues->Add(pair);
    } catch (const ZYTSystemException& e) {
        // No memory for the setting is a false result, not an exception.
        if (e.GetCode() == ZYTSystemException::CODE_OUT_OF_MEMORY) {
            return false;
        }
        throw;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

std::uint32_t ZYTConfig::GetSettingCount(const ZYTString& strName) const {
    const ZYTList<PAIR>* pValues = m_Settings(strName);
    return pValues != nullptr ? pValues->GetCount() : 0;
}

ZYTString ZYTConfig::GetSetting(const ZYTString& strName, std::uint32_t dwIndex) const {
    const ZYTList<PAIR>* pValues = m_Settings(Trim(strName));
    if (pValues == nullptr) {
        return ZYTString();
    }
    return (*pValues)[dwIndex]->m_strValue;
}

bool ZYTConfig::BuildFromFile(const ZYTString& strPath) {
    ClearSettings();
    ZYTFile file;
    file.m_bThrowExceptions = false;
    // Reading needs read access only: a settings file the reader may not
    // change must still be readable.
    if (!file.Open(strPath, ZYTFile::MODE_READ)) {
        if (m_bThrowExceptions) {
            throw ZYTException("Cannot open the file specified.", 0);
        }
        return false;
    }
    ZYTBuffer data;
    if (!file.Read(data, 0)) {
        if (m_bThrowExceptions) {
            throw ZYTException("Cannot read from the file specified.", 0);
        }
        return false;
    }
    // A line runs up to, not including, the next "\n"; the text read is
    // followed by "\r\n", so the last line counts even without a line break
    // (the "\r" left in a line is trimmed away with the other blanks). Lines
    // without "=" are not settings.
    const char* p = reinterpret_cast<const char*>(data.GetPtr());
    const char* pEnd = p + file.GetBytes();
    const char* pLine = p;
    for (;;) {
        const char* pLf = FindChar(pLine, pEnd, '\n');
        const char* pLineEnd = pLf != nullptr ? pLf : pEnd;
        const char* pEq = FindChar(pLine, pLineEnd, '=');
        if (pEq != nullptr) {
            ZYTString strName;
            ZYTString strValue;
            strName.Add(pLine, static_cast<std::uint32_t>(pEq - pLine));
            strValue.Add(pEq + 1, static_cast<std::uint32_t>(pLineEnd - pEq - 1));
            if (!AddSetting(strName, strValue)) {
                return false;
            }
        }
        if (pLf == nullptr) {
            break;
        }
        pLine = pLf + 1;
    }
    return true;
}

bool ZYTConfig::SaveToFile(const ZYTString& strPath) const {
    ZYTString text;
    for (std::uint32_t i = 0; i < m_Settings.GetCount(); ++i) {
        const ZYTList<PAIR>& values = *m_Settings[i];
        for (std::uint32_t j = 0; j < values.GetCount(); ++j) {
            text += values[j]->m_strName;
            text += " = ";
            text += values[j]->m_strValue;
            text += "\r\n";
        }
    }
    ZYTFile file;
    file.m_bThrowExceptions = false;
    if (!file.Create(strPath, ZYTFile::MODE_WRITE)) {
        if (m_bThrowExceptions) {
            throw ZYTException("Cannot create the file specified.", 0);
        }
        return false;
    }
    if (!file.Write(text)) {
        if (m_bThrowExceptions) {
            throw ZYTException("Cannot write to the file specified.", 0);
        }
        return false;
    }
    file.Close();
    return true;
}
