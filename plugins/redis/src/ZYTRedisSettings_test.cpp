/*
 * Checks ZYTRedisSettings::Read against text written to temporary files. Every name must be read,
 * with CRLF line ends and an '=' inside a value. Missing names must keep their defaults. Each
 * refused value must be reported by name and leave the settings unchanged. An unreadable path must
 * be reported.
 */
#include "ZYTRedisSettings.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace {

// Reads text as a settings file.
bool ReadText(const std::string& text, ZYTRedisSettings& settings, std::string& error) {
    // mkstemp creates a uniquely named file. The descriptor is closed and the text is written
    // through ofstream. The file is removed once Read is done, whatever the result.
    char path[] = "/tmp/zyt-redis-settings-XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    close(fd);
    std::ofstream(path) << text;
    bool ok = settings.Read(path, error);
    std::remove(path);
    return ok;
}

}  // namespace

TEST(ZYTRedisSettings, ReadsEveryNameAndKeepsDefaultsForTheRest) {
    ZYTRedisSettings settings;
    std::string error;
    // CRLF line ends, and "s=cret" checks that the value keeps everything after the first '='.
    ASSERT_TRUE(ReadText("Host = 10.0.0.5\r\nPort = 6380\r\nDatabase = 3\r\nPassword = s=cret\r\n"
                         "KeyPrefix = shop:\r\nTimeout = 250\r\nPoolSize = 4\r\n"
                         "LockLease = 5000\r\nLockWait = 0\r\n",
                         settings, error))
        << error;
    EXPECT_EQ(settings.Target(), "10.0.0.5:6380");
    EXPECT_EQ(settings.dwDatabase, 3u);
    EXPECT_EQ(settings.strPassword, "s=cret");
    EXPECT_EQ(settings.strKeyPrefix, "shop:");
    EXPECT_EQ(settings.dwTimeoutMs, 250u);
    EXPECT_EQ(settings.dwPoolSize, 4u);
    EXPECT_EQ(settings.dwLockLeaseMs, 5000u);
    EXPECT_EQ(settings.dwLockWaitMs, 0u);

    ZYTRedisSettings socketOnly;
    ASSERT_TRUE(ReadText("Socket = /run/redis.sock\n", socketOnly, error)) << error;
    EXPECT_EQ(socketOnly.Target(), "unix:/run/redis.sock");
    EXPECT_EQ(socketOnly.strKeyPrefix, "zyt:");
    EXPECT_EQ(socketOnly.dwTimeoutMs, 2000u);
    EXPECT_EQ(socketOnly.dwPoolSize, 8u);
}

TEST(ZYTRedisSettings, RefusesFilesThatSayNotWhereOrHoldBadNumbers) {
    // Each row pairs a bad file with a fragment its error must contain. The 20-digit LockLease
    // overflows 64 bits, so it is caught through errno rather than by the bound.
    struct Row {
        const char* text;
        const char* error;
    } rows[] = {
        {"Port = 6379\n", "neither Socket nor Host is set"},
        {"Host = h\nPort = 0\n", "Port must be a number from 1 to 65535, not \"0\""},
        {"Host = h\nPort = 65536\n", "Port must be a number"},
        {"Host = h\nTimeout = -5\n", "Timeout must be a number"},
        {"Host = h\nPoolSize = 4x\n", "PoolSize must be a number"},
        {"Host = h\nLockLease = 99999999999999999999\n", "LockLease must be a number"},
    };
    for (const Row& row : rows) {
        ZYTRedisSettings settings;
        // A value Read would never produce, so that any change made by a failed Read shows.
        settings.strHost = "kept";
        std::string error;
        EXPECT_FALSE(ReadText(row.text, settings, error)) << row.text;
        EXPECT_NE(error.find(row.error), std::string::npos) << error;
        EXPECT_EQ(settings.strHost, "kept");  // unchanged
    }
    ZYTRedisSettings settings;
    std::string error;
    EXPECT_FALSE(settings.Read("/nonexistent/ZYTRedis.conf", error));
    EXPECT_NE(error.find("cannot read the settings file /nonexistent/ZYTRedis.conf"),
              std::string::npos);
}
