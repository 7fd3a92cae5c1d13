#include "ZYTWorkerTable.h"

#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace {

// What the client end of a socket pair has received, once the other end is
// shut down.
std::string Received(int fd) {
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof(buffer))) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

class ZYTWorkerTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(table.Create(2, 2, error)) << error;
        row = table.Claim();
        ASSERT_NE(row, nullptr);
        for (int* pair : {first, second}) {
            ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        }
    }
    void TearDown() override {
        for (int fd : {first[0], first[1], second[0], second[1]}) {
            ::close(fd);
        }
    }

    ZYTWorkerTable table;
    ZYTWorkerTable::Row* row = nullptr;
    int first[2];
    int second[2];
};

}  // namespace

TEST_F(ZYTWorkerTableTest, RowsAreClaimedFoundAndFreed) {
    row->pid.store(41);
    ZYTWorkerTable::Row* other = table.Claim();
    ASSERT_NE(other, nullptr);
    other->pid.store(42);
    EXPECT_EQ(table.Claim(), nullptr);  // two rows only
    EXPECT_EQ(table.Find(42), other);
    table.Release(other);
    EXPECT_EQ(table.Find(42), nullptr);
    EXPECT_EQ(table.Claim(), other);
}

// A request that has sent nothing gets the 503; one whose response has begun
// is only cut off; neither can send afterwards, and a request still within
// its time is left alone.
TEST_F(ZYTWorkerTableTest, ExpireAnswersOrCutsOffOverdueRequests) {
    {
        ZYTInFlight quiet(row, "GET", "/quiet.zyt", first[0]);
        EXPECT_EQ(ZYTWorkerTable::InFlight(row), std::vector<std::string>{"GET /quiet.zyt"});
        EXPECT_TRUE(ZYTInFlight::Expire(row, ZYTWorkerTable::Now() - 60'000'000'000).empty());
        std::vector<std::string> ended = ZYTInFlight::Expire(row, ZYTWorkerTable::Now() + 1);
        EXPECT_EQ(ended, std::vector<std::string>{"GET /quiet.zyt"});
        EXPECT_FALSE(ZYTInFlight::MaySend());
        std::string text = Received(first[1]);
        EXPECT_EQ(text.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << text;
    }
    EXPECT_TRUE(ZYTWorkerTable::InFlight(row).empty());
    EXPECT_TRUE(ZYTInFlight::MaySend());  // no request on this thread now

    ZYTInFlight talking(row, "POST", "/talking.zyt", second[0]);
    EXPECT_TRUE(ZYTInFlight::MaySend());
    EXPECT_TRUE(ZYTInFlight::MaySend());
    EXPECT_EQ(ZYTInFlight::Expire(row, ZYTWorkerTable::Now() + 1),
              std::vector<std::string>{"POST /talking.zyt"});
    EXPECT_FALSE(ZYTInFlight::MaySend());
    EXPECT_EQ(Received(second[1]), "");
}

TEST_F(ZYTWorkerTableTest, WithoutARowNothingIsPublished) {
    ZYTInFlight request(nullptr, "GET", "/a.zyt", first[0]);
    EXPECT_TRUE(ZYTInFlight::MaySend());
    EXPECT_TRUE(ZYTWorkerTable::InFlight(row).empty());
}
