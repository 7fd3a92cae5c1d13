/*
 * Checks the module list image byte for byte. SetHeader and AddRecord build an image from two
 * records, the test spells out the same bytes by hand, and Parse must read the counter and every
 * record back. A second test cuts and corrupts the image. It checks that Parse reports the header
 * and the intact flag as expected, keeps no partial records and reads only the given size.
 */
#include "ZYTModuleList.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Each of the six time words gets its own value, base plus 1 to 6, so a swapped or misplaced field
// changes the bytes or the record read back.
ZYTModuleInfo Info(const char* source, const char* module, const char* data, std::uint32_t base) {
    ZYTModuleInfo info;
    info.m_ftSource = FILETIME{base + 1, base + 2};
    info.m_ftModule = FILETIME{base + 3, base + 4};
    info.m_ftData = FILETIME{base + 5, base + 6};
    info.m_strSourceFile = source;
    info.m_strModuleFile = module;
    info.m_strDataFile = data;
    return info;
}

// The four bytes of dw, lowest first: 0x11223344 gives 44 33 22 11.
std::string Word(std::uint32_t dw) {
    return std::string{static_cast<char>(dw), static_cast<char>(dw >> 8),
                       static_cast<char>(dw >> 16), static_cast<char>(dw >> 24)};
}

// The path followed by its terminating zero byte, as each path is stored in a record.
std::string Text(const char* psz) {
    return std::string(psz, std::strlen(psz) + 1);
}

// The list image of two modules, through the functions under test.
ZYTBuffer Image(const std::vector<ZYTModuleInfo>& infos, std::uint32_t dwCounter) {
    ZYTBuffer image;
    // The header carries the number of records that follow, and the records are then appended in
    // the order given.
    ZYTModuleList::SetHeader(image, dwCounter, static_cast<std::uint32_t>(infos.size()));
    for (const ZYTModuleInfo& info : infos) {
        ZYTModuleList::AddRecord(image, info);
    }
    return image;
}

const std::vector<ZYTModuleInfo> kInfos = {
    Info("/site/a.zyt", "/m/ZYT_0_app.so", "/m/ZYT_0_app.data", 0x01020300),
    Info("/site/b.zyt", "/m/ZYT_4_app.so", "/m/ZYT_4_app.data", 0xA0B0C000),
};

}  // namespace

TEST(ZYTModuleList, ImageIsLaidOutByteForByte) {
    ZYTBuffer image = Image(kInfos, 0x11223344);
    // The three magic letters and their zero byte, then the counter, then the record count of 2.
    std::string expected = std::string("MDL", 4) + Word(0x11223344) + Word(2);
    for (const ZYTModuleInfo& info : kInfos) {
        expected += Word(info.m_ftSource.dwLowDateTime) + Word(info.m_ftSource.dwHighDateTime) +
                    Text(info.m_strSourceFile.GetPtr()) + Word(info.m_ftModule.dwLowDateTime) +
                    Word(info.m_ftModule.dwHighDateTime) + Text(info.m_strModuleFile.GetPtr()) +
                    Word(info.m_ftData.dwLowDateTime) + Word(info.m_ftData.dwHighDateTime) +
                    Text(info.m_strDataFile.GetPtr());
    }
    ASSERT_EQ(image.GetSize(), expected.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.GetPtr()), image.GetSize()),
              expected);
    // 12 bytes of header, then 27 bytes per record plus its three paths.
    EXPECT_EQ(expected.size(), 12u + 2 * 27 + (11 + 15 + 17) * 2);

    // Read back, every field comes back (the data file's too).
    std::uint32_t dwCounter = 0;
    // Starts false so the check below shows that Parse set it.
    bool bIntact = false;
    std::vector<ZYTModuleInfo> records;
    ASSERT_TRUE(ZYTModuleList::Parse(image.GetPtr(), image.GetSize(), dwCounter, bIntact, records));
    EXPECT_EQ(dwCounter, 0x11223344u);
    EXPECT_TRUE(bIntact);
    ASSERT_EQ(records.size(), 2u);
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_TRUE(records[i] == kInfos[i]);
        EXPECT_EQ(records[i].m_ftData, kInfos[i].m_ftData);
        EXPECT_EQ(records[i].m_strDataFile, kInfos[i].m_strDataFile);
    }

    // An empty table is the header alone.
    EXPECT_EQ(Image({}, 5).GetSize(), 12u);
}

TEST(ZYTModuleList, DamagedImagesGiveNoRecordsAndAreNeverReadPastTheirEnd) {
    const ZYTBuffer good = Image(kInfos, 9);
    const std::string bytes(reinterpret_cast<const char*>(good.GetPtr()), good.GetSize());
    // Every cut of the image, each in a block of exactly its size so that a
    // read past the end shows under the address sanitizer.
    for (std::uint32_t dwSize = 0; dwSize < good.GetSize(); ++dwSize) {
        SCOPED_TRACE(dwSize);
        // A cut of zero bytes still gets a one-byte block. Only the first dwSize bytes are copied
        // into it.
        std::unique_ptr<unsigned char[]> copy(new unsigned char[dwSize == 0 ? 1 : dwSize]);
        std::memcpy(copy.get(), bytes.data(), dwSize);
        std::uint32_t dwCounter = 0;
        bool bIntact = true;
        // Starts with one record and with bIntact true, so the checks show Parse clearing both
        // even when it fails.
        std::vector<ZYTModuleInfo> records(1);
        const bool bHeader = ZYTModuleList::Parse(copy.get(), dwSize, dwCounter, bIntact, records);
        // The header is whole from 12 bytes on. No cut is intact, since every cut loses at least
        // the zero that ends the last path.
        EXPECT_EQ(bHeader, dwSize >= 12);
        EXPECT_FALSE(bIntact);
        EXPECT_TRUE(records.empty());
        if (bHeader) {
            EXPECT_EQ(dwCounter, 9u);
        }
    }

    // One kind of damage: the byte written at offset at, and whether Parse should then find the
    // header and call the list intact. Offset 8 is the low byte and offset 11 the high byte of the
    // little-endian record count. The last byte is the zero that ends the final path.
    struct Row {
        const char* name;
        std::uint32_t at;
        unsigned char byte;
        bool header;
        bool intact;
    } rows[] = {
        {"wrong magic", 0, 'm', false, false},
        {"magic without its zero", 3, ' ', false, false},
        {"one record more than there are", 8, 3, true, false},
        {"a huge record count", 11, 0xFF, true, false},
        {"one record less: the rest is ignored", 8, 1, true, true},
        {"a path without its end", static_cast<std::uint32_t>(good.GetSize() - 1), 'x', true,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<unsigned char> image(good.GetPtr(), good.GetPtr() + good.GetSize());
        image[row.at] = row.byte;
        std::uint32_t dwCounter = 0;
        bool bIntact = false;
        std::vector<ZYTModuleInfo> records;
        EXPECT_EQ(ZYTModuleList::Parse(image.data(), static_cast<std::uint32_t>(image.size()),
                                       dwCounter, bIntact, records),
                  row.header);
        EXPECT_EQ(bIntact, row.intact);
        // An intact image here gives exactly one record, because the count was lowered to 1.
        EXPECT_EQ(records.size(), row.intact ? 1u : 0u);
    }
}
