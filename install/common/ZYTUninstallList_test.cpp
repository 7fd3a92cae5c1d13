/*
 * Checks ParseUninstallList against a table of inputs: plain CR LF lists, leading blanks and empty
 * lines, a bare LF or CR, a cut-off last entry, trailing blanks and empty text.
 */
#include "ZYTUninstallList.h"

#include <gtest/gtest.h>

namespace {

TEST(ZYTUninstallListTest, ReadsEntriesByTheListRules) {
    struct Row {
        const char* name;
        std::string text;
        std::vector<std::string> paths;
    };
    const Row rows[] = {
        {"plain", "/a/b\r\n/c d/e\r\n", {"/a/b", "/c d/e"}},
        {"leading blanks and empty lines", " \t\r\n\r\n/a\r\n\t/b\n", {"/a", "/b"}},
        {"a bare LF or CR ends an entry", "/a\n/b\r/c\r\n", {"/a", "/b", "/c"}},
        {"last entry without a line break is left out", "/a\r\n/half/pa", {"/a"}},
        {"blanks inside and at the end stay", "/x y \r\n", {"/x y "}},
        {"empty", "", {}},
    };
    for (const Row& row : rows) {
        // SCOPED_TRACE adds the row's name to any failure message, so the failing case can be
        // identified.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(zyt_install::ParseUninstallList(row.text), row.paths);
    }
}

}  // namespace
