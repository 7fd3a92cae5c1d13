// mod_zyt - runs ZYT pages inside Apache httpd 2.4.
//
//     LoadModule zyt_module /opt/zyt/Engine/ZYTapache2.so
//     AddHandler "zyt-handler" .zyt
//     ZYTApplication /shop             # optional: /shop is an application of its own
//     ZYTExtension /opt/zyt/Engine/ZYT.so   # optional: default is ZYT.so beside the module
//
// Every child process loads ZYT.so once when it starts (GetExtensionVersion)
// and terminates it when it ends (TerminateExtension), so the engine's
// maintenance thread runs in the process that serves the pages. Requests the
// handler "zyt-handler" is set for go to HttpExtensionProc on Apache's worker
// thread. The engine is thread-safe, so the event and worker MPMs serve many
// pages of one process at once; under prefork each child serves one request
// at a time with an engine of its own.
//
// The document root of a virtual host is its root application
// ("/LM/W3SVC/1/ROOT"); each ZYTApplication prefix is a further application
// ("/LM/W3SVC/1/ROOT/shop"), whose directory is where Apache maps the prefix
// (DocumentRoot or an Alias).
#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "ZYTApacheHeaders.h"
#include "ZYTApacheRequest.h"
#include "ZYTExtension.h"

extern "C" {
extern __attribute__((visibility("default"))) module AP_MODULE_DECLARE_DATA zyt_module;
}
APLOG_USE_MODULE(zyt);

namespace {

const char kHandlerName[] = "zyt-handler";
const char kExtensionName[] = "ZYT.so";
// Body bytes handed to the extension with the request, and the response
// size up to which Apache frames the response with a Content-Length (the
// same defaults as zyt-server).
constexpr std::uint32_t kPreread = 48 * 1024;
constexpr std::uint32_t kResponseBuffer = 1024 * 1024;

struct ServerConfig {
    // The root application first.
    std::vector<ZYTApacheApplication> applications{{"", ZYTApacheRequest::MdPath("")}};
    bool bApplicationsSet = false;
};

// The process's extension: set by ZYTExtension (read in the parent, so every
// child inherits it), loaded in each child by ChildInit.
std::string g_strExtensionFile;
ZYTExtension* g_pExtension = nullptr;

apr_status_t DeleteServerConfig(void* data) {
    delete static_cast<ServerConfig*>(data);
    return APR_SUCCESS;
}

ServerConfig* NewServerConfig(apr_pool_t* pool, const ServerConfig& from) {
    auto* config = new ServerConfig(from);
    apr_pool_cleanup_register(pool, config, DeleteServerConfig, apr_pool_cleanup_null);
    return config;
}

void* CreateServerConfig(apr_pool_t* pool, server_rec*) {
    return NewServerConfig(pool, ServerConfig());
}

void* MergeServerConfig(apr_pool_t* pool, void* base, void* add) {
    const auto* added = static_cast<const ServerConfig*>(add);
    // A virtual host without applications of its own takes the main server's.
    return NewServerConfig(
        pool, added->bApplicationsSet ? *added : *static_cast<const ServerConfig*>(base));
}

const char* SetExtension(cmd_parms* cmd, void*, const char* file) {
    if (cmd->server->is_virtual) {
        return "ZYTExtension belongs to the main server: every virtual host uses the one engine "
               "of the process";
    }
    g_strExtensionFile = ap_server_root_relative(cmd->pool, file);
    return nullptr;
}

const char* AddApplication(cmd_parms* cmd, void*, const char* prefix) {
    std::string p = prefix;
    while (!p.empty() && p.back() == '/') {
        p.pop_back();
    }
    if (p.empty()) {
        return "ZYTApplication: the document root is the root application already";
    }
    if (p[0] != '/' || p.find("/../") != std::string::npos || p.find("/./") != std::string::npos ||
        p.compare(p.size() - 3, 3, "/..") == 0 || p.find("//") != std::string::npos) {
        return "ZYTApplication takes a URL path such as /shop";
    }
    auto* config =
        static_cast<ServerConfig*>(ap_get_module_config(cmd->server->module_config, &zyt_module));
    config->bApplicationsSet = true;
    for (ZYTApacheApplication& app : config->applications) {
        if (app.prefix == p) {
            return nullptr;
        }
    }
    config->applications.push_back({p, ZYTApacheRequest::MdPath(p)});
    return nullptr;
}

// ZYT.so beside the module's own file, unless ZYTExtension names one.
std::string ExtensionFile() {
    if (!g_strExtensionFile.empty()) {
        return g_strExtensionFile;
    }
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&zyt_module), &info) != 0 && info.dli_fname != nullptr) {
        std::string self = info.dli_fname;
        std::string::size_type slash = self.rfind('/');
        if (slash != std::string::npos) {
            return self.substr(0, slash + 1) + kExtensionName;
        }
    }
    return kExtensionName;
}

int PreConfig(apr_pool_t*, apr_pool_t*, apr_pool_t*) {
    // Read afresh with every reading of the configuration (a restart).
    g_strExtensionFile.clear();
    return OK;
}

int PostConfig(apr_pool_t*, apr_pool_t*, apr_pool_t*, server_rec* s) {
    // The engine itself starts in the children (it runs a thread, which a
    // fork would not carry over); here only a missing file stops the start.
    std::string file = ExtensionFile();
    if (access(file.c_str(), R_OK) != 0) {
        ap_log_error(APLOG_MARK, APLOG_CRIT, 0, s, "mod_zyt: cannot read the extension %s",
                     file.c_str());
        return HTTP_INTERNAL_SERVER_ERROR;
    }
    return OK;
}

apr_status_t UnloadExtension(void*) {
    if (g_pExtension != nullptr) {
        // TerminateExtension, then the library goes.
        delete g_pExtension;
        g_pExtension = nullptr;
    }
    return APR_SUCCESS;
}

void ChildInit(apr_pool_t* pchild, server_rec* s) {
    std::string file = ExtensionFile();
    std::string error;
    try {
        g_pExtension = new ZYTExtension;
        if (!g_pExtension->Load(file, error)) {
            delete g_pExtension;
            g_pExtension = nullptr;
        }
    } catch (const std::exception& e) {
        error = e.what();
        delete g_pExtension;
        g_pExtension = nullptr;
    }
    if (g_pExtension == nullptr) {
        ap_log_error(APLOG_MARK, APLOG_ERR, 0, s,
                     "mod_zyt: the extension %s did not start: %s; .zyt requests answer 503",
                     file.c_str(), error.c_str());
        return;
    }
    apr_pool_cleanup_register(pchild, nullptr, UnloadExtension, apr_pool_cleanup_null);
}

int Handler(request_rec* r) {
    if (r->handler == nullptr || std::strcmp(r->handler, kHandlerName) != 0) {
        return DECLINED;
    }
    if (g_pExtension == nullptr) {
        return HTTP_SERVICE_UNAVAILABLE;
    }
    try {
        const auto* config = static_cast<const ServerConfig*>(
            ap_get_module_config(r->server->module_config, &zyt_module));
        const ZYTApacheApplication* app =
            ZYTApacheRequest::FindApplication(config->applications, r->uri ? r->uri : "");
        ZYTApacheRequest call(r, *app, kPreread, kResponseBuffer);
        int status = call.ReadFirstPart();
        if (status != OK) {
            return status;
        }
        return call.Finish(g_pExtension->Call(call.ControlBlock()));
    } catch (const std::exception& e) {
        ap_log_rerror(APLOG_MARK, APLOG_ERR, 0, r, "mod_zyt: %s", e.what());
        return HTTP_INTERNAL_SERVER_ERROR;
    }
}

void RegisterHooks(apr_pool_t*) {
    ap_hook_pre_config(PreConfig, nullptr, nullptr, APR_HOOK_MIDDLE);
    ap_hook_post_config(PostConfig, nullptr, nullptr, APR_HOOK_MIDDLE);
    ap_hook_child_init(ChildInit, nullptr, nullptr, APR_HOOK_MIDDLE);
    ap_hook_handler(Handler, nullptr, nullptr, APR_HOOK_MIDDLE);
}

// Directive functions take their arguments by the directive's kind; the
// table holds them as one generic type.
template <typename F>
cmd_func Directive(F function) {
    return reinterpret_cast<cmd_func>(reinterpret_cast<void (*)()>(function));
}

const command_rec kCommands[] = {
    AP_INIT_TAKE1("ZYTExtension", Directive(SetExtension), nullptr, RSRC_CONF,
                  "the ZYT extension to load (default: ZYT.so beside this module)"),
    AP_INIT_TAKE1("ZYTApplication", Directive(AddApplication), nullptr, RSRC_CONF,
                  "a URL prefix that is a ZYT application of its own, such as /shop"),
    {nullptr, nullptr, nullptr, 0, RAW_ARGS, nullptr},
};

}  // namespace

extern "C" {
module AP_MODULE_DECLARE_DATA zyt_module = {
    STANDARD20_MODULE_STUFF,
    nullptr,             // per-directory configuration
    nullptr,             // merge per-directory configuration
    CreateServerConfig,  // per-server configuration
    MergeServerConfig,   // merge per-server configuration
    kCommands,           // directives
    RegisterHooks,       // hooks
    AP_MODULE_FLAG_NONE,
};
}
