/*
 * Tests the decoding of request targets, the search for the script part, the mapping of URLs to
 * files below their applications and the refusal of bad applications. The fixture builds a site
 * under a fresh temporary directory, with symbolic links that stay inside, lead outside or name
 * nothing yet, registers the root and "/shop" applications, and deletes the tree after each test.
 * The mapping table runs three times, without a watch and then twice with one, and must give the
 * same answers each time. Further tests change the tree after a path was kept, and count the
 * watches made for names that do not exist.
 */
#include "ZYTSiteMap.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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
        // Made canonical because every expected path is built as dir + suffix, while
        // AddApplication keeps the canonical directory; a link in the temporary path would make
        // them differ.
        dir = fs::canonical(pattern).string();
        fs::create_directories(dir + "/root/sub");
        fs::create_directories(dir + "/shop");
        fs::create_directories(dir + "/outside");
        std::ofstream(dir + "/outside/secret.txt") << "secret";
        std::ofstream(dir + "/root/sub/page.zyt") << "page";
        // Four links: escape names a directory outside, secret.txt a file outside, inside the sub
        // directory (so it stays within root), and dangling a file outside that does not exist.
        fs::create_symlink(dir + "/outside", dir + "/root/escape");
        fs::create_symlink(dir + "/outside/secret.txt", dir + "/root/secret.txt");
        fs::create_symlink(dir + "/root/sub", dir + "/root/inside");
        fs::create_symlink(dir + "/outside/not-yet.txt", dir + "/root/dangling");
        // The link is created as root/relative.zyt, and its relative target resolves from root to
        // root/sub/page.zyt, so it stays inside.
        fs::create_symlink("sub/page.zyt", dir + "/root/sub/../relative.zyt");
        std::string error;
        // The trailing "/" is given on purpose; the row for "/" expects "/root/", so it is not
        // kept.
        ASSERT_TRUE(site.AddApplication("", dir + "/root/", error)) << error;
        ASSERT_TRUE(site.AddApplication("/shop", dir + "/shop", error)) << error;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string dir;
    ZYTSiteMap site;
};

}  // namespace

// Dot segments are resolved after decoding: "/a/%2e%2e/c" becomes "/a/../c" and then "/c", while
// "/a/.%2E/.%2e/" climbs from "/a" to "/" and then above it, so it is refused. A final "." or ".."
// leaves a trailing "/".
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
    // Built with an explicit length so that the raw NUL byte reaches DecodePath.
    EXPECT_FALSE(ZYTSiteMap::DecodePath(std::string("/a\0b", 4), path));
}

// The first segment ending in ".zyt" ends the script part: "/x.zyt/y.zyt" gives 6, and
// "/a.zyt.html" gives 0 because its segment ends in ".html".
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

// "/shopping/x" goes to the root because "/shop" must match a whole segment. Missing names such as
// "/sub/new/page.zyt" still map, since only the existing part is checked. "/escape/new.zyt" is
// refused because escape already resolves outside.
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
    // Without a watch; with one, first checking and then using what it
    // kept: the same answers.
    ZYTFileWatch watch;
    // The watch is set at the start of the second pass, so that pass checks and keeps each outcome
    // and the third pass uses what was kept.
    for (const char* pass : {"no watch", "watch, first", "watch, kept"}) {
        if (std::string(pass) == "watch, first") {
            site.UseWatch(&watch);
        }
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(pass) + ": " + row.url);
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
}

TEST_F(ZYTSiteMapTest, AKeptPathNoticesALinkOnItsWay) {
    // Each change turns a path the watch kept as plain into one leading out
    // of the application; the next mapping must refuse it.
    struct Row {
        const char* name;
        std::function<void(const std::string& root, const std::string& outside)> change;
    } rows[] = {
        {"the file replaced by a link",
         [](const std::string& root, const std::string& outside) {
             fs::create_symlink(outside + "/secret.txt", root + "/sub/link");
             fs::rename(root + "/sub/link", root + "/sub/page.zyt");
         }},
        {"a directory on the way replaced by a link",
         [](const std::string& root, const std::string& outside) {
             std::ofstream(outside + "/page.zyt") << "outside";
             fs::rename(root + "/sub", root + "/sub.old");
             fs::create_symlink(outside, root + "/sub");
         }},
        {"a directory on the way moved, a link put in its place",
         [](const std::string& root, const std::string& outside) {
             fs::create_directories(outside + "/deep");
             std::ofstream(outside + "/deep/page.zyt") << "outside";
             fs::rename(root + "/sub", root + "/sub.old");
             fs::create_directories(root + "/sub");
             fs::create_symlink(outside + "/deep", root + "/sub/deep");
         }},
    };
    const std::string root = dir + "/root", outside = dir + "/outside";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row rebuilds sub, because the change made by the row before replaced it.
        fs::remove_all(root + "/sub");
        fs::remove_all(root + "/sub.old");
        fs::create_directories(root + "/sub/deep");
        std::ofstream(root + "/sub/page.zyt") << "page";
        std::ofstream(root + "/sub/deep/page.zyt") << "page";
        // A new watch for each row, so that no outcome kept for an earlier tree carries over.
        ZYTFileWatch watch;
        site.UseWatch(&watch);
        // The "moved" change leaves root/sub as a plain directory, so only a deeper path reaches
        // its link.
        const char* url = std::string(row.name).find("moved") != std::string::npos
                              ? "/sub/deep/page.zyt"
                              : "/sub/page.zyt";
        std::string path;
        ASSERT_TRUE(site.MapUrl(url, path));
        // The second mapping is answered from the outcome kept by the first.
        ASSERT_TRUE(site.MapUrl(url, path));  // kept
        row.change(root, outside);
        EXPECT_FALSE(site.MapUrl(url, path));
        // Turned off before the local watch is destroyed at the end of the iteration, so the site
        // keeps no pointer to it.
        site.UseWatch(nullptr);
        // Removes what the change put outside, so the next row starts from the same outside
        // directory.
        fs::remove(outside + "/page.zyt");
        fs::remove_all(outside + "/deep");
    }
}

TEST_F(ZYTSiteMapTest, NamesThatDoNotExistAreNotWatched) {
    ZYTFileWatch watch;
    site.UseWatch(&watch);
    std::string path;
    ASSERT_TRUE(site.MapUrl("/sub/page.zyt", path));
    // Counted after one existing path has been kept, so the count includes its watches.
    const std::uint32_t dwWatches = watch.GetWatchCount();
    for (int i = 0; i < 100; ++i) {
        // The made-up directories do not exist, so their paths still map but are never kept, and
        // the count must stay the same.
        ASSERT_TRUE(site.MapUrl("/made-up-" + std::to_string(i) + "/page.zyt", path));
    }
    EXPECT_EQ(watch.GetWatchCount(), dwWatches);
}

TEST_F(ZYTSiteMapTest, RefusesBadApplications) {
    std::string error;
    // Refused in turn: a missing directory, a prefix without a leading "/", a prefix with "..",
    // and a file in place of a directory.
    EXPECT_FALSE(site.AddApplication("/x", dir + "/missing", error));
    EXPECT_FALSE(site.AddApplication("shop2", dir + "/shop", error));
    EXPECT_FALSE(site.AddApplication("/a/../b", dir + "/shop", error));
    EXPECT_FALSE(site.AddApplication("/x", dir + "/outside/secret.txt", error));
    // The directory is kept canonical, so links in it do not confuse the
    // check of what lies inside.
    ASSERT_TRUE(site.AddApplication("/in", dir + "/root/inside", error));
    EXPECT_EQ(site.Find("/in/page.zyt")->directory, dir + "/root/sub");
}
