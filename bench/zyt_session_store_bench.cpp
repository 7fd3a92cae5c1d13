// zyt_session_store_bench - what keeping sessions in Redis costs a request.
//
// A session page (a visitor's counter) is requested again and again with the
// visitor's cookie through a private copy of ZYT.so and the in-memory web
// server (no network), once with the engine's in-memory session store and
// once with the Redis session-manager plug-in talking to a private
// redis-server over a Unix socket. Every request reads the session and
// stores it back. The page is built before timing starts.
//
//   zyt_session_store_bench [--benchmark_repetitions=N ...]
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "ZYTRedisTestServer.h"
#include "ZYTTestServer.h"
#include "ZYTTestSite.h"

namespace {

const char kPage[] =
    "<% Session.SetValue(\"n\", Session(\"n\").GetInt() + 1); %>"
    "<%= ZYTString(Session(\"n\").GetInt()) %>";

// A site whose session page is built and whose visitor has a session.
struct SessionSite {
    explicit SessionSite(bool bRedis) {
        ZYTTestSite::Settings settings = site.DefaultSettings();
        if (bRedis) {
            redis = std::make_unique<ZYTRedisTestServer>();
            if (!redis->Start()) {
                throw std::runtime_error(redis->Error());
            }
            redis->InstallPlugins(site.EngineDir());
            for (auto& setting : settings) {
                if (setting.first == "SessionManagerPath") {
                    setting.second = site.EngineDir() + "ZYTRedisSessionManager.so";
                }
            }
        }
        site.WriteConfig(settings);
        site.WriteFile("root/visit.zyt", kPage);
        server = std::make_unique<ZYTTestServer>(site.DocumentRoot());
        if (!server->Load(site.EngineDir())) {
            throw std::runtime_error("extension not loaded: " + server->GetLoadError());
        }
        request.url = "/visit.zyt";
        ZYTTestResponse first = server->Execute(request);
        const std::string header = first.headers;
        const std::string::size_type at = header.find("ZYTSessionID=");
        if (first.body != "1" || at == std::string::npos) {
            throw std::runtime_error("the page did not build: " + first.body);
        }
        request.headers = {{"Cookie", header.substr(at, 13 + 24)}};
        if (server->Execute(request).body != "2") {
            throw std::runtime_error("the session was not kept");
        }
    }

    // Declared first: destroyed last, after the extension is unloaded.
    std::unique_ptr<ZYTRedisTestServer> redis;
    ZYTTestSite site;
    std::unique_ptr<ZYTTestServer> server;
    ZYTTestRequest request;
};

SessionSite& Site(bool bRedis) {
    static std::map<bool, std::unique_ptr<SessionSite>> sites;
    std::unique_ptr<SessionSite>& site = sites[bRedis];
    if (!site) {
        site = std::make_unique<SessionSite>(bRedis);
    }
    return *site;
}

// Arg: 0 in-memory sessions, 1 sessions in Redis.
void BM_SessionPage(benchmark::State& state) {
    SessionSite& site = Site(state.range(0) != 0);
    for (auto _ : state) {
        ZYTTestResponse response = site.server->Execute(site.request);
        if (response.statusCode != 200 || response.body.empty()) {
            state.SkipWithError("wrong answer");
            break;
        }
        benchmark::DoNotOptimize(response);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SessionPage)->ArgName("redis")->Arg(0)->Arg(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
