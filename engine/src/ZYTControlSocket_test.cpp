/*
 * Checks that a Listen which fails leaves the object not listening and reports why through
 * GetFailure, using a table of four paths. A first socket already holding the path makes one row
 * fail the stale check. Other rows cover a name longer than sun_path, an empty path, and a missing
 * directory, whose text comes from strerror.
 */
#include "ZYTControlSocket.h"

#include <string>

#include <gtest/gtest.h>

#include "ZYTTestSite.h"

// A socket that cannot be made says why, so the engine can log it.
TEST(ZYTControlSocket, AFailedListenSaysWhy) {
    ZYTTestSite site;
    const std::string path = site.Dir() + "ctl";
    ZYTControlSocket first;
    ASSERT_TRUE(first.Listen(path.c_str())) << first.GetFailure().GetPtr();
    EXPECT_TRUE(first.GetFailure().IsEmpty());

    struct Row {
        const char* name;
        std::string path;
        const char* failure;
    } rows[] = {
        {"served by another engine", path, "another running engine serves it"},
        {"too long", site.Dir() + std::string(120, 'x'),
         "the path is longer than a Unix socket's 107 bytes"},
        {"no directory", "", "the engine directory is unknown"},
        {"missing folder", site.Dir() + "no/such/dir/ctl", "No such file or directory"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZYTControlSocket second;
        // A fresh object for each row, so no row sees another row's failure text.
        EXPECT_FALSE(second.Listen(row.path.c_str()));
        EXPECT_FALSE(second.IsListening());
        EXPECT_STREQ(second.GetFailure().GetPtr(), row.failure);
    }
    // The first one still serves.
    EXPECT_TRUE(first.IsListening());
}
