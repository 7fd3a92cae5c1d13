/*
 * Writes and reads the module-list image whose layout is described in ZYTModuleList.h. A writer
 * first reserves room for the header, appends one record per module with AddRecord, and then calls
 * SetHeader once the count is known. Parse checks the magic, rejects any record count the byte
 * count cannot hold, and reads the records through Reader, which checks the bytes left before
 * every read. Records reach the caller only when every announced record was read whole.
 */
#include "ZYTModuleList.h"

#include <cstring>

namespace ZYTModuleList {

namespace {

// The trailing zero is part of the 4-byte magic.
const unsigned char kMagic[4] = {'M', 'D', 'L', 0};

// The byte order is fixed whatever the host is: 0x01020304 is written as 04 03 02 01.
void AddWord(ZYTBuffer& image, std::uint32_t dw) {
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(dw), static_cast<unsigned char>(dw >> 8),
        static_cast<unsigned char>(dw >> 16), static_cast<unsigned char>(dw >> 24)};
    image.Add(bytes, sizeof(bytes));
}

// The low word comes first, matching ReadTime.
void AddTime(ZYTBuffer& image, const FILETIME& ft) {
    AddWord(image, ft.dwLowDateTime);
    AddWord(image, ft.dwHighDateTime);
}

void AddText(ZYTBuffer& image, const ZYTString& str) {
    // Length()+1 writes the terminating zero too, so an empty path takes one byte.
    image.Add(reinterpret_cast<const unsigned char*>(str.GetPtr()), str.Length() + 1);
}

std::uint32_t Word(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Reads the image from a position forward, refusing every read that would
// leave it.
class Reader {
public:
    Reader(const unsigned char* p, std::uint32_t dwSize, std::uint32_t dwPos)
        : m_p(p), m_dwSize(dwSize), m_dwPos(dwPos) {}

    bool ReadTime(FILETIME& ft) {
        // m_dwPos never passes m_dwSize, so this difference cannot wrap. For example, with a size
        // of 20 and a position of 15, only 5 bytes are left and the read is refused.
        if (m_dwSize - m_dwPos < 8) {
            return false;
        }
        ft.dwLowDateTime = Word(m_p + m_dwPos);
        ft.dwHighDateTime = Word(m_p + m_dwPos + 4);
        m_dwPos += 8;
        return true;
    }
    bool ReadText(ZYTString& str) {
        // The search is bounded by the bytes left, so a path with no zero before the end is
        // refused. At the end of the image the length is 0 and the search finds nothing.
        const void* pZero = std::memchr(m_p + m_dwPos, 0, m_dwSize - m_dwPos);
        if (pZero == nullptr) {
            return false;
        }
        std::uint32_t dwLength =
            static_cast<std::uint32_t>(static_cast<const unsigned char*>(pZero) - (m_p + m_dwPos));
        str.Empty();
        str.Add(m_p + m_dwPos, dwLength);
        // Skips the terminator as well as the text.
        m_dwPos += dwLength + 1;
        return true;
    }

private:
    const unsigned char* m_p;
    std::uint32_t m_dwSize;
    std::uint32_t m_dwPos;
};

}  // namespace

// This field order must match the order Parse reads in.
void AddRecord(ZYTBuffer& image, const ZYTModuleInfo& info) {
    AddTime(image, info.m_ftSource);
    AddText(image, info.m_strSourceFile);
    AddTime(image, info.m_ftModule);
    AddText(image, info.m_strModuleFile);
    AddTime(image, info.m_ftData);
    AddText(image, info.m_strDataFile);
}

void SetHeader(ZYTBuffer& image, std::uint32_t dwBuildCounter, std::uint32_t dwCount) {
    // An empty image grows to 12 bytes. The header overwrites the first 12 bytes, so they must be
    // reserved before any record is added.
    if (image.GetSize() < HEADER_SIZE) {
        image.Resize(HEADER_SIZE);
    }
    ZYTBuffer header;
    header.Add(kMagic, sizeof(kMagic));
    AddWord(header, dwBuildCounter);
    AddWord(header, dwCount);
    std::memcpy(image.GetPtr(), header.GetPtr(), HEADER_SIZE);
}

bool Parse(const unsigned char* pImage, std::uint32_t dwSize, std::uint32_t& dwBuildCounter,
           bool& bRecordsIntact, std::vector<ZYTModuleInfo>& records) {
    // Cleared first, so a refused or damaged image leaves records empty and bRecordsIntact false.
    records.clear();
    bRecordsIntact = false;
    if (dwSize < HEADER_SIZE || std::memcmp(pImage, kMagic, sizeof(kMagic)) != 0) {
        return false;
    }
    dwBuildCounter = Word(pImage + 4);
    const std::uint32_t dwCount = Word(pImage + 8);
    // Every record takes at least 27 bytes: a count the file cannot hold is
    // refused before anything is reserved for it.
    if (dwCount > (dwSize - HEADER_SIZE) / 27) {
        return true;
    }
    // Filled separately and swapped in only after every record is read, so a truncated record
    // never reaches the caller.
    std::vector<ZYTModuleInfo> read(dwCount);
    Reader reader(pImage, dwSize, HEADER_SIZE);
    for (ZYTModuleInfo& info : read) {
        if (!reader.ReadTime(info.m_ftSource) || !reader.ReadText(info.m_strSourceFile) ||
            !reader.ReadTime(info.m_ftModule) || !reader.ReadText(info.m_strModuleFile) ||
            !reader.ReadTime(info.m_ftData) || !reader.ReadText(info.m_strDataFile)) {
            return true;
        }
    }
    records.swap(read);
    bRecordsIntact = true;
    return true;
}

}  // namespace ZYTModuleList
