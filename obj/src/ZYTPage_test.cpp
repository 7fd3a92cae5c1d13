/*
 * Checks how a page splits a full path into directory, file name, base name and extension, and how
 * it takes that path from the control block.
 */
#include "ZYTPage.h"

#include <gtest/gtest.h>

TEST(ZYTPage, SplitsTheFullPath) {
    // Only "/" separates, so the backslash row is a single file name. A dot in the directory, at
    // the start of the name or at its end gives no extension, and a trailing "/" leaves the name
    // empty.
    struct Row {
        const char* path;
        const char* directory;
        const char* fileName;
        const char* baseName;
        const char* extension;
    } rows[] = {
        {"/site/shop/order.zyt", "/site/shop/", "order.zyt", "order", "zyt"},
        {"/site/readme", "/site/", "readme", "readme", ""},
        {"/site/.hidden", "/site/", ".hidden", ".hidden", ""},
        {"/site/name.", "/site/", "name.", "name.", ""},
        {"/site.v2/page", "/site.v2/", "page", "page", ""},
        {"/site/a.b.c", "/site/", "a.b.c", "a.b", "c"},
        {"page.zyt", "", "page.zyt", "page", "zyt"},
        {"/site/dir/", "/site/dir/", "", "", ""},
        {"C:\\site\\page.zyt", "", "C:\\site\\page.zyt", "C:\\site\\page", "zyt"},
        {"", "", "", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        ZYTPage page;
        page.SetPath(row.path);
        EXPECT_EQ(page.FullPath, row.path);
        EXPECT_EQ(page.Directory, row.directory);
        EXPECT_EQ(page.FileName, row.fileName);
        EXPECT_EQ(page.BaseName, row.baseName);
        EXPECT_EQ(page.Extension, row.extension);
    }
}

TEST(ZYTPage, TakesTheTranslatedPathOfTheControlBlock) {
    EXTENSION_CONTROL_BLOCK ecb{};
    char path[] = "/www/index.zyt";
    ecb.lpszPathTranslated = path;
    ZYTPage page(&ecb);
    EXPECT_EQ(page.BaseName, "index");
    EXPECT_EQ(page.Directory, "/www/");

    // A null control block leaves every part empty.
    ZYTPage none(nullptr);
    EXPECT_EQ(none.FullPath, "");

    // Pages are copied member by member (a module keeps its own copy).
    ZYTPage copy;
    copy = page;
    EXPECT_EQ(copy.FileName, "index.zyt");
}
