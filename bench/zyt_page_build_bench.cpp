// zyt_page_build_bench - how long a page takes from source to loadable module.
//
// Runs the engine's own build path a number of times on one page, as the
// engine does when a page changed: precompile (ZYTPrecompiler), compile and
// link (ZYTCompiler with the given templates and tool environment), then load
// the module and resolve its four entry points. Prints the median of each
// phase and of the whole, in milliseconds.
//
//   zyt_page_build_bench PAGE RUNS COMPILER_TEMPLATE LINKER_TEMPLATE [NAME=value ...]
//
// The NAME=value arguments are the tools' environment (PATH,
// CPLUS_INCLUDE_PATH, LIBRARY_PATH, ...). Exits non-zero when a build fails
// (and prints its log) or the module does not load.
#include <dlfcn.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "ZYTCompiler.h"
#include "ZYTModuleInterface.h"
#include "ZYTPrecompiler.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// CPU time (user + system) of all finished children so far: the compiler
// and linker processes. Less disturbed by other load than wall time.
double ChildrenCpuMs() {
    rusage ru;
    ::getrusage(RUSAGE_CHILDREN, &ru);
    return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000.0 +
           (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000.0;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: %s PAGE RUNS COMPILER_TEMPLATE LINKER_TEMPLATE [NAME=value ...]\n",
                     argv[0]);
        return 2;
    }
    const ZYTString page = argv[1];
    const int runs = std::atoi(argv[2]);
    std::vector<ZYTString> environment;
    for (int i = 5; i < argc; ++i) {
        environment.push_back(argv[i]);
    }
    char templ[] = "/tmp/zyt_bench_XXXXXX";
    if (::mkdtemp(templ) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string work = std::string(templ) + "/";
    std::string pageDir(argv[1]);
    pageDir = pageDir.find('/') == std::string::npos ? "." : pageDir.substr(0, pageDir.rfind('/'));

    std::vector<double> precompile, build, load, total, cpu;
    int status = 0;
    for (int run = 0; run < runs && status == 0; ++run) {
        const std::string base = "ZYT_" + std::to_string(run) + "_bench";
        const Clock::time_point t0 = Clock::now();
        ZYTPrecompiler pre;
        if (pre.CreateCodeFile(work.c_str(), work.c_str(), page, "bench",
                               static_cast<std::uint32_t>(run)) != 0) {
            std::fprintf(stderr, "cannot precompile %s\n", argv[1]);
            status = 1;
            break;
        }
        const Clock::time_point t1 = Clock::now();
        const double cpu0 = ChildrenCpuMs();
        ZYTCompiler cc;
        cc.m_strPrefix = "ZYT";
        cc.m_strNumber = std::to_string(run);
        cc.m_strAppID = "bench";
        cc.m_strSourceFile = (work + base + ".cpp").c_str();
        cc.m_strEnginePath = work.c_str();
        cc.m_strModulesPath = work.c_str();
        cc.m_strSourceDir = pageDir.c_str();
        cc.m_strCompilerCmdLine = argv[3];
        cc.m_strLinkerCmdLine = argv[4];
        cc.m_bSharedLibrary = true;
        cc.m_Environment = environment;
        const std::uint32_t code = cc.MakeModule();
        const Clock::time_point t2 = Clock::now();
        const double cpu1 = ChildrenCpuMs();
        if (code != 0) {
            std::fprintf(stderr, "build failed with code %u\n%s\n", code,
                         cc.m_strErrorLog.GetPtr());
            status = 1;
            break;
        }
        const std::string module = work + base + ".so";
        bool loadable = true;
        if (std::string(argv[4]) != "true") {
            void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
            loadable = handle != nullptr && ::dlsym(handle, ZYT_EXPORT_EXECSCRIPT) &&
                       ::dlsym(handle, ZYT_EXPORT_GETMODULEINFO) &&
                       ::dlsym(handle, ZYT_EXPORT_ONLOAD) && ::dlsym(handle, ZYT_EXPORT_ONFREE);
            if (!loadable) {
                std::fprintf(stderr, "module does not load: %s\n",
                             handle ? "entry point missing" : ::dlerror());
            }
            if (handle != nullptr) {
                ::dlclose(handle);
            }
        }
        const Clock::time_point t3 = Clock::now();
        if (!loadable) {
            status = 1;
            break;
        }
        ::unlink((work + base + ".cpp").c_str());
        ::unlink((work + base + ".data").c_str());
        ::unlink(module.c_str());
        precompile.push_back(Ms(t1 - t0));
        build.push_back(Ms(t2 - t1));
        load.push_back(Ms(t3 - t2));
        total.push_back(Ms(t3 - t0));
        cpu.push_back(cpu1 - cpu0);
    }
    std::system(("rm -rf '" + work + "'").c_str());
    if (status != 0) {
        return status;
    }
    std::printf(
        "runs %d  median ms: total %.0f  precompile %.1f  compile+link %.0f  load %.1f  "
        "tool cpu %.0f\n",
        runs, Median(total), Median(precompile), Median(build), Median(load), Median(cpu));
    return 0;
}
