// ZYTLocale: the serialised process locale and its thread-safe twin.
#include "ZYTLocale.h"

#include <langinfo.h>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <mutex>
#include <new>

namespace {

// One locale as the library uses it. Entries are never freed: a thread may
// still hold one after another thread has switched the locale.
struct Entry {
    locale_t locale;
    char sep[8];
    wchar_t wsep[4];
};

// The registry lives for the whole process and is never destroyed, so that
// threads still formatting while the process exits find it intact (and the
// entries stay reachable from it).
struct Registry {
    std::mutex mutex;                     // guards setlocale and all below
    std::map<std::string, Entry*> cache;  // by the name setlocale reports
    bool asked = false;                   // Set has succeeded at least once
    std::string lastAsked;                // the name last given to Set
    std::string inForce;                  // what setlocale reported after it
};

Registry& TheRegistry() {
    static Registry* registry = new Registry();
    return *registry;
}

std::atomic<Entry*> g_current{nullptr};

// Builds (or finds) the entry of the process locale now in force; the
// registry mutex held. Returns null when no locale object can be made (out of memory).
Entry* EntryForGlobalLocale(const std::string& name) {
    std::map<std::string, Entry*>& cache = TheRegistry().cache;
    auto it = cache.find(name);
    if (it != cache.end()) {
        return it->second;
    }
    // A copy of the global locale keeps mixed categories exactly as they are.
    locale_t loc = duplocale(LC_GLOBAL_LOCALE);
    if (loc == static_cast<locale_t>(0)) {
        return nullptr;
    }
    Entry* e = new (std::nothrow) Entry();
    if (e == nullptr) {
        freelocale(loc);
        return nullptr;
    }
    e->locale = loc;
    const char* sep = nl_langinfo_l(RADIXCHAR, loc);
    if (sep == nullptr || *sep == '\0' || std::strlen(sep) >= sizeof e->sep) {
        sep = ".";
    }
    std::strcpy(e->sep, sep);
    // The wide form of the separator, converted in the entry's own code page.
    locale_t previous = uselocale(loc);
    std::size_t n = std::mbstowcs(e->wsep, e->sep, 3);
    uselocale(previous);
    if (n == static_cast<std::size_t>(-1) || n == 0) {
        e->wsep[0] = L'.';
        n = 1;
    }
    e->wsep[n] = L'\0';
    cache.emplace(name, e);
    return e;
}

Entry* CurrentEntry() noexcept {
    Entry* e = g_current.load(std::memory_order_acquire);
    if (e != nullptr) {
        return e;
    }
    // First use: adopt whatever locale the process is in.
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    e = g_current.load(std::memory_order_relaxed);
    if (e == nullptr) {
        const char* name = std::setlocale(LC_ALL, nullptr);
        r.inForce = name != nullptr ? name : "C";
        e = EntryForGlobalLocale(r.inForce);
        if (e == nullptr) {
            // No memory for a copy of the global locale: use the C locale,
            // whose data is built in. Without even that nothing can go on.
            static Entry cEntry{static_cast<locale_t>(0), ".", L"."};
            cEntry.locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
            if (cEntry.locale == static_cast<locale_t>(0)) {
                std::abort();
            }
            e = &cEntry;
        }
        g_current.store(e, std::memory_order_release);
    }
    return e;
}

}  // namespace

bool ZYTLocale::Set(const char* pszName) {
    if (pszName == nullptr) {
        return false;
    }
    CurrentEntry();  // the starting locale is known before it is replaced
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const char* inForce = std::setlocale(LC_ALL, nullptr);
    // Every page module asks for ".ACP" when it loads: a repeated request, or
    // one for the very name in force, changes nothing.
    if (inForce != nullptr && r.inForce == inForce &&
        (std::strcmp(inForce, pszName) == 0 || (r.asked && r.lastAsked == pszName))) {
        return true;
    }
    const std::string previous = inForce != nullptr ? inForce : "C";
    const char* asked = std::strcmp(pszName, ".ACP") == 0 ? "" : pszName;
    const char* result = std::setlocale(LC_ALL, asked);
    if (result == nullptr) {
        return false;
    }
    std::string name = result;
    Entry* e = EntryForGlobalLocale(name);
    if (e == nullptr) {
        std::setlocale(LC_ALL, previous.c_str());
        return false;
    }
    g_current.store(e, std::memory_order_release);
    r.asked = true;
    r.lastAsked = pszName;
    r.inForce = std::move(name);
    return true;
}

locale_t ZYTLocale::Current() noexcept {
    return CurrentEntry()->locale;
}

const char* ZYTLocale::DecimalSeparator() noexcept {
    return CurrentEntry()->sep;
}

const wchar_t* ZYTLocale::WideDecimalSeparator() noexcept {
    return CurrentEntry()->wsep;
}

std::string ZYTLocale::Name() {
    CurrentEntry();
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.inForce;
}

ZYTLocale::Scope::Scope() noexcept : m_locale(Current()), m_previous(uselocale(m_locale)) {}

ZYTLocale::Scope::~Scope() {
    uselocale(m_previous);
}
