// ZYTLocale.h - the process locale as ZYTLib's own code sees it (private to
// the library; not a public header).
//
// setlocale() is process-wide and not thread-safe: a thread formatting text
// while another one switches the locale may read half-replaced data. ZYTLib
// therefore keeps the process locale in two forms:
//
//   - the process-wide C locale, switched by ZYTLocale::Set only (serialised,
//     and skipped when the asked locale is already in force), for C functions
//     that cannot be given a locale;
//   - a locale object (locale_t) equal to it, ZYTLocale::Current(), which every
//     piece of locale-dependent work of the library uses: explicitly through
//     the *_l functions (strtod_l, toupper_l, strcoll_l, ...), or through a
//     ZYTLocale::Scope, which makes it the calling thread's locale for the
//     Scope's life (for mbstowcs, wcstombs, strftime and the like).
//
// Locale objects are made once per locale name and kept for the life of the
// process, so a thread that still uses an older one after a switch on
// another thread reads valid data; it simply finishes with the old locale.
//
//     {
//         ZYTLocale::Scope scope;           // this thread now uses Current()
//         n = strftime(buf, sizeof buf, "%c", &tm);
//     }                                     // previous thread locale restored
//
// Every locale change of the library (ZYTString::SetLocale and the other
// SetLocale functions) goes through Set; code that calls setlocale() itself
// is not seen by Current().
#ifndef ZYT_LOCALE_H
#define ZYT_LOCALE_H

#include <locale.h>

#include <string>

#include "ZYTDefs.h"

// Exported only so that the library's unit tests can reach it.
class ZYT_API ZYTLocale {
public:
    ZYTLocale() = delete;

    // Switches the process locale, every category, to pszName and makes it
    // Current(). ".ACP" (and "") mean the locale of the environment (LANG,
    // LC_ALL, ...). Returns true on success, also when the asked locale is
    // already in force (then nothing is done); false when the name is null or
    // not accepted, and nothing has changed. Thread-safe (one mutex).
    static bool Set(const char* pszName);

    // A locale object equal to the process locale last set by Set (before any
    // Set: the process locale found at the first use). Never null, never
    // freed: it may be used after a later Set, from any thread. Lock-free.
    static locale_t Current() noexcept;

    // The decimal separator of Current(), as narrow (multibyte) and as wide
    // text: "." in the C locale, "," in de_DE. Never null; valid for the life
    // of the process.
    static const char* DecimalSeparator() noexcept;
    static const wchar_t* WideDecimalSeparator() noexcept;

    // The name of the locale in force as setlocale() reports it ("C",
    // "de_DE.UTF-8", or one "LC_CTYPE=...;..." name when the categories
    // differ); Set accepts it back, which is how a caller restores a locale.
    static std::string Name();

    // Makes Current() the calling thread's locale (uselocale) and restores the
    // thread's previous locale when destroyed. Nests; use on one thread only.
    class ZYT_API Scope {
    public:
        Scope() noexcept;
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

        // The locale object in use inside this scope.
        locale_t Get() const noexcept { return m_locale; }

    private:
        locale_t m_locale;
        locale_t m_previous;
    };
};

#endif  // ZYT_LOCALE_H
