/*
 * Tests ZYTApacheConfig against a private configuration root made under /tmp for each test. The
 * tests cover the exact text of the block, writing it into conf-available with a relative link in
 * conf-enabled, and removing it while keeping the text around it. They also cover refusing files
 * whose markers are damaged, where the root comes from, when the server counts as present, and the
 * add, status and remove subcommands of the program named by ZYT_WEBCONFIG_COMMAND. Each call to
 * config() builds a fresh ZYTApacheConfig on the fixture root, so nothing carries over between
 * calls except the files under root, which TearDown deletes.
 */
#include "ZYTApacheConfig.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "ZYTTestServerProcess.h"

namespace fs = std::filesystem;

namespace {

// The block for the product directory /opt/Feldravine/ZYT/, byte for byte.
const char kBlock[] =
    "\r\n###ZYT_MODULE_DECLARE_START"
    "\r\n### DON'T REMOVE OR CHANGE THE LINE ABOVE\r\n"
    "\r\n### Quillet Configuration\r\n"
    "\r\nLoadModule zyt_module \"/opt/Feldravine/ZYT/Engine/ZYTapache2.so"
    "\"\r\nAddHandler \"zyt-handler\" .zyt\r\n"
    "\r\n\r\n### DON'T REMOVE OR CHANGE THE LINE BELOW\r\n"
    "###ZYT_MODULE_DECLARE_END";
// Given with a trailing slash; the Block test shows the same text comes out without it.
const char kProduct[] = "/opt/Feldravine/ZYT/";

// Binary mode keeps the "\r\n" pairs exactly as stored, so the comparisons with kBlock are byte
// for byte.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class ZYTApacheConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place and creates the directory; root gets a
        // trailing "/" because every path below is made by plain concatenation.
        char pattern[] = "/tmp/zyt-apache-conf-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = std::string(pattern) + "/";
        // The layout AddBlock writes into; AddCreatesMissingConfigurationFolders deletes both to
        // show AddBlock makes them itself.
        fs::create_directories(root + "conf-available");
        fs::create_directories(root + "conf-enabled");
    }
    void TearDown() override { fs::remove_all(root); }

    // Truncates the configuration file and replaces it with text, so each table row starts from
    // exactly its own contents.
    void Write(const std::string& text) {
        std::ofstream(config().ConfigFile(), std::ios::binary) << text;
    }
    // A new object per call, on the fixture's root.
    ZYTApacheConfig config() const { return ZYTApacheConfig(root); }

    std::string root;
};

}  // namespace

TEST_F(ZYTApacheConfigTest, BlockIsTheFixedTextWithTheModuleOfTheService) {
    // Block adds the missing "/" to the product directory, so both spellings give the same text.
    EXPECT_EQ(ZYTApacheConfig::Block(kProduct), kBlock);
    EXPECT_EQ(ZYTApacheConfig::Block("/opt/Feldravine/ZYT"), kBlock);
    // ModuleFile joins the directory, "Engine/ZYT", the service name and ".so": "/p" with "httpd"
    // gives "/p/Engine/ZYThttpd.so", and kBlock's LoadModule line is the same rule for "apache2".
    EXPECT_EQ(ZYTApacheConfig::ModuleFile("/p", "httpd"), "/p/Engine/ZYThttpd.so");
}

TEST_F(ZYTApacheConfigTest, AddWritesTheBlockAndEnablesIt) {
    std::string error;
    ASSERT_TRUE(config().AddBlock(kProduct, error)) << error;
    EXPECT_EQ(ReadFile(root + "conf-available/zyt-module.conf"), kBlock);
    // The link is relative to conf-enabled, and read_symlink returns the target as stored, not
    // resolved.
    EXPECT_EQ(fs::read_symlink(root + "conf-enabled/zyt-module.conf"),
              "../conf-available/zyt-module.conf");
    EXPECT_EQ(ReadFile(root + "conf-enabled/zyt-module.conf"), kBlock);

    // Again: the old block goes first (its preceding line break stays), so
    // there is one block, for the new product directory.
    ASSERT_TRUE(config().AddBlock("/srv/zyt", error)) << error;
    // The old block is cut from its start marker to its end marker, so its leading "\r\n" stays;
    // the new block brings its own "\r\n", giving "\r\n" followed by Block("/srv/zyt/").
    EXPECT_EQ(ReadFile(config().ConfigFile()), "\r\n" + ZYTApacheConfig::Block("/srv/zyt/"));
    int blocks = 0;
    ZYTApacheConfig::BlockState state;
    // ReadState parses the file again and counts start markers, showing the second add replaced
    // the block rather than appending one.
    ASSERT_TRUE(config().ReadState(state, blocks, error));
    EXPECT_EQ(state, ZYTApacheConfig::BlockState::kPresent);
    EXPECT_EQ(blocks, 1);
}

TEST_F(ZYTApacheConfigTest, AddCreatesMissingConfigurationFolders) {
    fs::remove_all(root + "conf-available");
    fs::remove_all(root + "conf-enabled");
    std::string error;
    ASSERT_TRUE(config().AddBlock(kProduct, error)) << error;
    EXPECT_EQ(ReadFile(root + "conf-enabled/zyt-module.conf"), kBlock);
}

TEST_F(ZYTApacheConfigTest, RemoveTakesOutExactlyTheBlocks) {
    const std::string block = kBlock;
    struct Row {
        const char* name;
        std::string before;
        std::string after;  // "(deleted)": the file and its link are gone
    } rows[] = {
        {"only the block", block, "(deleted)"},
        {"text around it", "# mine\n" + block + "\n# after\n", "# mine\n\r\n\n# after\n"},
        {"twice", "A" + block + "B" + block + "C", "A\r\nB\r\nC"},
        {"no block", "# nothing of ours\n", "# nothing of ours\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The file and the link are made again for every row, since a removal may have deleted
        // both.
        Write(row.before);
        ASSERT_EQ(::symlink("../conf-available/zyt-module.conf", config().EnabledLink().c_str()),
                  0);
        std::string error;
        bool removed = true;
        ASSERT_TRUE(config().RemoveBlock(error, &removed)) << error;
        // Removal reports a change for every row whose text changes, so only the "no block" row
        // expects false.
        EXPECT_EQ(removed, row.before != row.after);
        if (row.after == "(deleted)") {
            // The block was the whole file, so RemoveBlock deletes the file and its enabled link
            // as well.
            EXPECT_FALSE(fs::exists(config().ConfigFile()));
            EXPECT_FALSE(fs::is_symlink(config().EnabledLink()));
        } else {
            EXPECT_EQ(ReadFile(config().ConfigFile()), row.after);
            EXPECT_TRUE(fs::is_symlink(config().EnabledLink()));
        }
        // Clears both so the next row's symlink call does not fail on an existing link.
        fs::remove(config().ConfigFile());
        fs::remove(config().EnabledLink());
    }
    // No file at all: nothing to do.
    std::string error;
    // Starts as true so the check below proves RemoveBlock set it to false when no file exists.
    bool removed = true;
    EXPECT_TRUE(config().RemoveBlock(error, &removed)) << error;
    EXPECT_FALSE(removed);
}

TEST_F(ZYTApacheConfigTest, DamagedBlockIsRefusedAndLeftAlone) {
    const std::string start = "###ZYT_MODULE_DECLARE_START\r\n";
    const std::string end = "###ZYT_MODULE_DECLARE_END";
    const std::string block = kBlock;
    const std::string damaged[] = {
        "# x\n" + start + "LoadModule zyt_module x\n",               // end marker edited away
        "LoadModule zyt_module x\n" + end + "\n# y\n",               // start marker edited away
        end + "\n" + start,                                          // in the wrong order
        block + start,                                               // a second start, no end
        "\r\n" + start + "# x\r\n" + start + "# y\r\n" + end + end,  // a block inside a block
    };
    for (const std::string& text : damaged) {
        SCOPED_TRACE(text);
        Write(text);
        // Inspect judges the text alone, without touching any file.
        EXPECT_EQ(ZYTApacheConfig::Inspect(text), ZYTApacheConfig::BlockState::kDamaged);
        std::string error;
        // The error names the problem and the file path, and the file is left exactly as written.
        EXPECT_FALSE(config().RemoveBlock(error));
        EXPECT_NE(error.find("damaged"), std::string::npos) << error;
        EXPECT_NE(error.find(config().ConfigFile()), std::string::npos) << error;
        EXPECT_EQ(ReadFile(config().ConfigFile()), text);
        error.clear();
        // AddBlock refuses too, so a damaged file never gets a further block appended.
        EXPECT_FALSE(config().AddBlock(kProduct, error));
        EXPECT_NE(error.find("damaged"), std::string::npos) << error;
        EXPECT_EQ(ReadFile(config().ConfigFile()), text);
    }
}

TEST_F(ZYTApacheConfigTest, ConfRootComesFromTheEnvironmentOrDebiansDefault) {
    ::unsetenv("ZYT_APACHE_CONF_ROOT");
    // With the variable unset, the Debian layout's root is used.
    EXPECT_EQ(ZYTApacheConfig::DefaultConfRoot(), "/etc/apache2/");
    ::setenv("ZYT_APACHE_CONF_ROOT", "/tmp/x", 1);
    // The value from the environment gets a trailing "/" added.
    EXPECT_EQ(ZYTApacheConfig::DefaultConfRoot(), "/tmp/x/");
    // The default constructor takes its root from DefaultConfRoot.
    EXPECT_EQ(ZYTApacheConfig().ConfigFile(), "/tmp/x/conf-available/zyt-module.conf");
    ::unsetenv("ZYT_APACHE_CONF_ROOT");
}

TEST_F(ZYTApacheConfigTest, PresentNeedsTheServerProgramAndItsConfiguration) {
    // A stand-in program: presence asks only that it exists and can run.
    const std::string program = root + "apache2";
    // The program exists but has no execute permission yet, so presence fails on that alone.
    std::ofstream(program) << "#!/bin/sh\n";
    EXPECT_FALSE(ZYTApacheConfig(root, program).IsPresent());  // not executable
    ::chmod(program.c_str(), 0755);
    // Executable now, but apache2.conf is still absent under root.
    EXPECT_FALSE(ZYTApacheConfig(root, program).IsPresent());  // no apache2.conf
    std::ofstream(root + "apache2.conf") << "# main\n";
    EXPECT_TRUE(ZYTApacheConfig(root, program).IsPresent());
    // A program path that does not exist fails even with apache2.conf in place.
    EXPECT_FALSE(ZYTApacheConfig(root, root + "missing").IsPresent());
}

TEST_F(ZYTApacheConfigTest, CommandAddsShowsAndRemovesTheBlock) {
    const std::string program = ZYT_WEBCONFIG_COMMAND;
    // status asks the service command; this one leaves the machine's alone.
    ::setenv("ZYT_SERVICE_COMMAND", (root + "no-service-command").c_str(), 1);
    std::string output;
    // Run returns the exit status and fills output with what the command printed.
    ASSERT_EQ(
        ZYTTestServerProcess::Run(
            program, {"apache", "add", "--conf-root", root, "--product-dir", kProduct}, output),
        0)
        << output;
    EXPECT_NE(output.find("Wrote the ZYT block to " + root + "conf-available/zyt-module.conf"),
              std::string::npos)
        << output;
    EXPECT_EQ(ReadFile(root + "conf-enabled/zyt-module.conf"), kBlock);

    ASSERT_EQ(ZYTTestServerProcess::Run(program, {"apache", "status", "--conf-root", root}, output),
              0)
        << output;
    EXPECT_NE(output.find("ZYT block: present\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Enabled: yes\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Service apache2: not installed\n"), std::string::npos) << output;

    ASSERT_EQ(ZYTTestServerProcess::Run(program, {"apache", "remove", "--conf-root", root}, output),
              0)
        << output;
    EXPECT_NE(output.find("Removed the ZYT block"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(root + "conf-available/zyt-module.conf"));
    // A second remove finds no file and still exits with 0.
    ASSERT_EQ(ZYTTestServerProcess::Run(program, {"apache", "remove", "--conf-root", root}, output),
              0)
        << output;
    EXPECT_NE(output.find("nothing to remove"), std::string::npos) << output;

    // A lone start marker is damaged, so remove exits with 1.
    Write("###ZYT_MODULE_DECLARE_START\n");
    EXPECT_EQ(ZYTTestServerProcess::Run(program, {"apache", "remove", "--conf-root", root}, output),
              1);
    EXPECT_NE(output.find("damaged"), std::string::npos) << output;
    // An unknown subcommand exits with 2.
    EXPECT_EQ(ZYTTestServerProcess::Run(program, {"apache", "rename"}, output), 2);
    ::unsetenv("ZYT_SERVICE_COMMAND");
}
