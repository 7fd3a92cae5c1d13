#include "ZYTSiteMap.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// A site on disk: root/ with a page, shop/ as a second application, and an
// outside/ directory that links try to reach.
class ZYTSiteMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zyt-sitemap-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = fs::canonical(pattern).string();
        fs::create_directories(dir + "/root/sub");
        fs::create_directories(dir + "/shop");
        fs::create_directories(dir + "/outside");
        std::ofstream(dir + "/outside/secret.txt") << "secret";
        std::ofstream(dir + "/root/sub/page.zyt") << "page";
        fs::create_symlink(dir + "/outside", dir + "/root/escape");
        fs::create_symlink(dir + "/outside/secret.txt", dir + "/root/secret.txt");
        fs::create_symlink(dir + "/root/sub", dir + "/root/inside");
        fs::create_symlink(dir + "/outside/not-yet.txt", dir + "/root/dangling");
        fs::create_symlink("sub/page.zyt", dir + "/root/sub/../relative.zyt");
        std::string error;
        ASSERT_TRUE(site.AddApplication("", dir + "/root/", error)) << error;
        ASSERT_TRUE(site.AddApplication("/shop", dir + "/shop", error)) << error;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string dir;
    ZYTSiteMap site;
};

}  // namespace

TEST(ZYTSiteMapDecode, DecodesAndNormalisesTargets) {
    struct Row {
        const char* target;
        const char* path;  // null: refused
    } rows[] = {
        {"/", "/"},
        {"/a/b.zyt", "/a/b.zyt"},
        {"/a%20b/%41", "/a b/A"},
        {"/a//b///c", "/a/b/c"},
        {"/a/./b/.", "/a/b/"},
        {"/a/b/../c", "/a/c"},
        {"/a/b/..", "/a/"},
        {"/a/%2e%2e/c", "/c"},
        {"/a/.%2E/x/", "/x/"},
        {"/a/.%2E/.%2e/", nullptr},
        {"/dir/", "/dir/"},
        {"/..", nullptr},
        {"/a/../..", nullptr},
        {"/%2e%2e/etc/passwd", nullptr},
        {"/a/%2E%2E/%2e%2e/x", nullptr},
        {"/a%2fb", nullptr},  // encoded slash
        {"/a%2F..%2F..", nullptr},
        {"/a%00b", nullptr},  // encoded NUL
        {"/a%zz", nullptr},   // bad escape
        {"/a%4", nullptr},
        {"a/b", nullptr},  // not a path
        {"", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.target);
        std::string path;
        bool bOk = ZYTSiteMap::DecodePath(row.target, path);
        EXPECT_EQ(bOk, row.path != nullptr);
        if (bOk && row.path) {
            EXPECT_EQ(path, row.path);
        }
    }
    std::string path;
    EXPECT_FALSE(ZYTSiteMap::DecodePath(std::string("/a\0b", 4), path));
}

TEST(ZYTSiteMapDecode, FindsTheScriptPart) {
    struct Row {
        const char* url;
        std::size_t length;
    } rows[] = {
        {"/page.zyt", 9},
        {"/a/page.zyt/more/x", 11},
        {"/A/PAGE.ZYT", 11},
        {"/a.zyt.html", 0},
        {"/zyt", 0},
        {"/.zyt", 5},
        {"/", 0},
        {"/x.zyt/y.zyt", 6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(ZYTSiteMap::ScriptLength(row.url), row.length);
    }
}

TEST_F(ZYTSiteMapTest, MapsUrlsBelowTheirApplication) {
    struct Row {
        const char* url;
        const char* path;  // relative to dir; null: refused
        const char* mdPath;
    } rows[] = {
        {"/", "/root/", "/LM/W3SVC/1/ROOT"},
        {"/sub/page.zyt", "/root/sub/page.zyt", "/LM/W3SVC/1/ROOT"},
        {"/sub/new/page.zyt", "/root/sub/new/page.zyt", "/LM/W3SVC/1/ROOT"},
        {"/shop", "/shop/", "/LM/W3SVC/1/ROOT/shop"},
        {"/shop/cart.zyt", "/shop/cart.zyt", "/LM/W3SVC/1/ROOT/shop"},
        {"/shopping/x", "/root/shopping/x", "/LM/W3SVC/1/ROOT"},
        {"/inside/page.zyt", "/root/inside/page.zyt", "/LM/W3SVC/1/ROOT"},
        {"/sub/../../outside/secret.txt", nullptr, nullptr},
        {"/shop/../sub", nullptr, nullptr},
        {"/escape/secret.txt", nullptr, nullptr},  // a link to a directory outside
        {"/escape/new.zyt", nullptr, nullptr},
        {"/secret.txt", nullptr, nullptr},  // a link to a file outside
        {"/dangling", nullptr, nullptr},    // a link to a file not created yet
        {"/dangling/x", nullptr, nullptr},
        {"/relative.zyt", "/root/relative.zyt", "/LM/W3SVC/1/ROOT"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        std::string path;
        const ZYTSiteMap::Application* app = nullptr;
        bool bOk = site.MapUrl(row.url, path, &app);
        ASSERT_EQ(bOk, row.path != nullptr);
        if (bOk) {
            EXPECT_EQ(path, dir + row.path);
            EXPECT_EQ(app->mdPath, row.mdPath);
        }
    }
}

TEST_F(ZYTSiteMapTest, RefusesBadApplications) {
    std::string error;
    EXPECT_FALSE(site.AddApplication("/x", dir + "/missing", error));
    EXPECT_FALSE(site.AddApplication("shop2", dir + "/shop", error));
    EXPECT_FALSE(site.AddApplication("/a/../b", dir + "/shop", error));
    EXPECT_FALSE(site.AddApplication("/x", dir + "/outside/secret.txt", error));
    // The directory is kept canonical, so links in it do not confuse the
    // check of what lies inside.
    ASSERT_TRUE(site.AddApplication("/in", dir + "/root/inside", error));
    EXPECT_EQ(site.Find("/in/page.zyt")->directory, dir + "/root/sub");
}
