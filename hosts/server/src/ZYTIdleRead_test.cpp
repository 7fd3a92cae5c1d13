#include "ZYTIdleRead.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

// A connected pair on loopback: server is read with ZYTIdleRead, client
// writes.
class ZYTIdleReadTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ZYTIdleRead::SUPPORTED) {
            GTEST_SKIP() << "this Boost version reads through Asio";
        }
        asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
        client.connect(acceptor.local_endpoint());
        acceptor.accept(server);
        server.non_blocking(true);
    }

    struct Outcome {
        bool bDone = false;
        error_code ec;
        std::string bytes;
    };

    // Starts a read of up to size bytes; the outcome lands in result.
    void Start(std::size_t size) {
        result = Outcome();
        buffer.assign(size, '\0');
        read.Start(server, buffer.data(), buffer.size(), keep, &ZYTIdleReadTest::Done, this);
    }
    static void Done(void* pSelf, const error_code& ec, std::size_t n) {
        auto* self = static_cast<ZYTIdleReadTest*>(pSelf);
        self->result.bDone = true;
        self->result.ec = ec;
        self->result.bytes.assign(self->buffer.data(), n);
    }
    // Runs the loop until the read is done (at most two seconds).
    bool Finish() {
        io.restart();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!result.bDone && std::chrono::steady_clock::now() < end) {
            io.run_for(std::chrono::milliseconds(20));
            io.restart();
        }
        return result.bDone;
    }
    void Send(const std::string& text) {
        asio::write(client, asio::buffer(text));
        // Long enough for loopback to deliver before the next step.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    asio::io_context io;
    asio::ip::tcp::socket server{io};
    asio::ip::tcp::socket client{io};
    ZYTIdleRead read;
    std::shared_ptr<int> keep = std::make_shared<int>(0);
    std::string buffer;
    Outcome result;
};

}  // namespace

TEST_F(ZYTIdleReadTest, EveryArrivalIsReadWhetherItCameBeforeOrAfterTheRead) {
    // Bytes already there when the read starts.
    Send("a");
    Start(16);
    ASSERT_TRUE(Finish());
    EXPECT_EQ(result.bytes, "a");
    EXPECT_EQ(keep.use_count(), 1) << "held after the read ended";

    // The socket was read empty: the next read waits for bytes sent later.
    Start(16);
    io.restart();
    io.run_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(result.bDone) << "completed without bytes";
    Send("bc");
    ASSERT_TRUE(Finish());
    EXPECT_EQ(result.bytes, "bc");

    // Bytes that arrive while no read is waiting, with the loop running: the
    // kernel's event is taken in then, and the next read must still see them.
    Send("d");
    io.restart();
    io.poll();
    Start(16);
    ASSERT_TRUE(Finish());
    EXPECT_EQ(result.bytes, "d");

    // More than one read holds: the reads that fill the buffer leave the way
    // open, the short one closes it, and the next arrival is seen again.
    Send(std::string(20, 'x') + "yz");
    std::string all;
    for (int i = 0; i < 3; ++i) {
        Start(8);
        ASSERT_TRUE(Finish()) << i;
        all += result.bytes;
    }
    EXPECT_EQ(all, std::string(20, 'x') + "yz");
    Start(8);
    Send("e");
    ASSERT_TRUE(Finish());
    EXPECT_EQ(result.bytes, "e");

    // The client's end of the stream.
    client.shutdown(asio::socket_base::shutdown_send);
    Start(8);
    ASSERT_TRUE(Finish());
    EXPECT_EQ(result.ec, asio::error::eof);
}

TEST_F(ZYTIdleReadTest, ClosingTheSocketAbortsAWaitingRead) {
    Start(16);
    io.restart();
    io.poll();
    EXPECT_FALSE(result.bDone);
    EXPECT_EQ(keep.use_count(), 2);
    server.close();
    ASSERT_TRUE(Finish());
    EXPECT_EQ(result.ec, asio::error::operation_aborted);
    EXPECT_EQ(keep.use_count(), 1);
}

TEST_F(ZYTIdleReadTest, AReadLeftWaitingWhenTheLoopIsDestroyedReleasesWhatItHeld) {
    auto pIo = std::make_unique<asio::io_context>();
    asio::ip::tcp::acceptor acceptor(*pIo, {asio::ip::address_v4::loopback(), 0});
    asio::ip::tcp::socket other(*pIo);
    client.close();
    client.connect(acceptor.local_endpoint());
    acceptor.accept(other);
    other.non_blocking(true);
    auto pRead = std::make_shared<ZYTIdleRead>();
    std::string data(8, '\0');
    bool bCalled = false;
    std::weak_ptr<ZYTIdleRead> watch = pRead;
    // The read owns itself through keep, as a connection does.
    pRead->Start(other, data.data(), data.size(), pRead,
                 [](void* p, const error_code&, std::size_t) { *static_cast<bool*>(p) = true; },
                 &bCalled);
    pRead.reset();
    pIo->poll();
    EXPECT_FALSE(watch.expired());
    other.close();
    acceptor.close();
    pIo.reset();
    EXPECT_TRUE(watch.expired());
}
