/*
 * Tests the console's settings rules against real files in a fresh temporary directory. TempDir
 * creates and removes that directory, FullFile builds a complete settings file with "\r\n" line
 * ends, and Settings turns form values into saved settings through TakeOverConsoleValues. The
 * tests cover loading only when all eleven keys are present, how the check box and timeout are
 * read, adding to a directory list, which timeouts are taken over, checking the path fields in
 * order, saving in byte order of the keys, and replacing the file whole or leaving it as it was.
 */
#include "ZYTConsoleSettings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "ZYTConsoleTestSupport.h"

namespace {

using zyt_console_test::ReadFile;
using zyt_console_test::WriteFile;

// A temporary directory, removed with its contents.
class TempDir {
public:
    TempDir() {
        std::string strPattern = ::testing::TempDir() + "zyt-console-XXXXXX";
        // mkdtemp fills in the six X's in place. The trailing "/" lets each test append names
        // directly.
        m_strPath = std::string(::mkdtemp(&strPattern[0])) + "/";
    }
    ~TempDir() { std::filesystem::remove_all(m_strPath); }
    const std::string& Path() const { return m_strPath; }
    // Creates the missing parents too and returns the path without a trailing slash.
    std::string MakeDir(const std::string& strName) const {
        std::filesystem::create_directories(m_strPath + strName);
        return m_strPath + strName;
    }

private:
    std::string m_strPath;
};

// The eleven keys with values, one line each, in the order of the form.
std::string FullFile(const std::string& strCheck = "True", const std::string& strTime = "20") {
    // Every line ends with "\r\n". Only the check box and timeout values vary, so each test can
    // change those two and keep the other nine keys.
    return "EnginePath = /e/\r\nModulesPath = /m/\r\nINCLUDE = /i\r\nLIB = /l\r\nPATH = /p\r\n"
           "SessionManagerPath = /s.so\r\nAppManagerPath = /a.so\r\nCompilerCmdLine = cc %src\r\n"
           "LinkerCmdLine = ld %src\r\nModulePoolingTime = " +
           strTime + "\r\nCheckSourceCode = " + strCheck + "\r\n";
}

ZYTConsoleSettings Settings(const ZYTConsoleValues& values) {
    ZYTConsoleSettings settings;
    ZYTConsoleMessage message;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. A failure shows the message text.
    EXPECT_TRUE(TakeOverConsoleValues(values, settings, message)) << message.strText;
    return settings;
}

}  // namespace

TEST(ZYTConsoleSettingsTest, LoadsAllElevenKeysOrNothing) {
    TempDir dir;
    const std::string strFile = dir.Path() + "zyt.conf";
    // A second LIB and an unknown key are appended, to show that only the first value of a key is
    // taken and that other keys are ignored.
    WriteFile(strFile, FullFile() + "LIB = /second\r\nOther = x\r\n");
    ZYTConsoleValues values;
    ASSERT_TRUE(LoadConsoleValues(strFile, values));
    const char* const expected[FIELD_COUNT] = {"/e/",   "/m/",   "/i",      "/l",      "/p",
                                               "/s.so", "/a.so", "cc %src", "ld %src", "20"};
    for (std::uint32_t i = 0; i < FIELD_COUNT; ++i) {
        EXPECT_EQ(values.strText[i], expected[i]) << GetConsoleField(i).pszKey;
    }
    EXPECT_TRUE(values.bCheckSourceCode);

    // Without any one key nothing is taken, not even the keys present.
    const std::string strFull = FullFile();
    // The extra pass with i == FIELD_COUNT removes the check box key instead of a field key.
    for (std::uint32_t i = 0; i <= FIELD_COUNT; ++i) {
        const std::string strKey = i < FIELD_COUNT ? GetConsoleField(i).pszKey : kConsoleCheckKey;
        SCOPED_TRACE(strKey);
        std::string strText = strFull;
        // Searching for "\n" + key matches only at the start of a line. EnginePath is the first
        // line and has no "\n" before it, so npos maps to 0.
        std::string::size_type begin = strText.find("\n" + strKey + " = ");
        begin = begin == std::string::npos ? 0 : begin + 1;
        // Erases the whole line, including its "\n".
        strText.erase(begin, strText.find('\n', begin) + 1 - begin);
        WriteFile(strFile, strText);
        ZYTConsoleValues untouched;
        // A preset value that must survive shows that a failed load writes no field at all.
        untouched.strText[FIELD_LIB] = "kept";
        EXPECT_FALSE(LoadConsoleValues(strFile, untouched));
        EXPECT_EQ(untouched.strText[FIELD_LIB], "kept");
        EXPECT_EQ(untouched.strText[FIELD_ENGINE_PATH], "");
    }
    ZYTConsoleValues none;
    EXPECT_FALSE(LoadConsoleValues(dir.Path() + "missing.conf", none));
}

TEST(ZYTConsoleSettingsTest, ShowsTheCheckBoxOnOnlyForTrueAndTheTimeoutAsANumber) {
    TempDir dir;
    const std::string strFile = dir.Path() + "zyt.conf";
    struct Row {
        const char* pszCheck;
        const char* pszTime;
        bool bChecked;
        const char* pszShownTime;
    } rows[] = {
        {"TRUE", "20", true, "20"},
        {"true", "007", true, "7"},
        {"tRuE", "15 minutes", true, "15"},
        {"yes", "abc", false, "0"},
        {"False", "", false, "0"},
        {"", "99999999999", false, "4294967295"},
        {"1", "-5", false, "0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.pszCheck) + " / " + row.pszTime);
        WriteFile(strFile, FullFile(row.pszCheck, row.pszTime));
        ZYTConsoleValues values;
        ASSERT_TRUE(LoadConsoleValues(strFile, values));
        EXPECT_EQ(values.bCheckSourceCode, row.bChecked);
        EXPECT_EQ(values.strText[FIELD_POOLING_TIME], row.pszShownTime);
    }
}

// The engine reads lines ending in a bare "\n" too, and so does the console:
// both see the same settings in a file written by a Linux editor.
TEST(ZYTConsoleSettingsTest, ReadsLinesEndingWithALineFeedAsTheEngineDoes) {
    TempDir dir;
    std::string strText = FullFile();
    // Erases the "\r" of each pair and keeps the "\n".
    for (std::string::size_type i; (i = strText.find("\r\n")) != std::string::npos;) {
        strText.erase(i, 1);
    }
    WriteFile(dir.Path() + "zyt.conf", strText);
    ZYTConsoleValues values;
    ASSERT_TRUE(LoadConsoleValues(dir.Path() + "zyt.conf", values));
    EXPECT_EQ(values.strText[FIELD_LINKER], "ld %src");
}

TEST(ZYTConsoleSettingsTest, AddsADirectoryWithTheListSeparator) {
    struct Row {
        const char* pszList;
        const char* pszResult;
    } rows[] = {
        {"", "/d:"},
        {"/a", "/a:/d:"},
        {"/a:", "/a:/d:"},
        {"/a::", "/a::/d:"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(AddDirectoryToList(row.pszList, "/d"), row.pszResult) << row.pszList;
    }
}

TEST(ZYTConsoleSettingsTest, TakesOverOnlyAnUnsignedTimeout) {
    struct Row {
        const char* pszTime;
        bool bValid;
        std::uint32_t dwTime;
    } rows[] = {
        {"0", true, 0},
        {" 12 ", true, 12},
        {"4294967295", true, 4294967295u},
        {"4294967296", false, 0},
        {"", false, 0},
        {"12a", false, 0},
        {"-1", false, 0},
        {"00000000001", false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszTime);
        ZYTConsoleValues values;
        values.strText[FIELD_POOLING_TIME] = row.pszTime;
        ZYTConsoleSettings settings;
        ZYTConsoleMessage message;
        EXPECT_EQ(TakeOverConsoleValues(values, settings, message), row.bValid);
        if (row.bValid) {
            EXPECT_EQ(settings.dwModulePoolingTime, row.dwTime);
            EXPECT_EQ(settings.strText[FIELD_POOLING_TIME], std::to_string(row.dwTime));
        } else {
            EXPECT_EQ(message.strCaption, "Error");
            EXPECT_EQ(message.strText, "The Module timeout must be an unsigned integer");
        }
    }
}

TEST(ZYTConsoleSettingsTest, ChecksThePathFieldsInOrderPieceByPiece) {
    // Each row fills the five checked fields. Its message is the one expected from the first field
    // that fails, or "" when the row is valid.
    TempDir dir;
    const std::string strA = dir.MakeDir("a");
    const std::string strB = dir.MakeDir("b");
    WriteFile(dir.Path() + "file", "x");
    const std::string strMissing = dir.Path() + "missing";
    struct Row {
        std::string strEngine, strModules, strInclude, strLib, strPath;
        const char* pszMessage;  // "" when valid
    } rows[] = {
        {strA, strB, strA + ":" + strB, strA, strB, ""},
        {"", "", "", "", "", ""},
        // The empty piece is skipped, the one after it still checked.
        {strA, strA, strA + "::" + strB, "", "", ""},
        {strA, strA, strA + "::" + strMissing, "", "", "The Include Path is invalid"},
        {strA, strA, ":" + strA + ":", "", "", ""},
        // Relative pieces count from the engine directory.
        {"a", "b/", "a:b", "", "", ""},
        {strMissing, strMissing, strMissing, strMissing, strMissing, "The Engine Path is invalid"},
        {strA, strMissing, strMissing, strMissing, strMissing, "The Modules Path is invalid"},
        {strA, strA, strA, strA + ":" + dir.Path() + "file", strMissing, "The Lib Path is invalid"},
        {strA, strA, strA, strA, strA + ":" + strMissing, "The Path is invalid"},
        // The plug-ins and command lines are not checked.
        {strA, strA, strA, strA, strA, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszMessage);
        ZYTConsoleValues values;
        values.strText[FIELD_ENGINE_PATH] = row.strEngine;
        values.strText[FIELD_MODULES_PATH] = row.strModules;
        values.strText[FIELD_INCLUDE] = row.strInclude;
        values.strText[FIELD_LIB] = row.strLib;
        values.strText[FIELD_PATH] = row.strPath;
        // The session manager and compiler get missing paths, so every row also shows that these
        // fields are not checked.
        values.strText[FIELD_SESSION_MANAGER] = strMissing;
        values.strText[FIELD_COMPILER] = strMissing;
        // A valid timeout is needed so that Settings' take-over succeeds.
        values.strText[FIELD_POOLING_TIME] = "1";
        ZYTConsoleMessage message;
        const bool bValid = ValidateConsoleSettings(Settings(values), dir.Path(), message);
        EXPECT_EQ(bValid, *row.pszMessage == '\0');
        if (!bValid) {
            EXPECT_EQ(message.strCaption, "Error");
            EXPECT_EQ(message.strText, row.pszMessage);
        }
    }
}

TEST(ZYTConsoleSettingsTest, SavesTheElevenKeysInByteOrder) {
    TempDir dir;
    ZYTConsoleValues values;
    for (std::uint32_t i = 0; i < FIELD_COUNT; ++i) {
        // The blanks around each value do not appear in the written file, as the expected text
        // below shows.
        values.strText[i] = std::string(" v") + std::to_string(i) + " ";
    }
    // "0042" is taken over as the number 42 and saved without leading zeros.
    values.strText[FIELD_POOLING_TIME] = "0042";
    values.bCheckSourceCode = false;
    ASSERT_TRUE(SaveConsoleSettings(dir.Path() + "zyt.conf", Settings(values)));
    // Byte order puts upper case before lower case: "LIB" precedes "LinkerCmdLine" and
    // "ModulePoolingTime" precedes "ModulesPath".
    EXPECT_EQ(ReadFile(dir.Path() + "zyt.conf"),
              "AppManagerPath = v6\r\nCheckSourceCode = False\r\nCompilerCmdLine = v7\r\n"
              "EnginePath = v0\r\nINCLUDE = v2\r\nLIB = v3\r\nLinkerCmdLine = v8\r\n"
              "ModulePoolingTime = 42\r\nModulesPath = v1\r\nPATH = v4\r\n"
              "SessionManagerPath = v5\r\n");
    values.bCheckSourceCode = true;
    ASSERT_TRUE(SaveConsoleSettings(dir.Path() + "zyt.conf", Settings(values)));
    EXPECT_NE(ReadFile(dir.Path() + "zyt.conf").find("CheckSourceCode = True\r\n"),
              std::string::npos);
    // What was saved loads again as it was.
    ZYTConsoleValues loaded;
    ASSERT_TRUE(LoadConsoleValues(dir.Path() + "zyt.conf", loaded));
    EXPECT_EQ(loaded.strText[FIELD_LINKER], "v8");
    EXPECT_EQ(loaded.strText[FIELD_POOLING_TIME], "42");
    EXPECT_TRUE(loaded.bCheckSourceCode);
}

TEST(ZYTConsoleSettingsTest, ReplacesTheFileWholeKeepingItsModeAndLink) {
    TempDir dir;
    ZYTConsoleValues values;
    values.strText[FIELD_POOLING_TIME] = "1";
    const std::string strTarget = dir.MakeDir("real") + "/zyt.conf";
    WriteFile(strTarget, "old\r\n");
    ASSERT_EQ(::chmod(strTarget.c_str(), 0640), 0);
    // dir/zyt.conf is a symbolic link to real/zyt.conf, so the save must replace the link's
    // target.
    ASSERT_EQ(::symlink(strTarget.c_str(), (dir.Path() + "zyt.conf").c_str()), 0);
    struct stat before;
    ASSERT_EQ(::stat(strTarget.c_str(), &before), 0);

    ASSERT_TRUE(SaveConsoleSettings(dir.Path() + "zyt.conf", Settings(values)));
    struct stat link;
    ASSERT_EQ(::lstat((dir.Path() + "zyt.conf").c_str(), &link), 0);
    // The link itself is still a link after the save.
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    struct stat after;
    ASSERT_EQ(::stat(strTarget.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    // A new file, not the old one written over.
    EXPECT_NE(after.st_ino, before.st_ino);
    // The new content starts with AppManagerPath, the first key in byte order, whose value is
    // empty here.
    EXPECT_EQ(ReadFile(strTarget).find("AppManagerPath = \r\n"), 0u);

    // A new file gets the mode of the process's new files; nothing else is
    // left in the directory.
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(SaveConsoleSettings(dir.Path() + "real/new.conf", Settings(values)));
    ::umask(mask);
    ASSERT_EQ(::stat((dir.Path() + "real/new.conf").c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0644u);
    int nFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path() + "real")) {
        (void)entry;
        ++nFiles;
    }
    // Only zyt.conf and new.conf are in the directory, so no temporary file is left behind.
    EXPECT_EQ(nFiles, 2);
}

TEST(ZYTConsoleSettingsTest, AFailedSaveLeavesTheOldFileAndNoTemporaryFile) {
    TempDir dir;
    ZYTConsoleValues values;
    values.strText[FIELD_POOLING_TIME] = "1";
    WriteFile(dir.Path() + "file", "x");
    // Not a directory, a directory in the file's place, a missing directory.
    for (const std::string& strFile :
         {dir.Path() + "file/zyt.conf", dir.MakeDir("conf-dir/zyt.conf"),
          dir.Path() + "no/zyt.conf"}) {
        SCOPED_TRACE(strFile);
        EXPECT_FALSE(SaveConsoleSettings(strFile, Settings(values)));
    }
    EXPECT_EQ(ReadFile(dir.Path() + "file"), "x");
    // The directory standing at the file's name is still empty.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path() + "conf-dir/zyt.conf"));
    const auto entries = std::filesystem::directory_iterator(dir.Path() + "conf-dir");
    // conf-dir holds only that directory, so no temporary file is left beside it.
    EXPECT_EQ(std::distance(begin(entries), end(entries)), 1);
}
