/*
 * Checks ZYTConfig against real files. Each fixture test gets a fresh temporary directory holding
 * one settings file. Store writes raw bytes there, BuildFromFile parses them, and ValuesOf reads
 * every value of one name back as std::string values. Table-driven tests walk the parsing rules
 * and the file failures row by row, with SCOPED_TRACE naming the failing row. Other tests cover
 * lookup trimming, index range, the saved text and its round trip, reloading versus appending, and
 * the exception flag, while the Trim test needs no file and so is a plain TEST.
 */
#include "ZYTConfig.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ZYTException.h"

namespace {

class ZYTConfigTest : public ::testing::Test {
protected:
    // Uses TMPDIR when it is set and not empty, else /tmp, as the parent of the test directory.
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zytconfig.XXXXXX";
        // mkdtemp replaces the six X characters inside pattern's own buffer and returns null on
        // failure; a fatal failure in SetUp keeps the test body from running.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        // Every test in the fixture reads and writes this one path, so each Store replaces what an
        // earlier step wrote.
        m_path = m_dir + "/zyt.conf";
    }
    // The file goes first because rmdir removes only an empty directory; when a test never stored
    // a file, remove fails and its result is ignored.
    void TearDown() override {
        std::remove(m_path.c_str());
        rmdir(m_dir.c_str());
    }
    void Store(const std::string& content) const {
        // The temporary stream is flushed and closed at the end of this statement, so the whole
        // content is on disk before the next call reads it; binary mode keeps \r\n and zero bytes
        // exactly as given.
        std::ofstream(m_path, std::ios::binary) << content;
    }
    // Reads the whole file in binary so the line ends written by SaveToFile can be compared byte
    // for byte.
    std::string Load() const {
        std::ifstream in(m_path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string m_dir;
    std::string m_path;
};

using Values = std::vector<std::string>;

// GetSettingCount uses the name as given while GetSetting trims it, so callers pass names that are
// already trimmed. Each string is built from the value's length, not a terminator, so embedded
// zero bytes survive.
Values ValuesOf(const ZYTConfig& config, const char* name) {
    Values values;
    for (std::uint32_t i = 0; i < config.GetSettingCount(name); ++i) {
        ZYTString value = config.GetSetting(name, i);
        values.emplace_back(value.GetPtr(), value.Length());
    }
    return values;
}

}  // namespace

// Each row stores its content, parses it into a fresh config and compares every listed name with
// its values in order; an empty Values list asserts that the name is absent. Names such as "#" or
// "B" check that nothing was split at a blank or at a lone carriage return.
TEST_F(ZYTConfigTest, FileContentsGiveTheseSettings) {
    struct Row {
        const char* name;
        std::string content;
        std::vector<std::pair<const char*, Values>> settings;  // name -> values; {} for absent
    } rows[] = {
        {"repeated names keep file order; case matters",
         "A = 1\r\na=2\r\n  A =3  \r\n",
         {{"A", {"1", "3"}}, {"a", {"2"}}}},
        {"the value is everything after the first equals sign",
         "Key = x = y\r\n",
         {{"Key", {"x = y"}}}},
        {"an empty value counts", "Key =\r\n", {{"Key", {""}}}},
        {"an empty name counts", "=x\r\n", {{"", {"x"}}}},
        {"a remark with an equals sign is a setting",
         "# note = old\r\n",
         {{"# note", {"old"}}, {"#", {}}}},
        {"lines without an equals sign are ignored",
         "[section]\r\n\r\n; remark\r\nA=1\r\n",
         {{"A", {"1"}}, {"[section]", {}}, {"; remark", {}}}},
        {"the last line needs no line break", "A=1\r\nB=2", {{"A", {"1"}}, {"B", {"2"}}}},
        {"bare line feeds end lines", "A=1\nB=2\n", {{"A", {"1"}}, {"B", {"2"}}}},
        {"a lone carriage return does not", "A=1\rB=2\r", {{"A", {"1\rB=2"}}, {"B", {}}}},
        {"tabs, blanks and zero bytes are trimmed",
         std::string("\t A \t=\t 1 2 \0\r\n", 15),
         {{"A", {"1 2"}}}},
        {"quotes, semicolons and backslashes stay",
         "Path = \"C:\\dir\";x\r\n",
         {{"Path", {"\"C:\\dir\";x"}}}},
        {"an empty file holds nothing", "", {{"A", {}}, {"", {}}}},
        {"a zero byte inside a line is kept",
         std::string("A=1\0002\r\n", 7),
         {{"A",
           {std::string("1\0"
                        "2",
                        3)}}}},
    };
    // A new ZYTConfig per row keeps earlier rows' settings out of the comparison.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Store(row.content);
        ZYTConfig config;
        ASSERT_TRUE(config.BuildFromFile(m_path.c_str()));
        for (const auto& setting : row.settings) {
            SCOPED_TRACE(setting.first);
            EXPECT_EQ(ValuesOf(config, setting.first), setting.second);
        }
    }
}

// AddSetting trims the name to "PATH", so the untrimmed lookup of " PATH " in GetSettingCount
// finds nothing, while GetSetting trims it and finds the value. An unknown name returns an empty
// string before the index is used, so index 3 does not throw.
TEST_F(ZYTConfigTest, LookupTrimsTheNameForValuesButNotForCounts) {
    ZYTConfig config;
    EXPECT_TRUE(config.AddSetting("  PATH\t", " /usr/bin "));
    EXPECT_EQ(config.GetSettingCount("PATH"), 1u);
    EXPECT_EQ(config.GetSettingCount(" PATH "), 0u);
    EXPECT_EQ(config.GetSetting(" PATH ", 0), "/usr/bin");
    EXPECT_EQ(config.GetSetting("Unknown", 3), "");
}

// A single value exists, so index 1 is past the end. The exception is expected even with
// m_bThrowExceptions cleared, because only the file methods read that flag.
TEST_F(ZYTConfigTest, AnIndexPastTheLastValueIsOutOfRangeWhateverTheFlag) {
    ZYTConfig config;
    config.m_bThrowExceptions = false;
    config.AddSetting("A", "1");
    try {
        config.GetSetting("A", 1);
        FAIL() << "no exception";
    } catch (const ZYTSystemException& e) {
        EXPECT_EQ(e.GetCode(), ZYTSystemException::CODE_OUT_OF_RANGE);
    }
}

// The expected text puts the empty name first and then the names in byte order, with each name's
// values in the order they were added. An empty name and value still produce the line " = \r\n".
TEST_F(ZYTConfigTest, SavingWritesSortedNamesOneLinePerValue) {
    ZYTConfig config;
    config.AddSetting("ModulesPath", "/srv/modules/");
    config.AddSetting("LIB", "/usr/lib");
    config.AddSetting("EnginePath", "/srv/engine/");
    config.AddSetting("LIB", "/usr/local/lib");
    config.AddSetting("", "");
    ASSERT_TRUE(config.SaveToFile(m_path.c_str()));
    EXPECT_EQ(Load(),
              " = \r\n"
              "EnginePath = /srv/engine/\r\n"
              "LIB = /usr/lib\r\n"
              "LIB = /usr/local/lib\r\n"
              "ModulesPath = /srv/modules/\r\n");
}

// The first save drops the remark and the empty line, trims names and values, orders "B" before
// "a" and "b" by byte value, and keeps "x=y" whole after the first equals sign. Reading and saving
// the result again must give the same bytes.
TEST_F(ZYTConfigTest, ReadingAndSavingNormalisesAFile) {
    Store("; settings\r\nb=2\nB = 1\r\n\r\nb= 3 \r\n  a  =x=y");
    ZYTConfig config;
    ASSERT_TRUE(config.BuildFromFile(m_path.c_str()));
    ASSERT_TRUE(config.SaveToFile(m_path.c_str()));
    std::string normal = "B = 1\r\na = x=y\r\nb = 2\r\nb = 3\r\n";
    EXPECT_EQ(Load(), normal);
    ASSERT_TRUE(config.BuildFromFile(m_path.c_str()));
    ASSERT_TRUE(config.SaveToFile(m_path.c_str()));
    EXPECT_EQ(Load(), normal);
}

// BuildFromFile clears all settings before reading, so "Old" is gone. A second read of the same
// file leaves one value of A, not two, and AddSetting then appends after the file's value.
TEST_F(ZYTConfigTest, ReadingReplacesAndAddingAppends) {
    Store("A=1\r\n");
    ZYTConfig config;
    config.AddSetting("Old", "x");
    ASSERT_TRUE(config.BuildFromFile(m_path.c_str()));
    EXPECT_EQ(config.GetSettingCount("Old"), 0u);
    ASSERT_TRUE(config.BuildFromFile(m_path.c_str()));
    EXPECT_EQ(ValuesOf(config, "A"), Values{"1"});  // reloaded, not merged
    config.AddSetting("A", "2");
    EXPECT_EQ(ValuesOf(config, "A"), (Values{"1", "2"}));
    config.ClearSettings();
    EXPECT_EQ(config.GetSettingCount("A"), 0u);
}

// Each row runs twice on one config: first with the flag at its default, expecting a ZYTException
// with the row's message and code 0, then with the flag cleared, expecting false.
TEST_F(ZYTConfigTest, FileFailuresFollowTheFlag) {
    struct Row {
        const char* name;
        bool (*op)(ZYTConfig&, const std::string& dir);
        const char* message;
    } rows[] = {
        {"reading a missing file",
         [](ZYTConfig& c, const std::string& dir) {
             return c.BuildFromFile((dir + "/missing.conf").c_str());
         },
         "Cannot open the file specified."},
        // A directory is refused when it is opened, not at the first read.
        {"reading a directory",
         [](ZYTConfig& c, const std::string& dir) { return c.BuildFromFile(dir.c_str()); },
         "Cannot open the file specified."},
        {"saving into a missing directory",
         [](ZYTConfig& c, const std::string& dir) {
             // The fresh temporary directory has no subdirectory "no", so the file cannot be
             // created.
             return c.SaveToFile((dir + "/no/zyt.conf").c_str());
         },
         "Cannot create the file specified."},
        {"saving to a full device",
         [](ZYTConfig& c, const std::string&) { return c.SaveToFile("/dev/full"); },
         "Cannot write to the file specified."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZYTConfig config;
        config.AddSetting("Kept", "1");
        try {
            row.op(config, m_dir);
            ADD_FAILURE() << "no exception";
        } catch (const ZYTException& e) {
            EXPECT_EQ(e.GetMsg(), row.message);
            EXPECT_EQ(e.GetCode(), 0u);
        }
        config.m_bThrowExceptions = false;
        config.AddSetting("Kept", "1");
        EXPECT_FALSE(row.op(config, m_dir));
        // Worked count for a read row: Kept is added, the throwing call clears it, Kept is added
        // again, and the failing call clears it again, giving 0. A save row never clears, giving
        // 2. The create and write messages contain neither "read" nor "open".
        bool bRead = std::string(row.message).find("read") != std::string::npos ||
                     std::string(row.message).find("open") != std::string::npos;
        // A failed read leaves the table empty; a failed save keeps it.
        EXPECT_EQ(config.GetSettingCount("Kept"), bRead ? 0u : 2u);
    }
}

// A file without write permission must still load, since BuildFromFile opens for reading only. The
// superuser bypasses permission bits, so the test is skipped for that user.
TEST_F(ZYTConfigTest, AReadOnlyFileCanBeRead) {
    Store("A=1\r\n");
    ASSERT_EQ(chmod(m_path.c_str(), 0444), 0);
    if (geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind the superuser";
    }
    ZYTConfig config;
    EXPECT_TRUE(config.BuildFromFile(m_path.c_str()));
    EXPECT_EQ(ValuesOf(config, "A"), Values{"1"});
}

// Trim is static and receives a ZYTString built with an explicit length, so leading and trailing
// zero bytes reach it; inner blanks stay, as "a b" shows.
TEST(ZYTConfig, TrimRemovesBlanksAtBothEndsOnly) {
    struct Row {
        std::string in;
        std::string out;
    } rows[] = {
        {"", ""},
        {" \t\r\n", ""},
        {"  a b  ", "a b"},
        {"\tx\r\n", "x"},
        {std::string("\0 v \0", 5), "v"},
        {"a", "a"},
    };
    for (const Row& row : rows) {
        // PrintToString escapes control and zero bytes so that the trace shows each row readably.
        SCOPED_TRACE(::testing::PrintToString(row.in));
        ZYTString in;
        in.Add(row.in.data(), static_cast<std::uint32_t>(row.in.size()));
        ZYTString out = ZYTConfig::Trim(in);
        EXPECT_EQ(std::string(out.GetPtr(), out.Length()), row.out);
    }
}
