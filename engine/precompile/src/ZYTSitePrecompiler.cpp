// ZYTSitePrecompiler: the site walk, one engine per application, progress
// and the summary of failures.
#include "ZYTSitePrecompiler.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "ZYTApplicationBroker.h"
#include "ZYTEngine.h"
#include "ZYTEngineErrors.h"
#include "ZYTEngineInfo.h"
#include "ZYTSessionBroker.h"

namespace fs = std::filesystem;

namespace {

// Matched case-insensitively against the end of a file name. sizeof minus the terminator gives a
// length of 4.
const char kPageEnding[] = ".zyt";
constexpr int kBarWidth = 30;

// key begins as the full path string from the directory walk, and url stays empty until Run
// derives it.
struct Page {
    std::string key;  // the page key: canonical directory + "/" + relative path
    std::size_t app;  // index into the applications
    std::string url;  // the page's URL path, as progress shows it
};

// code is what the engine's PreparePage returned, and log is its log text, which may be empty.
struct Failure {
    std::string key;
    std::uint32_t code;
    std::string log;
};

std::string Std(const ZYTString& s) {
    return std::string(s.GetPtr(), s.Length());
}

// The name must be longer than the ending, so a file named just ".zyt" is skipped, while
// "Index.ZYT" counts as a page.
bool IsPage(const fs::path& path) {
    std::string name = path.filename().string();
    const std::size_t n = sizeof(kPageEnding) - 1;
    if (name.size() <= n) {
        return false;
    }
    std::string ending = name.substr(name.size() - n);
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ending == kPageEnding;
}

// The pages below directory, in name order; directories that belong to
// another application (skip) are left to it.
void FindPages(const std::string& directory, std::size_t app,
               const std::vector<std::string>& skip, std::vector<Page>& pages) {
    // Pages are gathered per application and sorted by key, so each application's pages form one
    // sorted run in the shared list.
    std::vector<Page> found;
    std::error_code error;
    // Any error, from the iterator or from an entry check, ends this application's walk, and pages
    // found up to then are still kept.
    fs::recursive_directory_iterator it(directory, error), end;
    for (; !error && it != end; it.increment(error)) {
        const fs::directory_entry& entry = *it;
        if (entry.is_directory(error)) {
            // skip holds every application's canonical directory, compared as strings. The walk's
            // own root is never one of its entries, so it is not skipped.
            if (std::find(skip.begin(), skip.end(), entry.path().string()) != skip.end()) {
                // The walk does not descend into another application's directory; that
                // application's own walk collects those pages instead.
                it.disable_recursion_pending();
            }
            continue;
        }
        if (entry.is_regular_file(error) && IsPage(entry.path())) {
            found.push_back({entry.path().string(), app, std::string()});
        }
    }
    std::sort(found.begin(), found.end(),
              [](const Page& a, const Page& b) { return a.key < b.key; });
    pages.insert(pages.end(), found.begin(), found.end());
}

// What a failed page's entry in the summary shows: the errors on the page's
// own lines when the build could name them, else the tool's output without
// the generated source.
std::string Explain(const Failure& failure) {
    // Without a log, the entry shows the engine's error text, or "error N" when there is none. For
    // example, code 7 without text gives "key: error 7".
    if (failure.log.empty()) {
        const char* text = GetEngineErrorText(failure.code);
        return failure.key + ": " + (text != nullptr ? text : "error " + std::to_string(failure.code)) +
               "\n";
    }
    std::string log = failure.log;
    // A heading past position 0 means the text before it is the page's own errors, so only that is
    // shown. A heading at position 0 falls through.
    for (const char* heading : {"Compiler error:\r\n\r\n", "Linker error:\r\n\r\n"}) {
        const std::size_t at = log.find(heading);
        if (at != std::string::npos && at > 0) {
            return log.substr(0, at);
        }
    }
    // Without a source section the position is npos, and substr(0, npos) keeps the whole log.
    const std::size_t source = log.find("\r\n\r\nSource code:\r\n\r\n");
    return log.substr(0, source) + "\n";
}

// Progress has no locking of its own, so callers must serialise Done; PreparePage calls it under
// the shared mutex.
class Progress {
public:
    Progress(std::FILE* out, bool bar, std::size_t total)
        : m_Out(out), m_bBar(bar), m_Total(total), m_Start(std::chrono::steady_clock::now()) {}

    void Done(const std::string& key, const char* what, bool failed) {
        ++m_Done;
        m_Failed += failed ? 1 : 0;
        if (!m_bBar) {
            std::fprintf(m_Out, "[%zu/%zu] %s %s\n", m_Done, m_Total, what, key.c_str());
            std::fflush(m_Out);
            return;
        }
        // With 5 of 12 pages done, filled is 5*30/12 = 12, giving 12 '#' and 18 '.'. A total of
        // zero shows a full bar.
        const int filled = m_Total == 0 ? kBarWidth
                                        : static_cast<int>(m_Done * kBarWidth / m_Total);
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_Start).count();
        // Linear estimate: 20 seconds for 4 of 10 pages is 5 seconds each, times 6 left, which
        // prints "0:30 left".
        const double left = m_Done == 0 ? 0 : elapsed / m_Done * (m_Total - m_Done);
        // "\r\033[K" returns to the start of the line and clears it, so the bar is redrawn in
        // place. "%.*s" prints the first filled characters of each 30-character string.
        std::fprintf(m_Out, "\r\033[K[%.*s%.*s] %zu/%zu pages, %zu failed, %d:%02d left",
                     filled, "##############################", kBarWidth - filled,
                     "..............................", m_Done, m_Total, m_Failed,
                     static_cast<int>(left) / 60, static_cast<int>(left) % 60);
        // After the last page a newline ends the bar, so the summary starts on its own line.
        if (m_Done == m_Total) {
            std::fputc('\n', m_Out);
        }
        std::fflush(m_Out);
    }

private:
    std::FILE* m_Out;
    bool m_bBar;
    std::size_t m_Total;
    std::size_t m_Done = 0;
    std::size_t m_Failed = 0;
    std::chrono::steady_clock::time_point m_Start;
};

// Brings one page up to date and notes the outcome.
void PreparePage(ZYTEngine& engine, const Page& page, std::mutex& lock, Progress& progress,
                 std::vector<Failure>& failures, std::size_t& built, std::size_t& current) {
    // The engine call runs outside the lock so pages build side by side, and only the bookkeeping
    // is serialised. Any exception is recorded as an out-of-memory failure.
    bool bBuilt = false;
    ZYTString strLog;
    std::uint32_t code;
    try {
        code = engine.PreparePage(page.key.c_str(), bBuilt, strLog);
    } catch (...) {
        code = ZYT_ERROR_OUT_OF_MEMORY;
    }
    std::lock_guard<std::mutex> hold(lock);
    if (code != ZYT_OK) {
        failures.push_back({page.key, code, Std(strLog)});
        progress.Done(page.url, "FAILED ", true);
    } else if (bBuilt) {
        ++built;
        progress.Done(page.url, "built  ", false);
    } else {
        ++current;
        progress.Done(page.url, "current", false);
    }
}

}  // namespace

// "/Shop" gives "w3svc_1_root_shop", "/a/b" gives "w3svc_1_root_a_b", and the root prefix "" gives
// "w3svc_1_root".
std::string ZYTSitePrecompiler::ApplicationId(const std::string& prefix) {
    std::string id = "w3svc_1_root" + prefix;
    for (char& c : id) {
        c = c == '/' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return id;
}

int ZYTSitePrecompiler::Run(const Options& options, std::FILE* out) {
    GLOBAL_ENGINE_INFO info;
    // engineDir is joined without a separator, so it must end with "/" or be empty.
    const std::string conf = options.engineDir + "zyt.conf";
    if (!LoadConfiguration(info, conf.c_str())) {
        std::fprintf(out, "zyt-precompile: cannot read the settings in %s\n", conf.c_str());
        return NOT_RUN;
    }
    std::vector<std::string> directories;
    for (const Application& app : options.applications) {
        std::error_code error;
        // Directories are made canonical, and any one that fails returns NOT_RUN before any page
        // is built. These strings are also the skip list and the key prefixes.
        fs::path dir = fs::canonical(app.directory, error);
        if (error || !fs::is_directory(dir, error)) {
            std::fprintf(out, "zyt-precompile: %s is no directory\n", app.directory.c_str());
            return NOT_RUN;
        }
        directories.push_back(dir.string());
    }
    std::vector<Page> pages;
    // Every application directory is passed as skip, so a page inside a nested application belongs
    // only to that application.
    for (std::size_t i = 0; i < directories.size(); ++i) {
        FindPages(directories[i], i, directories, pages);
    }
    for (Page& page : pages) {
        // The URL is the prefix plus the path below the directory. For example, prefix "/shop",
        // directory "/srv/shop" and key "/srv/shop/a/b.zyt" give "/shop/a/b.zyt".
        page.url = options.applications[page.app].prefix +
                   page.key.substr(directories[page.app].size());
    }

    // Brokers without plug-ins: nothing here runs a page.
    ZYTApplicationBroker appBroker;
    ZYTSessionBroker sessionBroker;
    std::vector<std::unique_ptr<ZYTEngine>> engines;
    // Engines are created in application order, so page.app indexes engines just as it indexes
    // directories.
    for (const Application& app : options.applications) {
        engines.push_back(std::make_unique<ZYTEngine>(info, ApplicationId(app.prefix).c_str(),
                                                      appBroker, sessionBroker));
        // A missing list is a site never built: every page is built now.
        engines.back()->LoadModuleList();
    }

    // Pages build side by side, as many as the machine has processors (the
    // engine keeps to that limit too).
    Progress progress(out, options.bar, pages.size());
    std::mutex lock;  // guards progress, failures and the counts
    std::vector<Failure> failures;
    std::size_t built = 0, current = 0;
    // Each worker claims pages by incrementing next atomically, so every page is prepared exactly
    // once.
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < pages.size(); i = next++) {
            PreparePage(*engines[pages[i].app], pages[i], lock, progress, failures, built,
                        current);
        }
    };
    std::vector<std::thread> workers;
    // hardware_concurrency may report 0, so at least one worker runs. No more workers start than
    // there are pages, so zero pages start none.
    const unsigned count = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < count && i < pages.size(); ++i) {
        workers.emplace_back(work);
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    // Failures arrive in completion order; sorting them by key makes the summary independent of
    // thread timing.
    std::sort(failures.begin(), failures.end(),
              [](const Failure& a, const Failure& b) { return a.key < b.key; });
    // The engines go when Run returns; they delete only superseded builds,
    // and the current modules stay, listed, for the server.
    std::fprintf(out, "zyt-precompile: %zu pages: %zu built, %zu current, %zu failed\n",
                 pages.size(), built, current, failures.size());
    if (!failures.empty()) {
        std::fprintf(out, "\nFailed pages:\n\n");
        for (const Failure& failure : failures) {
            const std::string text = Explain(failure);
            std::fwrite(text.data(), 1, text.size(), out);
        }
    }
    std::fflush(out);
    return failures.empty() ? ALL_BUILT : SOME_FAILED;
}
