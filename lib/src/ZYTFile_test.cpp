/*
 * Tests ZYTFile's opening, creating, reading, writing, positioning and truncating against real
 * files in a fresh temporary directory per test. SetUp makes the directory under TMPDIR, or /tmp
 * when that is unset or empty, and TearDown deletes the fixed file names the tests use before
 * removing it. Store and Load touch the files through standard streams, so ZYTFile's results are
 * checked independently of ZYTFile itself. MessageOf turns a thrown ZYTException into its message,
 * which lets each error path be checked twice: as a throw, and as a false return after
 * m_bThrowExceptions is cleared.
 */
#include "ZYTFile.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "ZYTException.h"
#include "ZYTWString.h"

namespace {

class ZYTFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zytfile.XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so pattern needs a writable buffer and afterwards
        // holds the real directory name that m_dir keeps. The assertion stops the test if no
        // directory could be made.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        // std::remove on a name that was never created just fails and is ignored. The files must
        // go first because rmdir only removes an empty directory.
        for (const char* name : {"data", "other", "missing"}) {
            std::remove(Path(name).c_str());
        }
        rmdir(m_dir.c_str());
    }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }
    void Store(const std::string& name, const std::string& content) const {
        // The temporary stream is flushed and closed at the end of this statement, so the content
        // is on disk before the next line runs. Binary mode keeps the bytes exactly as given.
        std::ofstream(Path(name), std::ios::binary) << content;
    }
    std::string Load(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        std::stringstream text;
        // Copies the whole file through its stream buffer; an empty file yields "".
        text << in.rdbuf();
        return text.str();
    }

    std::string m_dir;
};

// Only the first n bytes are compared, where n is usually GetBytes. A 100-byte buffer that
// received 10 bytes therefore compares as those 10 bytes.
std::string Text(const ZYTBuffer& buffer, std::uint32_t n) {
    return std::string(reinterpret_cast<const char*>(buffer.GetPtr()), n);
}

// The message of the ZYTException f throws, or "" when it throws none.
std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ZYTSystemException&) {
        return "system exception";
    } catch (const ZYTException& e) {
        // Library errors are expected to carry code 0. The check does not abort, so the message is
        // still returned.
        EXPECT_EQ(e.GetCode(), 0u);
        return e.GetMsg().GetPtr();
    }
    return "";
}

// The 26-byte content of "data" in most tests; position p holds the letter at index p, so position
// 20 is 'u'.
const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz";

}  // namespace

TEST_F(ZYTFileTest, ReadSizesTheBufferByCountAndWhatItHolds) {
    // Count 0 with an empty buffer sizes the buffer to what remains: 26 - 20 = 6. Count 0 with a
    // 16-byte buffer reads at most 16 and keeps the size. A nonzero count resizes the buffer to
    // the count even when fewer bytes remain, as 100 does with 10 left and 3 does from 16.
    struct Row {
        const char* name;
        std::uint32_t start;       // position before the read
        std::uint32_t bufferSize;  // buffer size before the read
        std::uint32_t count;
        std::uint32_t sizeAfter;  // buffer size after the read
        std::uint32_t bytes;
        const char* text;
    } rows[] = {
        {"count 0, empty buffer: the whole file", 0, 0, 0, 26, 26, kAlphabet},
        {"count 0, empty buffer: the rest", 20, 0, 0, 6, 6, "uvwxyz"},
        {"count 0, empty buffer at the end", 26, 0, 0, 0, 0, ""},
        {"count 0, empty buffer past the end", 40, 0, 0, 0, 0, ""},
        {"count 100 with 10 left", 16, 0, 100, 100, 10, "qrstuvwxyz"},
        {"count 0 with a 16-byte buffer", 0, 16, 0, 16, 16, "abcdefghijklmnop"},
        {"count 0 with a 16-byte buffer and 6 left", 20, 16, 0, 16, 6, "uvwxyz"},
        {"count 3 shrinks a larger buffer", 1, 16, 3, 3, 3, "bcd"},
    };
    Store("data", kAlphabet);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZYTFile file;
        // A fresh object per row, so no position carries over from the row before.
        ASSERT_TRUE(file.Open(Path("data").c_str(), ZYTFile::MODE_READ));
        ASSERT_TRUE(file.SetPosition(row.start));
        ZYTBuffer buffer(row.bufferSize);
        EXPECT_TRUE(file.Read(buffer, row.count));
        EXPECT_EQ(buffer.GetSize(), row.sizeAfter);
        EXPECT_EQ(file.GetBytes(), row.bytes);
        EXPECT_EQ(Text(buffer, file.GetBytes()), row.text);
        // The position advances by the bytes actually read; at 40, past the end, it stays at 40.
        EXPECT_EQ(file.GetPosition(), row.start + row.bytes);
    }
}

// The first read with count 0 takes all 26 bytes. Each later read at the end succeeds with 0
// bytes, and the reused buffer keeps its 26-byte size.
TEST_F(ZYTFileTest, ReadingAgainAtTheEndSucceedsWithNothing) {
    Store("data", kAlphabet);
    ZYTFile file;
    ASSERT_TRUE(file.Open(Path("data").c_str(), ZYTFile::MODE_READ));
    ZYTBuffer buffer;
    ASSERT_TRUE(file.Read(buffer, 0));
    EXPECT_EQ(file.GetBytes(), 26u);
    ZYTBuffer again;
    EXPECT_TRUE(file.Read(again, 0));
    EXPECT_EQ(file.GetBytes(), 0u);
    EXPECT_TRUE(file.Read(buffer, 0));  // a 26-byte buffer at the end
    EXPECT_EQ(file.GetBytes(), 0u);
    EXPECT_EQ(buffer.GetSize(), 26u);
}

TEST_F(ZYTFileTest, WritesGoToTheCurrentPosition) {
    ZYTFile file;
    ASSERT_TRUE(file.Create(Path("data").c_str(), ZYTFile::MODE_READ | ZYTFile::MODE_WRITE));
    EXPECT_TRUE(file.Write(ZYTString("hello world")));
    EXPECT_EQ(file.GetBytes(), 11u);
    // Writing after GoBOF overwrites in place rather than inserting, which turns "hello world"
    // into "Jello world".
    EXPECT_TRUE(file.GoBOF());
    ZYTBuffer data;
    data = ZYTString("J");
    EXPECT_TRUE(file.Write(data));
    // One byte written shows the buffer holds only the character, with no terminator.
    EXPECT_EQ(file.GetBytes(), 1u);
    EXPECT_TRUE(file.GoEOF());
    EXPECT_EQ(file.GetPosition(), 11u);
    EXPECT_TRUE(file.Write(ZYTString()));  // an empty string succeeds
    EXPECT_EQ(file.GetBytes(), 0u);
    EXPECT_EQ(file.GetSize(), 11u);
    file.Close();
    EXPECT_EQ(Load("data"), "Jello world");
}

// A wide string is written as its raw wchar_t bytes: 2 characters times sizeof(wchar_t), for
// example 8 bytes where wchar_t is 4 bytes.
TEST_F(ZYTFileTest, WideTextIsWrittenAsItIsInMemory) {
    ZYTWString text(L"h\u00e9");
    ZYTFile file;
    ASSERT_TRUE(file.Create(Path("data").c_str(), ZYTFile::MODE_WRITE));
    EXPECT_TRUE(file.Write(text));
    EXPECT_EQ(file.GetBytes(), 2 * sizeof(wchar_t));  // no byte-order mark, no terminator
    EXPECT_TRUE(file.Write(ZYTWString()));
    EXPECT_EQ(file.GetBytes(), 0u);
    file.Close();
    EXPECT_EQ(Load("data"),
              std::string(reinterpret_cast<const char*>(text.GetPtr()), 2 * sizeof(wchar_t)));
}

// SetEOF cuts or extends the file at the current position, and the position stays where it was.
// Extending from 5 to 8 fills the gap with zero bytes.
TEST_F(ZYTFileTest, SetEOFTruncatesOrExtendsAtThePosition) {
    Store("data", kAlphabet);
    ZYTFile file;
    ASSERT_TRUE(file.Open(Path("data").c_str(), ZYTFile::MODE_WRITE));
    ASSERT_TRUE(file.SetPosition(5));
    EXPECT_TRUE(file.SetEOF());
    EXPECT_EQ(file.GetSize(), 5u);
    EXPECT_EQ(file.GetPosition(), 5u);
    ASSERT_TRUE(file.SetPosition(8));
    EXPECT_TRUE(file.SetEOF());
    EXPECT_EQ(file.GetSize(), 8u);
    file.Close();
    EXPECT_EQ(Load("data"), std::string("abcde\0\0\0", 8));
}

TEST_F(ZYTFileTest, CreateEmptiesAnExistingFileAndOpenNeedsOne) {
    // Each of the four mode values, 0 included, empties the existing file.
    for (std::uint32_t mode : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(mode);
        Store("data", kAlphabet);
        ZYTFile file;
        EXPECT_TRUE(file.Create(Path("data").c_str(), mode));
        EXPECT_EQ(file.GetSize(), 0u);
        file.Close();
        EXPECT_EQ(Load("data"), "");
    }
    ZYTFile file;
    // With exceptions on by default, a missing file throws "Cannot open file" and leaves the
    // object closed.
    EXPECT_EQ(MessageOf([&] { file.Open(Path("missing").c_str(), ZYTFile::MODE_READ); }),
              "Cannot open file");
    EXPECT_FALSE(file.IsOpen());
    file.m_bThrowExceptions = false;
    EXPECT_FALSE(file.Open(Path("missing").c_str(), ZYTFile::MODE_READ));
    // Create does not make missing parent directories, so it fails here.
    EXPECT_FALSE(file.Create((m_dir + "/no/such/dir").c_str(), ZYTFile::MODE_WRITE));
    ZYTString withZero = Path("data").c_str();
    // The path now has a NUL followed by more bytes. Open must refuse it rather than open the
    // truncated path "data", which exists.
    withZero.Add("\0x", 2);
    EXPECT_FALSE(file.Open(withZero, ZYTFile::MODE_READ));

    // A directory is refused at the open, in every mode, with the open's
    // message.
    file.m_bThrowExceptions = true;
    for (std::uint32_t mode : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(MessageOf([&] { file.Open(m_dir.c_str(), mode); }), "Cannot open file");
        EXPECT_FALSE(file.IsOpen());
    }
}

// A failed Open still closes the file opened before it. The count of the earlier 4-byte read, the
// size and later reads then all behave as for a closed file.
TEST_F(ZYTFileTest, OpeningAgainClosesTheFirstFileEvenWhenTheOpenFails) {
    Store("data", kAlphabet);
    ZYTFile file;
    ASSERT_TRUE(file.Open(Path("data").c_str(), ZYTFile::MODE_READ));
    ZYTBuffer buffer;
    ASSERT_TRUE(file.Read(buffer, 4));
    EXPECT_EQ(file.GetBytes(), 4u);
    file.m_bThrowExceptions = false;
    EXPECT_FALSE(file.Open(Path("missing").c_str(), ZYTFile::MODE_READ));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetBytes(), 0u);
    EXPECT_EQ(file.GetSize(), 0u);
    EXPECT_FALSE(file.Read(buffer, 1));
}

// Each operation on a never-opened file throws a message naming it. With exceptions off, it
// returns false and throws nothing at all.
TEST_F(ZYTFileTest, EveryOperationOnAClosedFileNamesItself) {
    struct Row {
        const char* name;
        std::function<bool(ZYTFile&)> op;
        const char* message;
    } rows[] = {
        {"Read",
         [](ZYTFile& f) {
             ZYTBuffer b;
             return f.Read(b, 1);
         },
         "Cannot read from file. File not open."},
        {"Write buffer", [](ZYTFile& f) { return f.Write(ZYTBuffer()); },
         "Cannot write to file. File not open."},
        {"Write wide string", [](ZYTFile& f) { return f.Write(ZYTWString(L"x")); },
         "Cannot write to file. File not open."},
        {"Write string", [](ZYTFile& f) { return f.Write(ZYTString("x")); },
         "Cannot write to file. File not open."},
        {"GetPosition", [](ZYTFile& f) { return f.GetPosition() != 0; },
         "Cannot get file pointer. File not open."},
        {"SetPosition", [](ZYTFile& f) { return f.SetPosition(0); },
         "Cannot set file pointer. File not open."},
        {"GoEOF", [](ZYTFile& f) { return f.GoEOF(); }, "Cannot go to EOF. File not open."},
        {"GoBOF", [](ZYTFile& f) { return f.GoBOF(); }, "Cannot go to BOF. File not open."},
        {"SetEOF", [](ZYTFile& f) { return f.SetEOF(); }, "Cannot set End Of File. File not open."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZYTFile file;
        EXPECT_EQ(MessageOf([&] { row.op(file); }), row.message);
        file.m_bThrowExceptions = false;
        // The nested EXPECT_FALSE checks the return value; MessageOf returning "" shows nothing
        // was thrown.
        EXPECT_EQ(MessageOf([&] { EXPECT_FALSE(row.op(file)); }), "");
    }
    ZYTFile file;
    file.m_bThrowExceptions = false;
    // Unlike the operations in the table, GetPosition and GetSize on a closed file silently give 0
    // here.
    EXPECT_EQ(file.GetPosition(), 0u);
    EXPECT_EQ(file.GetSize(), 0u);
    file.Close();  // never fails
}

TEST_F(ZYTFileTest, SystemFailuresAreReportedByOperation) {
    // A file opened without the access an operation needs makes the system
    // call fail.
    struct Row {
        const char* name;
        std::uint32_t mode;
        std::function<bool(ZYTFile&)> op;
        const char* message;
    } rows[] = {
        {"Read of a write-only file", ZYTFile::MODE_WRITE,
         [](ZYTFile& f) {
             ZYTBuffer b;
             return f.Read(b, 4);
         },
         "Cannot read from file"},
        {"Write to a read-only file", ZYTFile::MODE_READ,
         [](ZYTFile& f) { return f.Write(ZYTString("x")); }, "Cannot write to file"},
        {"empty Write to a read-only file", ZYTFile::MODE_READ,
         [](ZYTFile& f) { return f.Write(ZYTString()); }, "Cannot write to file"},
        {"SetEOF of a read-only file", ZYTFile::MODE_READ, [](ZYTFile& f) { return f.SetEOF(); },
         "Cannot set End Of File"},
        {"SetPosition without access", 0, [](ZYTFile& f) { return f.SetPosition(1); },
         "Cannot set file pointer"},
        {"GoEOF without access", 0, [](ZYTFile& f) { return f.GoEOF(); },
         "Cannot set file pointer"},
        {"GoBOF without access", 0, [](ZYTFile& f) { return f.GoBOF(); },
         "Cannot set file pointer"},
        {"GetPosition without access", 0, [](ZYTFile& f) { return f.GetPosition() != ZYT_NPOS; },
         "Cannot get file pointer"},
    };
    Store("data", kAlphabet);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZYTFile file;
        ASSERT_TRUE(file.Open(Path("data").c_str(), row.mode));
        // GoEOF and GoBOF share SetPosition's message here, unlike their distinct messages for a
        // closed file.
        EXPECT_EQ(MessageOf([&] { row.op(file); }), row.message);
        file.m_bThrowExceptions = false;
        EXPECT_FALSE(row.op(file));
        // A failed operation leaves the file open.
        EXPECT_TRUE(file.IsOpen());
        EXPECT_EQ(file.GetSize(), 26u);  // sizing needs no access
    }
    EXPECT_EQ(Load("data"), kAlphabet);
}

// A failed Write leaves GetBytes at 5, the count of the read before it.
TEST_F(ZYTFileTest, AFailedReadOrWriteKeepsTheLastCount) {
    Store("data", kAlphabet);
    ZYTFile file;
    file.m_bThrowExceptions = false;
    ASSERT_TRUE(file.Open(Path("data").c_str(), ZYTFile::MODE_READ));
    ZYTBuffer buffer;
    ASSERT_TRUE(file.Read(buffer, 5));
    EXPECT_FALSE(file.Write(ZYTString("x")));
    EXPECT_EQ(file.GetBytes(), 5u);
}

TEST_F(ZYTFileTest, AWriteThatStopsPartWayIsAFailure) {
    // A file size limit of 10 bytes lets the first 10 of 26 bytes through and
    // refuses the rest; the limit is set in a child process only.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // With SIGXFSZ ignored, exceeding the size limit makes the write return an error instead
        // of killing the child.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {10, 10};
        setrlimit(RLIMIT_FSIZE, &limit);
        ZYTFile file;
        file.m_bThrowExceptions = false;
        bool bCreated = file.Create(Path("data").c_str(), ZYTFile::MODE_WRITE);
        bool bWritten = file.Write(ZYTString(kAlphabet));
        // The child reports through its exit status because its assertions would not reach the
        // parent; _exit skips the exit handlers inherited from the parent. A write cut short must
        // report 0 bytes.
        _exit(bCreated && !bWritten && file.GetBytes() == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The first 10 bytes did reach the file even though Write reported failure.
    EXPECT_EQ(Load("data"), "abcdefghij");
}

// /dev/full opens for writing, but each write to it fails for lack of space; the test is skipped
// where the device is absent.
TEST_F(ZYTFileTest, AFullDeviceIsAWriteFailure) {
    if (access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full";
    }
    ZYTFile file;
    ASSERT_TRUE(file.Open("/dev/full", ZYTFile::MODE_WRITE));
    EXPECT_EQ(MessageOf([&] { file.Write(ZYTString("data")); }), "Cannot write to file");
}

TEST_F(ZYTFileTest, TwoObjectsMayHaveOneFileOpen) {
    ZYTFile writer;
    ZYTFile reader;
    ASSERT_TRUE(writer.Create(Path("data").c_str(), ZYTFile::MODE_WRITE));
    ASSERT_TRUE(reader.Open(Path("data").c_str(), ZYTFile::MODE_READ));
    ASSERT_TRUE(writer.Write(ZYTString("shared")));
    ZYTBuffer buffer;
    // The reader sees "shared" while the writer is still open, so Write reaches the file without a
    // Close.
    ASSERT_TRUE(reader.Read(buffer, 0));
    EXPECT_EQ(Text(buffer, reader.GetBytes()), "shared");
}
