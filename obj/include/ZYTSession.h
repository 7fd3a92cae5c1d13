// ZYTSession.h - the per-visitor state a page sees as `Session`, and the
// session numbers that identify visitors.
//
// The engine builds a ZYTSession for every page execution; for a page with
// sessions it replaces it by the visitor's stored session (found through the
// "ZYTSessionID" cookie) or sends the new session's identifier in that
// cookie, and stores the session back after the page has run when it holds
// values:
//
//     Session("visits") = Session("visits").GetInt() + 1;   // a missing name reads empty
//     Session.SetValue("user", "ann");
//     Session.Timeout = 60;                                  // minutes of idleness
//
// A session identifier is 24 letters: an 8-letter counter in base 26 ("A" to
// "Z", least significant letter first), 8 letters of two random 16-bit values
// from the system's secure random source and 8 letters of the time in seconds
// since 1970 ("A" to "P", 4 bits a letter, lowest bits first). The counter is
// the number of sessions made since the library was loaded, so identifiers of
// one process never repeat before 26^8 sessions.
#ifndef ZYT_SESSION_H
#define ZYT_SESSION_H

#include <cstdint>

#include "ZYTMap.h"
#include "ZYTObject.h"
#include "ZYTString.h"
#include "ZYTVariant.h"

// A 24-letter session number. A plain value: copying copies the letters.
// Not synchronised; ZYTSession steps the process-wide number under a lock of
// its own.
class ZYT_API ZYTSessionNumber : public ZYTObject {
public:
    // Letters in a number.
    static constexpr std::uint32_t LENGTH = 24;

    // All 24 letters "A", then the first letters replaced by those of
    // strInitial (at most 24).
    explicit ZYTSessionNumber(const ZYTString& strInitial);
    ZYTSessionNumber(const ZYTSessionNumber& src) noexcept;
    // Copies the 24 letters.
    ZYTSessionNumber& operator=(const ZYTSessionNumber& src) noexcept;
    ~ZYTSessionNumber() override;

    // Makes the next number in place: the counter (letters 0-7) goes up by
    // one, wrapping from "ZZZZZZZZ" to "AAAAAAAA"; letters 8-15 get two new
    // random values and letters 16-23 the current time. Returns the number.
    // Throws ZYTException when the system's random source cannot be read
    // (the number is unchanged then).
    ZYTSessionNumber& operator++();
    // Steps the number like the prefix form and returns a copy of it as it
    // was before.
    ZYTSessionNumber operator++(int);

    // The 24 letters, zero-terminated; valid while the number lives.
    operator const char*() const noexcept { return m_szNumber; }

private:
    char m_szNumber[LENGTH + 1];
};

class ZYT_API ZYTSession : public ZYTObject {
public:
    // Takes the next number of NextSessionID (stepping it and copying it is
    // one step no other thread interleaves) as the session's number and
    // identifier; Timeout 20, time now, no values.
    ZYTSession();
    // A session with the identifier strSessionID (its number is made of the
    // same letters, "A" for missing ones), Timeout 20, time now, no values;
    // NextSessionID is not stepped. For session stores that keep sessions
    // outside the process and rebuild them from what they stored.
    explicit ZYTSession(const ZYTString& strSessionID);
    // Copies identifier, number, Timeout, time and values; the copy's values
    // are its own.
    ZYTSession(const ZYTSession& src);
    // The same as the copy; on failure (out of memory) this session is
    // unchanged.
    ZYTSession& operator=(const ZYTSession& src);
    ~ZYTSession() override;

    // The identifier: the 24 letters of the number, followed by 32 more when
    // strong identifiers are on.
    const ZYTString& GetSessionID() const noexcept { return m_strSessionID; }

    // Random bytes a strong identifier adds: 128 bits.
    static constexpr std::uint32_t STRONG_RANDOM_BYTES = 16;
    // Strong identifiers (off when the library is loaded): every session made
    // afterwards appends to its 24 letters 32 letters ("A" to "P", 4 bits
    // each) of 16 bytes from the system's secure random source, for sites
    // that need more than the number's 32 random bits. Session-manager
    // plug-ins that expect 24-letter identifiers must not be used with it.
    // Safe to call from any thread; meant for start-up.
    static void SetStrongIDs(bool bOn) noexcept;
    static bool GetStrongIDs() noexcept;
    // Seconds since 1970 of the construction or of the last RefreshTime.
    std::uint32_t GetTime() const noexcept { return m_dwTime; }
    // Sets the time to now.
    void RefreshTime();
    // Sets the time to dwTime (seconds since 1970): for callers that read the
    // clock once for several sessions.
    void RefreshTime(std::uint32_t dwTime) noexcept { m_dwTime = dwTime; }

    // The value stored under strName (case-sensitive), which the session
    // keeps owning. A missing name is first added with an empty value, so
    // reading a name creates it. Out of memory throws ZYTSystemException.
    ZYTVariant& GetValue(const ZYTString& strName);
    ZYTVariant& operator()(const ZYTString& strName) { return GetValue(strName); }
    // Stores a copy of value under strName, adding the name when missing.
    // Out of memory throws ZYTSystemException.
    void SetValue(const ZYTString& strName, const ZYTVariant& value);
    // Every name and its value, in byte order of the names: for the session
    // store and for session-manager plug-ins that keep sessions elsewhere.
    const ZYTMap<ZYTString, ZYTVariant>& GetValues() const noexcept { return m_Values; }

    // Minutes of idleness after which the session store discards the
    // session; 20 for a new session. Page code may change it.
    std::uint32_t Timeout;

    // The process-wide number from which every new session takes its
    // number; "@AAAAAAAAAAAAAAAAAAAAAAA" when the library is loaded, so the
    // first session's counter is "AAAAAAAA". Stepped by the constructor only.
    static ZYTSessionNumber NextSessionID;

private:
    ZYTString m_strSessionID;
    std::uint32_t m_dwTime;
    ZYTMap<ZYTString, ZYTVariant> m_Values;
    ZYTSessionNumber m_Number;
};

#endif  // ZYT_SESSION_H
