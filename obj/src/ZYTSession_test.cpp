/*
 * Tests ZYTSessionNumber and ZYTSession by reading numbers back as text. Letters 0-7 are a base-26
 * counter, 8-15 hold random nibbles, 16-23 hold the time as nibbles, and a strong identifier adds
 * a 32-letter random tail. Helper functions decode these parts and check their ranges. The cases
 * cover counter carry, the initial text, the postfix step, randomness across steps and across
 * fork, numbering after load, strong identifiers, rebuilt sessions, values, copies, refreshing and
 * uniqueness under threads.
 */
#include "ZYTSession.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Uses the same clock call as the code under test, so a number's time letters must fall between
// two readings taken around its creation.
std::uint32_t Now() {
    return static_cast<std::uint32_t>(std::time(nullptr));
}

// The counter of a number: letters 0-7 in base 26, letter 0 least significant.
std::uint64_t Counter(const std::string& number) {
    std::uint64_t value = 0;
    // Letter 7 is most significant: "BAAAAAAA" gives 1 and "ABAAAAAA" gives 26.
    for (int i = 7; i >= 0; --i) {
        value = value * 26 + static_cast<std::uint64_t>(number[i] - 'A');
    }
    return value;
}

// The value of nLetters letters "A" + 4 bits from position, lowest bits first.
std::uint32_t Nibbles(const std::string& number, std::size_t position, int nLetters) {
    std::uint32_t value = 0;
    // Reverses WriteNibbles: the letter at position + i holds bits 4i to 4i+3, so "AB" gives 16.
    for (int i = nLetters - 1; i >= 0; --i) {
        value = value << 4 | static_cast<std::uint32_t>(number[position + i] - 'A');
    }
    return value;
}

// Everything a freshly made number must be: 24 letters, the counter in "A" to
// "Z", the rest in "A" to "P", the time letters between two clock readings.
void ExpectWellFormed(const std::string& number, std::uint32_t before, std::uint32_t after) {
    // ASSERT, so the indexing below never runs past a short string.
    ASSERT_EQ(number.size(), 24u) << number;
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_TRUE(number[i] >= 'A' && number[i] <= 'Z') << number;
    }
    for (std::size_t i = 8; i < 24; ++i) {
        // Random and time letters are 'A' plus a 4-bit value, so none goes beyond 'P'.
        EXPECT_TRUE(number[i] >= 'A' && number[i] <= 'P') << number;
    }
    std::uint32_t time = Nibbles(number, 16, 8);
    EXPECT_GE(time, before) << number;
    EXPECT_LE(time, after) << number;
}

}  // namespace

TEST(ZYTSessionNumber, StepsTheCounterAndRenewsRandomAndTimeLetters) {
    struct Row {
        const char* from;
        const char* counter;  // letters 0-7 after one step
    } rows[] = {
        {"@AAAAAAAAAAAAAAAAAAAAAAA", "AAAAAAAA"},
        {"AAAAAAAA", "BAAAAAAA"},
        {"ZAAAAAAA", "ABAAAAAA"},
        {"ZZBAAAAA", "AACAAAAA"},
        {"YZZZZZZZ", "ZZZZZZZZ"},
        {"ZZZZZZZZ", "AAAAAAAA"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.from);
        ZYTSessionNumber number{ZYTString(row.from)};
        std::uint32_t before = Now();
        ++number;
        std::string text = static_cast<const char*>(number);
        ExpectWellFormed(text, before, Now());
        EXPECT_EQ(text.substr(0, 8), row.counter);
    }
}

TEST(ZYTSessionNumber, InitialTextCopyAndPostfixStep) {
    // Shorter text is padded with 'A' and longer text is cut to the 24 letters.
    EXPECT_STREQ(ZYTSessionNumber(ZYTString("XY")), "XYAAAAAAAAAAAAAAAAAAAAAA");
    EXPECT_STREQ(ZYTSessionNumber(ZYTString("")), "AAAAAAAAAAAAAAAAAAAAAAAA");
    EXPECT_STREQ(ZYTSessionNumber(ZYTString("BCDEFGHIJKLMNOPQRSTUVWXYZ0123")),
                 "BCDEFGHIJKLMNOPQRSTUVWXY");

    ZYTSessionNumber number(ZYTString("CAAAAAAAPPPPPPPPPPPPPPPP"));
    // The postfix form returns a copy taken before the step, so the old random and time letters
    // survive.
    ZYTSessionNumber before = number++;
    EXPECT_STREQ(before, "CAAAAAAAPPPPPPPPPPPPPPPP");
    EXPECT_EQ(std::string(number).substr(0, 8), "DAAAAAAA");

    ZYTSessionNumber other(ZYTString("Q"));
    // Assignment copies only the letters; the terminator is already in place from the target's own
    // constructor.
    other = number;
    EXPECT_STREQ(other, number);
}

TEST(ZYTSessionNumber, RandomLettersDifferBetweenNumbers) {
    // Two random 16-bit values a number: the chance that 50 numbers all carry
    // the same random letters is nil unless the letters are not random.
    ZYTSessionNumber number(ZYTString(""));
    std::set<std::string> randomParts;
    for (int i = 0; i < 50; ++i) {
        ++number;
        randomParts.insert(std::string(number).substr(8, 8));
    }
    EXPECT_GT(randomParts.size(), 1u);
}

TEST(ZYTSessionNumber, AForkedChildDoesNotRepeatItsParentsRandomLetters) {
    // The parent has random bytes in hand after its first number; a child
    // that took the next ones from a copy of them would make the parent's
    // next number too.
    ZYTSessionNumber number(ZYTString(""));
    // This first step fills the pool and takes four of its bytes, so the parent holds unused
    // random bytes across the fork.
    ++number;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The child gets the pool mapping emptied by MADV_WIPEONFORK, so it finds dwLeft at 0 and
    // reads fresh bytes.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ++number;
        const std::string letters = std::string(number).substr(8, 8);
        // _exit skips the test framework's and other static cleanup in the child; the exit code
        // reports whether the pipe write succeeded.
        _exit(::write(fds[1], letters.data(), letters.size()) == 8 ? 0 : 1);
    }
    ::close(fds[1]);
    char got[8];
    const ssize_t n = ::read(fds[0], got, sizeof(got));
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(n, 8);
    // The parent takes its next four pooled bytes, the same ones a child with a copied pool would
    // have used.
    ++number;
    EXPECT_NE(std::string(got, 8), std::string(number).substr(8, 8));
}

// The counter starts when the library is loaded; the death-test style
// "threadsafe" runs this test in a new process, where no session was made
// before.
TEST(ZYTSessionDeathTest, FirstSessionsAfterLoadCountFromAAAAAAAA) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code, which ExitedWithCode(0) checks.
    EXPECT_EXIT(
        {
            bool bInitial = std::string(ZYTSession::NextSessionID) == "@AAAAAAAAAAAAAAAAAAAAAAA";
            ZYTSession first;
            ZYTSession second;
            bool bCounted = first.GetSessionID().Mid(0, 8) == "AAAAAAAA" &&
                            second.GetSessionID().Mid(0, 8) == "BAAAAAAA";
            std::exit(bInitial && bCounted ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ZYTSession, NewSessionTakesTheNextNumber) {
    std::uint32_t before = Now();
    ZYTSession first;
    ZYTSession second;
    std::uint32_t after = Now();
    std::string id = first.GetSessionID().GetPtr();
    ExpectWellFormed(id, before, after);
    // The modulus 26^8 covers the wrap from "ZZZZZZZZ" to "AAAAAAAA".
    EXPECT_EQ(Counter(second.GetSessionID().GetPtr()), (Counter(id) + 1) % 208827064576ull);
    // NextSessionID holds the number last handed out, not the one to come.
    EXPECT_EQ(std::string(ZYTSession::NextSessionID), second.GetSessionID().GetPtr());
    EXPECT_EQ(first.Timeout, 20u);
    EXPECT_GE(first.GetTime(), before);
    EXPECT_LE(first.GetTime(), after);
    EXPECT_EQ(first.GetValues().GetCount(), 0u);
}

TEST(ZYTSession, StrongIdentifiersAdd128RandomBits) {
    // The flag is global; these tests need it off, so it is switched off again before the plain
    // session.
    ASSERT_FALSE(ZYTSession::GetStrongIDs());
    ZYTSession::SetStrongIDs(true);
    std::uint32_t before = Now();
    ZYTSession first;
    ZYTSession second;
    std::uint32_t after = Now();
    ZYTSession::SetStrongIDs(false);
    ZYTSession plain;

    const std::string a = first.GetSessionID().GetPtr();
    const std::string b = second.GetSessionID().GetPtr();
    // Two letters for each of the 16 random bytes give 32 letters, that is 128 bits.
    ASSERT_EQ(a.size(), 24u + 32u);
    ExpectWellFormed(a.substr(0, 24), before, after);
    EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOP", 24), std::string::npos) << a;
    // The number stays what the plug-ins know; the tails are independent.
    EXPECT_EQ(Counter(b), (Counter(a) + 1) % 208827064576ull);
    // Each session reads its own tail from the pool.
    EXPECT_NE(a.substr(24), b.substr(24));
    EXPECT_EQ(std::string(plain.GetSessionID().GetPtr()).size(), 24u);
    ZYTSession copy(first);
    EXPECT_EQ(copy.GetSessionID(), first.GetSessionID());
}

TEST(ZYTSession, RebuiltSessionKeepsItsIdentifierAndLeavesTheNumberAlone) {
    const std::string before(ZYTSession::NextSessionID);
    // This constructor builds m_Number from the text and takes nothing from NextSessionID.
    ZYTSession session(ZYTString("BCDEFGHIJKLMNOPQRSTUVWXY"));
    EXPECT_STREQ(session.GetSessionID().GetPtr(), "BCDEFGHIJKLMNOPQRSTUVWXY");
    EXPECT_EQ(std::string(ZYTSession::NextSessionID), before);
    EXPECT_EQ(session.Timeout, 20u);
    EXPECT_EQ(session.GetValues().GetCount(), 0u);
    ZYTSession copy(session);
    EXPECT_STREQ(copy.GetSessionID().GetPtr(), "BCDEFGHIJKLMNOPQRSTUVWXY");
}

TEST(ZYTSession, ReadingANameCreatesItEmpty) {
    ZYTSession session;
    // Reading a missing name adds it with an empty variant, so the count goes up.
    EXPECT_TRUE(session("x").IsEmpty());
    EXPECT_EQ(session.GetValues().GetCount(), 1u);
    EXPECT_NE(session.GetValues()("x"), nullptr);

    session.SetValue("n", 5);
    session("n") = session("n").GetInt() + 1;
    session.GetValue("s") = "text";
    EXPECT_EQ(session.GetValue("n").GetInt(), 6);
    EXPECT_EQ(session("s").GetString(), "text");
    // Names are case-sensitive.
    EXPECT_TRUE(session("N").IsEmpty());
    // x, n, s and N: reading "N" added a fourth entry.
    EXPECT_EQ(session.GetValues().GetCount(), 4u);
}

TEST(ZYTSession, CopiesHaveTheirOwnValues) {
    ZYTSession original;
    original.SetValue("a", 1);
    original.Timeout = 45;
    // Sets the time to 1000, and every copy below is expected to keep it.
    original.RefreshTime(1000);

    ZYTSession copy(original);
    ZYTSession assigned;
    assigned.SetValue("old", 9);
    // Assignment replaces the values wholesale, so "old" is gone afterwards.
    assigned = original;
    for (ZYTSession* pSession : {&copy, &assigned}) {
        EXPECT_EQ(pSession->GetSessionID(), original.GetSessionID());
        EXPECT_EQ(pSession->Timeout, 45u);
        EXPECT_EQ(pSession->GetTime(), 1000u);
        EXPECT_EQ(pSession->GetValue("a").GetInt(), 1);
        // These writes change only the copy; the checks below show the original unchanged.
        pSession->SetValue("a", 2);
        pSession->SetValue("b", 3);
    }
    EXPECT_EQ(assigned.GetValues()("old"), nullptr);
    EXPECT_EQ(original.GetValue("a").GetInt(), 1);
    EXPECT_EQ(original.GetValues()("b"), nullptr);

    // Self-assignment returns early and keeps the values.
    assigned = assigned;
    EXPECT_EQ(assigned.GetValue("b").GetInt(), 3);
}

TEST(ZYTSession, RefreshTimeKeepsTheIdentifier) {
    ZYTSession session;
    const ZYTString id = session.GetSessionID();
    // Sets the time to the given value, which GetTime returns.
    session.RefreshTime(12345);
    EXPECT_EQ(session.GetTime(), 12345u);
    std::uint32_t before = Now();
    session.RefreshTime();
    EXPECT_GE(session.GetTime(), before);
    EXPECT_LE(session.GetTime(), Now());
    EXPECT_EQ(session.GetSessionID(), id);
}

TEST(ZYTSession, ConcurrentSessionsNeverShareANumber) {
    constexpr int kThreads = 8;
    // 8 threads of 400 sessions each give 3200 identifiers.
    constexpr int kSessions = 400;
    std::vector<std::vector<std::string>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&ids, t] {
            for (int i = 0; i < kSessions; ++i) {
                ZYTSession session;
                ids[t].push_back(session.GetSessionID().GetPtr());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::set<std::string> unique;
    std::vector<std::uint64_t> counters;
    for (const auto& list : ids) {
        for (const std::string& id : list) {
            unique.insert(id);
            counters.push_back(Counter(id));
        }
    }
    EXPECT_EQ(unique.size(), static_cast<std::size_t>(kThreads * kSessions));
    // One step per session and none lost: the counters form one unbroken run.
    std::sort(counters.begin(), counters.end());
    for (std::size_t i = 1; i < counters.size(); ++i) {
        // TakeNextSessionNumber steps NextSessionID under g_NextSessionIDLock, so each session
        // takes exactly one step and no two take the same one.
        ASSERT_EQ(counters[i], counters[i - 1] + 1) << "at " << i;
    }
}
