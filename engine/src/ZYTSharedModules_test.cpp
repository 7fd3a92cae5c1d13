/*
 * Exercises ZYTSharedModules against real files in a fresh temporary directory for each test. It
 * checks BuildNumber on sample names, MergeAndWriteList and ReadList across successive writers,
 * and the shared and exclusive flock rules of LockForUse and RemoveUnused. Build makes records
 * whose module file names encode their build number, so the merge's choice of the newer build can
 * be checked by file name alone.
 */
#include "ZYTSharedModules.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

class ZYTSharedModulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so afterwards pattern names the created directory.
        char pattern[] = "/tmp/zyt-shared-modules-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        // The trailing '/' lets file names be appended directly to dir.
        dir = std::string(pattern) + "/";
    }
    void TearDown() override { fs::remove_all(dir); }

    // A build of page under build number n.
    ZYTModuleInfo Build(const std::string& page, std::uint32_t n) const {
        ZYTModuleInfo info;
        info.m_strSourceFile = (dir + page).c_str();
        // The module name carries n right after "ZYT_", which is what BuildNumber reads when the
        // merge compares two builds of one page.
        info.m_strModuleFile = (dir + "ZYT_" + std::to_string(n) + "_app.so").c_str();
        info.m_strDataFile = (dir + "ZYT_" + std::to_string(n) + "_app.data").c_str();
        info.m_ftSource = FILETIME{n, 0};
        info.m_ftModule = FILETIME{n, 1};
        return info;
    }
    // The module file of each record, in order.
    static std::vector<std::string> Modules(const std::vector<ZYTModuleInfo>& records) {
        std::vector<std::string> files;
        for (const ZYTModuleInfo& info : records) {
            files.push_back(fs::path(info.m_strModuleFile.GetPtr()).filename().string());
        }
        return files;
    }

    std::string dir;
};

}  // namespace

// The third row shows that a "ZYT_" in a directory name is skipped. The last row's number is above
// 0xFFFFFFFF, so it gives 0.
TEST_F(ZYTSharedModulesTest, BuildNumberComesFromTheFileName) {
    struct Row {
        const char* file;
        std::uint32_t number;
    } rows[] = {
        {"/m/ZYT_12_w3svc_1_root.so", 12}, {"/m/ZYT_0_a.so", 0},
        {"/ZYT_9_dir/ZYT_7_a.so", 7},      {"/m/other.so", 0},
        {"/m/ZYT_99999999999_a.so", 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ZYTSharedModules::BuildNumber(row.file), row.number) << row.file;
    }
}

// Two processes' tables meet in the file: each page keeps its newest build,
// the counter its highest value, and no temporary file stays behind.
TEST_F(ZYTSharedModulesTest, TheListIsMergedNotOverwritten) {
    const ZYTString list = (dir + "app.mdl").c_str();
    ASSERT_TRUE(
        ZYTSharedModules::MergeAndWriteList(list, 6, {Build("a.zyt", 3), Build("b.zyt", 5)}));
    // Trace: the file holds a:3 and b:5 with counter 6. Merging a:7 and c:2 with counter 4 puts
    // build 7 in a's first slot, appends c, and keeps counter 6 as the higher value.
    ASSERT_TRUE(
        ZYTSharedModules::MergeAndWriteList(list, 4, {Build("a.zyt", 7), Build("c.zyt", 2)}));
    std::uint32_t dwCounter = 0;
    std::vector<ZYTModuleInfo> records;
    ASSERT_TRUE(ZYTSharedModules::ReadList(list, dwCounter, records));
    EXPECT_EQ(dwCounter, 6u);
    EXPECT_EQ(Modules(records),
              (std::vector<std::string>{"ZYT_7_app.so", "ZYT_5_app.so", "ZYT_2_app.so"}));
    EXPECT_TRUE(records[0] == Build("a.zyt", 7));

    // An older build of a page does not replace the newer one in the file.
    ASSERT_TRUE(ZYTSharedModules::MergeAndWriteList(list, 9, {Build("b.zyt", 1)}));
    ASSERT_TRUE(ZYTSharedModules::ReadList(list, dwCounter, records));
    EXPECT_EQ(dwCounter, 9u);
    EXPECT_EQ(Modules(records),
              (std::vector<std::string>{"ZYT_7_app.so", "ZYT_5_app.so", "ZYT_2_app.so"}));
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        (void)entry;
        ++files;
    }
    // Only the list itself remains: no "<pid>.new" temporary is left, and MergeAndWriteList makes
    // no lock file.
    EXPECT_EQ(files, 1u);

    // A damaged list is replaced by the table alone.
    std::ofstream(dir + "app.mdl", std::ios::trunc) << "MDL";
    EXPECT_FALSE(ZYTSharedModules::ReadList(list, dwCounter, records));
    ASSERT_TRUE(ZYTSharedModules::MergeAndWriteList(list, 2, {Build("d.zyt", 1)}));
    ASSERT_TRUE(ZYTSharedModules::ReadList(list, dwCounter, records));
    EXPECT_EQ(Modules(records), std::vector<std::string>{"ZYT_1_app.so"});
    // The temporary file cannot be created in a missing directory, so the write fails and false
    // comes back.
    EXPECT_FALSE(ZYTSharedModules::MergeAndWriteList((dir + "missing/app.mdl").c_str(), 1, {}));
}

TEST_F(ZYTSharedModulesTest, AFileInUseIsNotDeleted) {
    const std::string file = dir + "ZYT_1_app.so";
    std::ofstream(file) << "module";
    int held = ZYTSharedModules::LockForUse(file.c_str());
    ASSERT_GE(held, 0);
    // A second user shares the lock.
    int also = ZYTSharedModules::LockForUse(file.c_str());
    ASSERT_GE(also, 0);
    // flock locks belong to each open file, so RemoveUnused's own open in this same process
    // conflicts with the two shared locks just as another process would.
    EXPECT_FALSE(ZYTSharedModules::RemoveUnused(file.c_str()));
    ::close(held);
    EXPECT_FALSE(ZYTSharedModules::RemoveUnused(file.c_str()));
    EXPECT_TRUE(fs::exists(file));
    ::close(also);
    // With both descriptors closed, the non-blocking exclusive lock succeeds and the file is
    // unlinked.
    EXPECT_TRUE(ZYTSharedModules::RemoveUnused(file.c_str()));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(ZYTSharedModules::RemoveUnused(file.c_str()));  // gone already
    // Once the file is gone the open fails, so LockForUse reports -1.
    EXPECT_EQ(ZYTSharedModules::LockForUse(file.c_str()), -1);
}
