// ZYTRedisSettings.h - where the Redis plug-ins connect and how long they
// wait, read from the settings file "ZYTRedis.conf" beside the plug-in's
// shared object (the lines "name = value" of ZYTConfig):
//
//     Socket = /run/redis/redis.sock     (or Host = 127.0.0.1 and Port = 6379)
//     Database = 0
//     Password =                         (empty: no AUTH)
//     KeyPrefix = zyt:
//     Timeout = 2000                     (milliseconds)
//     PoolSize = 8
//     LockLease = 10000                  (milliseconds)
//     LockWait = 10000                   (milliseconds)
//
// Either Socket or Host must be given; every other name has the default
// shown. Numbers are decimal; a value that is not one is an error.
#ifndef ZYT_REDIS_SETTINGS_H
#define ZYT_REDIS_SETTINGS_H

#include <cstdint>
#include <string>

struct ZYTRedisSettings {
    // The name of the settings file, looked for in the plug-in's directory.
    static const char* const FILE_NAME;

    std::string strHost;
    std::uint32_t dwPort = 6379;
    std::string strSocket;
    std::uint32_t dwDatabase = 0;
    std::string strPassword;
    std::string strKeyPrefix = "zyt:";
    // The most one command may take in all: waiting for a free pooled
    // connection, connecting and the answer.
    std::uint32_t dwTimeoutMs = 2000;
    std::uint32_t dwPoolSize = 8;
    // How long an application lock lives in Redis unless its holder renews
    // it (the holder renews it every third of this).
    std::uint32_t dwLockLeaseMs = 10000;
    // How long Lock, and a value operation that finds the application locked
    // by someone else, wait before they fail.
    std::uint32_t dwLockWaitMs = 10000;

    // Reads the settings file at strPath. False with strError telling why
    // when the file cannot be read or holds an invalid value.
    bool Read(const std::string& strPath, std::string& strError);
    // "unix:<socket>" or "<host>:<port>", for log lines.
    std::string Target() const;
};

// The directory (ending with "/") of the shared object that holds pAddress,
// or "" when it cannot be told.
std::string ZYTRedisModuleDirectory(const void* pAddress);

#endif  // ZYT_REDIS_SETTINGS_H
