// ZYTRedisSessionManager.so: a session-manager plug-in that keeps the
// sessions of every application in Redis, so that several server processes
// and machines share them and they outlive a restart.
//
// Each session is one Redis string under
//     <KeyPrefix>session:<application identifier>:<session identifier>
// holding the session's stored form (ZYTRedisCodec.h), with its Redis expiry
// set to the end of the session's idle time: Timeout minutes and one second
// after its last refresh. Redis drops idle sessions itself, so the flush has
// nothing to do. Sessions are kept when an application ends, as they are
// shared with the other processes that serve it.
#include <chrono>
#include <cstdint>
#include <string>

#include "ZYTRedisCodec.h"
#include "ZYTRedisStore.h"
#include "ZYTSessionManager.h"

namespace {

constexpr std::uint32_t kNotFound = 0xFFFFFFFFu;
// The engine's error codes for a session that cannot be read or stored.
constexpr std::uint32_t kRetrieveFailed = 31;
constexpr std::uint32_t kSaveFailed = 30;
// Redis refuses expiry times that overflow its clock; no session is kept
// longer than this (about 34 years).
constexpr std::int64_t kMaxLifeMs = 1000ll * 0x40000000ll;

ZYTRedisStore g_Store;

const void* Anchor() {
    return reinterpret_cast<const void*>(&_ZYTSESMNG_GetSession);
}

// Identifiers as the engine makes them: 24 capital letters, or 56 with
// strong identifiers on. Anything else (a visitor's invention) is no stored
// session.
bool IsSessionId(const ZYTString& strId) {
    if (strId.Length() != ZYTSessionNumber::LENGTH &&
        strId.Length() != ZYTSessionNumber::LENGTH + 2 * ZYTSession::STRONG_RANDOM_BYTES) {
        return false;
    }
    for (std::uint32_t i = 0; i < strId.Length(); ++i) {
        if (strId.GetPtr()[i] < 'A' || strId.GetPtr()[i] > 'Z') {
            return false;
        }
    }
    return true;
}

std::string SessionKey(const ZYTString& strAppId, const ZYTString& strSessionId) {
    return g_Store.Settings().strKeyPrefix + "session:" +
           std::string(strAppId.GetPtr(), strAppId.Length()) + ":" +
           std::string(strSessionId.GetPtr(), strSessionId.Length());
}

std::string AppText(const ZYTString& strAppId) {
    return std::string(strAppId.GetPtr(), strAppId.Length());
}

}  // namespace

extern "C" {

ZYT_API std::uint32_t _ZYTSESMNG_GetSession(const ZYTString& strAppId,
                                            const ZYTString& strSessionId, ZYTSession& session) {
    try {
        if (!g_Store.Ready(Anchor())) {
            return kRetrieveFailed;
        }
        if (!IsSessionId(strSessionId)) {
            return kNotFound;
        }
        std::string strError;
        ZYTRedisReply reply =
            g_Store.Pool().Command({"GET", SessionKey(strAppId, strSessionId)}, strError);
        if (!reply) {
            ZYTRedisLog("cannot read a session of " + AppText(strAppId) + ": " + strError);
            return kRetrieveFailed;
        }
        if (reply->type == REDIS_REPLY_NIL) {
            return kNotFound;
        }
        if (reply->type != REDIS_REPLY_STRING ||
            !ZYTRedisCodec::DecodeSession(std::string(reply->str, reply->len), strSessionId,
                                          session)) {
            ZYTRedisLog("the stored session " + std::string(strSessionId.GetPtr()) + " of " +
                        AppText(strAppId) + " is not in a form this plug-in reads");
            return kRetrieveFailed;
        }
        return 0;
    } catch (...) {
        return kRetrieveFailed;
    }
}

ZYT_API std::uint32_t _ZYTSESMNG_SetSession(const ZYTString& strAppId,
                                            const ZYTString& strSessionId,
                                            const ZYTSession& session) {
    try {
        if (!g_Store.Ready(Anchor())) {
            return kSaveFailed;
        }
        const std::int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count();
        // Removed once idle longer than Timeout minutes: kept through the
        // whole last second.
        const std::int64_t endMs =
            (static_cast<std::int64_t>(session.GetTime()) +
             static_cast<std::int64_t>(session.Timeout) * 60 + 1) * 1000;
        std::int64_t lifeMs = endMs - nowMs;
        if (lifeMs > kMaxLifeMs) {
            lifeMs = kMaxLifeMs;
        }
        const std::string strKey = SessionKey(strAppId, strSessionId);
        std::string strError;
        ZYTRedisReply reply =
            lifeMs <= 0
                ? g_Store.Pool().Command({"DEL", strKey}, strError)
                : g_Store.Pool().Command({"SET", strKey, ZYTRedisCodec::EncodeSession(session),
                                          "PX", std::to_string(lifeMs)},
                                         strError);
        if (!reply) {
            ZYTRedisLog("cannot store a session of " + AppText(strAppId) + ": " + strError);
            return kSaveFailed;
        }
        return 0;
    } catch (...) {
        return kSaveFailed;
    }
}

// Redis expires idle sessions by itself.
ZYT_API bool _ZYTSESMNG_Flush() {
    return true;
}

ZYT_API bool _ZYTSESMNG_OnLoad() {
    return g_Store.Start(Anchor());
}

ZYT_API void _ZYTSESMNG_OnUnload() {
    g_Store.Stop();
}
}
