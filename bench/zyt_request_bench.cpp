// zyt_request_bench - what one request for a loaded page costs the engine.
//
// Drives a private copy of ZYT.so through its entry points with the in-memory
// web server (no network): the application lookup, the module lookup (with
// and without the source check), the page objects, the page itself and the
// response. The page is built once before timing starts.
//
//   zyt_request_bench [--benchmark_repetitions=N ...]
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "ZYTTestServer.h"
#include "ZYTTestSite.h"

namespace {

const char kPage[] =
    "<%!global:#define ZYT_PAGE_SESSION false\n%>"
    "<html><body>Hello, <%= Request.QueryString(\"name\") %>!</body></html>";
const char kBody[] = "<html><body>Hello, bench!</body></html>";

// A site whose hello page is built and loaded; one per setting of the source
// check, kept for the whole run.
struct LoadedSite {
    explicit LoadedSite(bool bCheckSource) {
        ZYTTestSite::Settings settings = site.DefaultSettings();
        for (auto& setting : settings) {
            if (setting.first == "CheckSourceCode") {
                setting.second = bCheckSource ? "True" : "False";
            }
        }
        site.WriteConfig(settings);
        site.WriteFile("root/hello.zyt", kPage);
        server = std::make_unique<ZYTTestServer>(site.DocumentRoot());
        if (!server->Load(site.EngineDir())) {
            throw std::runtime_error("extension not loaded: " + server->GetLoadError());
        }
        request.url = "/hello.zyt?name=bench";
        if (server->Execute(request).body != kBody) {
            throw std::runtime_error("the page did not build");
        }
    }

    ZYTTestSite site;
    std::unique_ptr<ZYTTestServer> server;
    ZYTTestRequest request;
};

LoadedSite& Site(bool bCheckSource) {
    static std::map<bool, std::unique_ptr<LoadedSite>> sites;
    std::unique_ptr<LoadedSite>& site = sites[bCheckSource];
    if (!site) {
        site = std::make_unique<LoadedSite>(bCheckSource);
    }
    return *site;
}

// Arg: 1 with the source check (the default settings), 0 without.
void BM_LoadedHelloPage(benchmark::State& state) {
    LoadedSite& site = Site(state.range(0) != 0);
    for (auto _ : state) {
        ZYTTestResponse response = site.server->Execute(site.request);
        if (response.body != kBody) {
            state.SkipWithError("wrong answer");
            break;
        }
        benchmark::DoNotOptimize(response);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoadedHelloPage)->ArgName("check")->Arg(1)->Arg(0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
