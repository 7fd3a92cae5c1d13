// Fuzz target for the reading of requests: any bytes a client may send go,
// as one connection's whole input, through the server's real connection code
// (ZYTHttpConnection over a socket pair) with small limits in force, to an
// extension that echoes the body back, and to static files. The connection
// must end without a fault, a leak or an exception, and whatever it sends
// must start as an HTTP/1.1 response.
//
// Built with clang when ZYT_BUILD_FUZZERS is on:
//     CC=clang CXX=clang++ cmake -S . -B build-fuzz -DZYT_BUILD_FUZZERS=ON \
//         -DZYT_SANITIZE=address,undefined
//     cmake --build build-fuzz --target ZYTHttpConnection_fuzz
//     build-fuzz/bin/ZYTHttpConnection_fuzz -max_total_time=60
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "ZYTAccessLog.h"
#include "ZYTExtension.h"
#include "ZYTHttpConnection.h"
#include "ZYTServerOptions.h"
#include "ZYTSiteMap.h"

namespace {

// What every input shares: a site with a few files, the extension, the
// limits.
struct Server {
    Server() {
        char pattern[] = "/tmp/zyt-fuzz-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            std::abort();
        }
        root = pattern;
        std::ofstream(root + "/index.html") << "home";
        std::ofstream(root + "/.env") << "secret";
        std::ofstream(root + "/big.txt") << std::string(100000, 'b');
        std::string error;
        if (!site.AddApplication("", root, error) || !extension.Load(ZYT_FUZZ_EXTENSION, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        options.maxHeaderSize = 1024;
        options.maxBodySize = 8192;
        options.preread = 256;
        options.responseBuffer = 512;
        context = std::make_unique<ZYTServerContext>(options, site, &extension, log);
        context->tempDir = root;
    }

    std::string root;
    ZYTServerOptions options;
    ZYTSiteMap site;
    ZYTExtension extension;
    ZYTAccessLog log;
    std::unique_ptr<ZYTServerContext> context;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Server* server = new Server();
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        std::abort();
    }
    boost::asio::io_context io(1);
    {
        boost::asio::ip::tcp::socket socket(io);
        socket.assign(boost::asio::ip::tcp::v4(), fds[0]);
        std::make_shared<ZYTHttpConnection>(*server->context, std::move(socket))->Start();
    }
    // The client sends everything at once and then ends its side; meanwhile
    // it reads whatever the server answers, so that no write of the server
    // waits on it.
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    std::size_t sent = 0;
    std::string answer;
    char buffer[65536];
    bool bEnded = false;
    while (!io.stopped()) {
        if (sent < size) {
            ssize_t n = ::send(fds[1], data + sent, size - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
            } else if (n < 0 && errno != EAGAIN) {
                sent = size;  // the server closed: the rest cannot go
            }
        }
        if (sent == size && !bEnded) {
            ::shutdown(fds[1], SHUT_WR);
            bEnded = true;
        }
        io.poll();
        ssize_t n;
        while ((n = ::recv(fds[1], buffer, sizeof(buffer), 0)) > 0) {
            if (answer.size() < 16) {
                answer.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    ::close(fds[1]);
    if (answer.size() >= 9 && answer.compare(0, 9, "HTTP/1.1 ") != 0) {
        std::abort();
    }
    return 0;
}
