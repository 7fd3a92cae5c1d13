/*
 * Runs ZYTCompiler with the real g++ in a temporary tree whose engine, module and site directory
 * names hold quotes, blanks, a placeholder name and shell syntax, so any splitting, quoting or
 * shell in the path would break a build or leave a marker file. The fixture fills one ZYTCompiler
 * as the engine does; tests copy it and change command lines, environment, library list or time
 * limit per row, a fresh copy each time because the error log is appended to. Results are judged
 * by return codes, by which files exist afterwards and by the exact log text. The last test
 * carries a precompiled page through compile, link, dlopen and a run over the in-memory server.
 */
#include "ZYTCompiler.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "ZYTApplication.h"
#include "ZYTBuffer.h"
#include "ZYTEngineErrors.h"
#include "ZYTFile.h"
#include "ZYTHttpObjects.h"
#include "ZYTModuleInterface.h"
#include "ZYTPage.h"
#include "ZYTPrecompiler.h"
#include "ZYTRequest.h"
#include "ZYTResponse.h"
#include "ZYTSession.h"
#include "ZYTTestServer.h"

namespace {

std::string Str(const ZYTString& s) {
    return std::string(s.GetPtr(), s.Length());
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Creates or truncates the file; executable sets mode 0755 so a script can be started as a tool
// through its #! line.
void WriteAll(const std::string& path, const std::string& text, bool executable = false) {
    std::ofstream(path, std::ios::binary) << text;
    if (executable) {
        ::chmod(path.c_str(), 0755);
    }
}

// ZYT_PAGEKIT_DIR is quoted inside the template because the template is split before replacement;
// -fPIC is needed for the shared link, and the placeholders arrive after splitting as whole
// arguments.
const std::string kCompiler = std::string("g++ -c -O0 -fPIC -fno-gnu-unique -std=c++17 \"-I") +
                              ZYT_PAGEKIT_DIR + "\" %opt %out %src";
// --no-undefined makes a shared link fail on an unresolved symbol, which the code 7 test relies
// on.
const std::string kLinker = "g++ -shared -Wl,--no-undefined %opt %out %src";

// A build laid out as the engine lays it out, in directories whose names hold
// quotes, blanks and shell syntax.
class ZYTCompilerTest : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/zyt_compiler_XXXXXX";
        // mkdtemp replaces the XXXXXX in templ with a unique name and creates the directory.
        ASSERT_NE(::mkdtemp(templ), nullptr);
        m_root = std::string(templ) + "/";
        m_engine = m_root + "engine \"q\" $(touch PWNED); `touch PWNED` 'x'/";
        m_modules = m_root + "mod ules $HOME;|&/";
        // The "%src" in this name is passed through %opt as part of -I; replaced text is not
        // searched again, so it stays literal.
        m_site = m_root + "site \"dir\" $(id) %src";
        ASSERT_EQ(::mkdir(m_engine.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(m_modules.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(m_site.c_str(), 0755), 0);

        m_cc.m_strPrefix = "ZYT";
        m_cc.m_strNumber = "3";
        m_cc.m_strAppID = "w3svc_1_root";
        m_cc.m_strSourceFile = (m_engine + "ZYT_3_w3svc_1_root.cpp").c_str();
        m_cc.m_strEnginePath = m_engine.c_str();
        m_cc.m_strModulesPath = m_modules.c_str();
        m_cc.m_strSourceDir = m_site.c_str();
        m_cc.m_strCompilerCmdLine = kCompiler.c_str();
        m_cc.m_strLinkerCmdLine = kLinker.c_str();
        m_cc.m_bSharedLibrary = true;
        m_cc.m_Environment = {"PATH=/usr/bin:/bin"};
    }
    // m_root holds only the mkdtemp name, so single quotes suffice for it; the odd directories
    // beneath go with it.
    void TearDown() override { std::system(("rm -rf '" + m_root + "'").c_str()); }

    void WriteSource(const std::string& code) { WriteAll(Str(m_cc.m_strSourceFile), code); }
    // ".so" because m_bSharedLibrary is true; the base name is prefix, number and id joined with
    // "_".
    std::string Module() const { return m_modules + "ZYT_3_w3svc_1_root.so"; }
    std::string Object() const { return m_engine + "ZYT_3_w3svc_1_root.o"; }
    std::string Log(const char* name) const { return m_engine + name; }

    std::string m_root, m_engine, m_modules, m_site;
    ZYTCompiler m_cc;
};

}  // namespace

TEST_F(ZYTCompilerTest, BuildsAModuleExportingTheFourEntryPoints) {
    // This header lies only in the site directory, so it is found through the -I built from
    // m_strSourceDir.
    WriteAll(m_site + "/page_constants.h", "#define PAGE_RESULT 7\n");
    WriteSource(
        "#include <ZYTModuleInterface.h>\n"
        "#include \"page_constants.h\"\n"
        "ZYTERROR ExecScript(ZYTMODULEDATA*) { return PAGE_RESULT; }\n"
        "void GetModuleInfo(ZYTMODULEINFO* p) { p->nStaticDataSize = 42; }\n"
        "bool OnLoad(ZYTONLOADMODULEDATA*) { return true; }\n"
        "bool OnFree(ZYTONFREEMODULEDATA*) { return false; }\n");

    ASSERT_EQ(m_cc.MakeModule(), 0u) << Str(m_cc.m_strErrorLog);
    EXPECT_TRUE(m_cc.m_strErrorLog.IsEmpty());
    EXPECT_TRUE(Exists(Module()));
    // The object file is removed after the link whatever its outcome.
    EXPECT_FALSE(Exists(Object()));
    EXPECT_FALSE(Exists(Log("CompilerError.log")));
    EXPECT_FALSE(Exists(Log("LinkerError.log")));
    // Nothing in the paths was run as a command.
    EXPECT_FALSE(Exists(m_engine + "PWNED"));
    EXPECT_FALSE(Exists(m_root + "PWNED"));
    EXPECT_FALSE(Exists("PWNED"));

    // RTLD_NOW resolves every symbol at load, so an unresolved one fails here instead of at a
    // later call.
    void* module = ::dlopen(Module().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    auto exec = reinterpret_cast<ZYTEXECSCRIPTPROC>(::dlsym(module, ZYT_EXPORT_EXECSCRIPT));
    auto info = reinterpret_cast<ZYTGETMODULEINFOPROC>(::dlsym(module, ZYT_EXPORT_GETMODULEINFO));
    auto onLoad = reinterpret_cast<ZYTONLOADPROC>(::dlsym(module, ZYT_EXPORT_ONLOAD));
    auto onFree = reinterpret_cast<ZYTONFREEPROC>(::dlsym(module, ZYT_EXPORT_ONFREE));
    ASSERT_TRUE(exec && info && onLoad && onFree);
    // 7 comes from page_constants.h, which shows the include option took effect.
    EXPECT_EQ(exec(nullptr), 7u);
    ZYTMODULEINFO mi{};
    info(&mi);
    EXPECT_EQ(mi.nStaticDataSize, 42u);
    EXPECT_TRUE(onLoad(nullptr));
    EXPECT_FALSE(onFree(nullptr));
    ::dlclose(module);
}

TEST_F(ZYTCompilerTest, CompilerErrorGivesCode5AndTheNumberedSource) {
    // An unclosed brace over two lines, ending in a line feed.
    WriteSource("int f( {\n  return 0;\n");
    EXPECT_EQ(m_cc.MakeModule(), 5u);
    const std::string log = ReadAll(Log("CompilerError.log"));
    EXPECT_EQ(log, Str(m_cc.m_strErrorLog));
    EXPECT_EQ(log.rfind("Compiler error:\r\n\r\n", 0), 0u) << log;
    // Searching from 19, the length of the "Compiler error:\r\n\r\n" heading, finds an error
    // reported by g++ itself.
    EXPECT_NE(log.find("error:", 19), std::string::npos) << log;
    // NumberedListing puts "1: " first and "<n>: " after each line feed, so a source ending in a
    // line feed leaves "3: " with nothing after it.
    const std::string tail = "\r\n\r\nSource code:\r\n\r\n1: int f( {\n2:   return 0;\n3: ";
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
    EXPECT_FALSE(Exists(Object()));
    EXPECT_FALSE(Exists(Module()));
    EXPECT_FALSE(Exists(Log("LinkerError.log")));
}

TEST_F(ZYTCompilerTest, UndefinedFunctionGivesCode7AndTheLinkerLog) {
    // Declared but never defined, so only --no-undefined in kLinker turns this into a link
    // failure.
    WriteSource("void zyt_missing_function();\nint f() { zyt_missing_function(); return 1; }\n");
    EXPECT_EQ(m_cc.MakeModule(), 7u);
    const std::string log = ReadAll(Log("LinkerError.log"));
    EXPECT_EQ(log, Str(m_cc.m_strErrorLog));
    EXPECT_EQ(log.rfind("Linker error:\r\n\r\n", 0), 0u) << log;
    EXPECT_NE(log.find("zyt_missing_function"), std::string::npos) << log;
    EXPECT_FALSE(Exists(Object()));
    EXPECT_FALSE(Exists(Module()));
    EXPECT_FALSE(Exists(Log("CompilerError.log")));
}

TEST_F(ZYTCompilerTest, ToolsThatCannotStartGiveCodes4And6WithoutLogs) {
    struct Row {
        const char* name;
        std::vector<ZYTString> env;
        const char* compiler;
        const char* linker;
        std::uint32_t code;
    } rows[] = {
        {"compiler not on PATH", {"PATH=/zyt/none"}, "g++ -c %src", "g++ %src", 4},
        {"wrong compiler path", {"PATH=/usr/bin:/bin"}, "/zyt/none/g++ -c %src", "g++ %src", 4},
        {"wrong linker path", {"PATH=/usr/bin:/bin"}, "true", "/zyt/none/ld %src", 6},
    };
    WriteSource("int x;\n");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZYTCompiler cc = m_cc;
        cc.m_Environment = row.env;
        cc.m_strCompilerCmdLine = row.compiler;
        cc.m_strLinkerCmdLine = row.linker;
        EXPECT_EQ(cc.MakeModule(), row.code);
        // A tool that could not start returns before any log is built or written.
        EXPECT_TRUE(cc.m_strErrorLog.IsEmpty());
        EXPECT_FALSE(Exists(Log("CompilerError.log")));
        EXPECT_FALSE(Exists(Log("LinkerError.log")));
    }
}

TEST_F(ZYTCompilerTest, LinkerGetsLibraryDirectoriesAsWholeArguments) {
    // A stand-in linker that prints its arguments, writes its output file and
    // fails: the log shows the arguments, the partial module is removed.
    const std::string linker = m_root + "fake ld";
    // The script prints each argument in brackets, writes "partial" to the file following -o, then
    // exits 1.
    WriteAll(linker,
             "#!/bin/sh\nprev=\nfor a in \"$@\"; do\n  printf '[%s]' \"$a\"\n"
             "  [ \"$prev\" = -o ] && echo partial > \"$a\"\n  prev=$a\ndone\necho\nexit 1\n",
             true);
    struct Row {
        const char* lib;
        std::string args;
    } rows[] = {
        {"/usr/lib/a;b c", "[-shared][-L][/usr/lib/a][-L][b c]"},
        {";/x;;", "[-shared][-L][/x]"},
        {"", "[-shared]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lib);
        ZYTCompiler cc = m_cc;
        // Empty pieces of the list are dropped, "b c" stays one argument after -L, and an empty
        // list leaves only -shared.
        cc.m_strLib = row.lib;
        // "true" succeeds without writing an object, so the link runs with only the object's name.
        cc.m_strCompilerCmdLine = "true";
        cc.m_strLinkerCmdLine = ("\"" + linker + "\" %opt %out %src").c_str();
        EXPECT_EQ(cc.MakeModule(), 7u);
        // The order follows the template, %opt then %out then %src; the module path with its
        // blanks and ";|&" stays one bracket, and the script's final echo adds the line feed.
        EXPECT_EQ(Str(cc.m_strErrorLog), "Linker error:\r\n\r\n" + row.args + "[-o][" + Module() +
                                             "][ZYT_3_w3svc_1_root.o]\n");
        EXPECT_EQ(ReadAll(Log("LinkerError.log")), Str(cc.m_strErrorLog));
        // The file the script wrote at -o is removed after the failed link.
        EXPECT_FALSE(Exists(Module()));
    }
}

TEST_F(ZYTCompilerTest, CompilerOutputIsDrainedAndALongRunIsEnded) {
    // One line ending in a line feed, so each listing ends "1: x\n2: ".
    WriteSource("x\n");
    struct Row {
        const char* name;
        const char* script;
        std::uint32_t limitMs;
        std::string printed;
    } rows[] = {
        {"a megabyte of errors", "head -c 1000000 /dev/zero | tr '\\0' e; exit 1", 60000,
         std::string(1000000, 'e')},
        {"past the time limit", "touch ZYT_3_w3svc_1_root.o; echo working; sleep 30", 300,
         "working\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZYTCompiler cc = m_cc;
        // The script sits in double quotes so Split keeps it as one argument after sh -c.
        cc.m_strCompilerCmdLine = (std::string("sh -c \"") + row.script + "\"").c_str();
        cc.m_dwToolTimeLimitMs = row.limitMs;
        EXPECT_EQ(cc.MakeModule(), 5u);
        EXPECT_EQ(Str(cc.m_strErrorLog), "Compiler error:\r\n\r\n" + row.printed +
                                             "\r\n\r\nSource code:\r\n\r\n1: x\n2: ");
        // In the time-limit row the object the script touched is removed as well.
        EXPECT_FALSE(Exists(Object()));
    }
}

// The whole road of a page: precompiled, compiled against the kit, linked,
// loaded, and run over a request of the in-memory web server, with the real
// page objects.
TEST_F(ZYTCompilerTest, PrecompiledPageBuildsAgainstTheKitAndRuns) {
    const std::string page = m_site + "/page.zyt";
    WriteAll(page,
             "<%!global:#define ZYT_PAGE_TIMEOUT 0\n#define ZYT_PAGE_SESSION false\n"
             "static int loads;\n%><%!onload:++loads;%>"
             "Hello <%= \"you\" %>, */ <% for (int i = 0; i < 2; ++i) { %>[<%= ZYTString(i) %>]"
             "<% } %>\r\n<%= ZYTString(loads) %>"
             "<% Session(\"seen\") = 1; Application.SetValue(\"hits\", Session(\"seen\")); %>");
    ZYTPrecompiler pre;
    // Number 3 and id w3svc_1_root give the same base name as the fixture, so the .cpp lands at
    // m_strSourceFile and the .data file in the modules directory.
    ASSERT_EQ(
        pre.CreateCodeFile(m_engine.c_str(), m_modules.c_str(), page.c_str(), "w3svc_1_root", 3),
        0u);
    const std::string source = ZYT_SOURCE_DIR;
    // No -I of the kit here; the headers come from CPLUS_INCLUDE_PATH in m_Environment, the only
    // environment the tools see.
    m_cc.m_strCompilerCmdLine =
        "g++ -c -O0 -fPIC -fno-gnu-unique -std=c++17 -pthread %opt %out %src";
    m_cc.m_strLinkerCmdLine = "g++ -shared -Wl,--no-undefined %opt %out %src -lZYTLib -lZYTObj";
    // SplitList turns this into -L options so the two libraries named in the linker template are
    // found.
    m_cc.m_strLib = ZYT_LIBRARY_DIR;
    m_cc.m_Environment = {"PATH=/usr/bin:/bin",
                          ("CPLUS_INCLUDE_PATH=" + source + "/pagekit:" + source +
                           "/lib/include:" + source + "/isapi/include:" + source + "/obj/include")
                              .c_str()};
    ASSERT_EQ(m_cc.MakeModule(), 0u) << Str(m_cc.m_strErrorLog);
    EXPECT_FALSE(Exists(Object()));

    ZYTBuffer data;
    ZYTFile file;
    ASSERT_TRUE(file.Open((m_modules + "ZYT_3_w3svc_1_root.data").c_str(), ZYTFile::MODE_READ));
    ASSERT_TRUE(file.Read(data, 0));
    // The data file holds only the page's literal text, in order, with every code part left out.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.GetPtr()), data.GetSize()),
              "Hello , */ []\r\n");

    void* module = ::dlopen(Module().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    auto exec = reinterpret_cast<ZYTEXECSCRIPTPROC>(::dlsym(module, ZYT_EXPORT_EXECSCRIPT));
    auto info = reinterpret_cast<ZYTGETMODULEINFOPROC>(::dlsym(module, ZYT_EXPORT_GETMODULEINFO));
    auto onLoad = reinterpret_cast<ZYTONLOADPROC>(::dlsym(module, ZYT_EXPORT_ONLOAD));
    auto onFree = reinterpret_cast<ZYTONFREEPROC>(::dlsym(module, ZYT_EXPORT_ONFREE));
    ASSERT_TRUE(exec && info && onLoad && onFree);

    // Filled with values GetModuleInfo should overwrite, so each expectation below proves a field
    // was written.
    ZYTMODULEINFO mi{true, 5, true, "x", 7};
    info(&mi);
    EXPECT_FALSE(mi.bSession);
    // The page's timeout of 0 and session false come back through the module information.
    EXPECT_EQ(mi.nTimeOut, ZYT_TIMEOUT_UNLOAD_AFTER_REQUEST);
    EXPECT_FALSE(mi.bStaticPage);
    EXPECT_EQ(mi.pszStaticPageFile, nullptr);
    // The module reports the size of its own data file.
    EXPECT_EQ(mi.nStaticDataSize, data.GetSize());

    ZYTSession session;
    ZYTApplicationBroker broker;
    broker.InitApplication("w3svc_1_root");
    ZYTApplication application(broker, "w3svc_1_root");
    ZYTPage pageObject;
    ZYTONLOADMODULEDATA load{&application, &pageObject, nullptr};
    // OnLoad runs the page's onload code once, so the counter the page prints is 1.
    EXPECT_TRUE(onLoad(&load));
    ZYTTestServer server(m_site);
    ZYTTestResponse got = server.Execute(ZYTTestRequest(), [&](EXTENSION_CONTROL_BLOCK* pECB) {
        ZYTRequest request(pECB);
        ZYTResponse response(pECB);
        ZYTHttpObjects objects(&request, &response, &session, &application, &pageObject);
        ZYTMODULEDATA md{&objects, pECB, &data};
        EXPECT_EQ(exec(&md), ZYT_OK);
        return HSE_STATUS_SUCCESS;
    });
    // "you" from the expression, [0][1] from the loop, then the counter; one header send with
    // status 200.
    EXPECT_EQ(got.body, "Hello you, */ [0][1]\r\n1");
    EXPECT_EQ(got.headerSends, 1);
    EXPECT_EQ(got.statusCode, 200u);
    // The page's session and application writes reached the objects passed to it through
    // ZYTHttpObjects.
    EXPECT_EQ(session("seen").GetInt(), 1);
    EXPECT_EQ(application("hits").GetInt(), 1);
    ZYTONFREEMODULEDATA freeData{&application, &pageObject};
    EXPECT_TRUE(onFree(&freeData));
    ::dlclose(module);
}
