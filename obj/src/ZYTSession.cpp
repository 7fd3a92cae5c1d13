// ZYTSessionNumber and ZYTSession. The random letters come from getrandom(2)
// and the time letters from time(2); both are reached only here.
#include "ZYTSession.h"

#include <sys/mman.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <type_traits>
#include <utility>

#include "ZYTException.h"

namespace {

constexpr std::uint32_t kCounterLetters = 8;
constexpr std::uint32_t kRandomOffset = 8;
constexpr std::uint32_t kTimeOffset = 16;
constexpr std::uint32_t kDefaultTimeout = 20;

std::uint32_t Now() {
    return static_cast<std::uint32_t>(std::time(nullptr));
}

// Bytes of the kernel's random source. The kernel seeds it once and keeps it
// for the life of the system, so session numbers are not guessable from the
// clock or from each other. The kernel is asked for a pool of bytes at a time,
// not for four bytes per number: an engine makes a session number for every
// request, and one system call each was a measurable part of a request.
//
// The pool lives in a mapping the kernel empties in a forked child
// (MADV_WIPEONFORK), so a child never hands out the numbers its parent hands
// out; where the kernel cannot do that, every number reads the source itself.
class RandomPool {
public:
    RandomPool() {
        void* p = ::mmap(nullptr, sizeof(Pool), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                         -1, 0);
        if (p == MAP_FAILED) {
            return;
        }
        if (::madvise(p, sizeof(Pool), MADV_WIPEONFORK) != 0) {
            ::munmap(p, sizeof(Pool));
            return;
        }
        m_pPool = static_cast<Pool*>(p);
    }
    RandomPool(const RandomPool&) = delete;
    RandomPool& operator=(const RandomPool&) = delete;

    void Read(void* pOut, std::uint32_t dwSize) {
        if (m_pPool == nullptr) {
            Fill(pOut, dwSize);
            return;
        }
        std::lock_guard<std::mutex> hold(m_Lock);
        // dwLeft is 0 in a fresh or freshly forked pool.
        if (m_pPool->dwLeft < dwSize) {
            Fill(m_pPool->bytes, sizeof(m_pPool->bytes));
            m_pPool->dwLeft = sizeof(m_pPool->bytes);
        }
        unsigned char* pFrom = m_pPool->bytes + sizeof(m_pPool->bytes) - m_pPool->dwLeft;
        std::memcpy(pOut, pFrom, dwSize);
        // Bytes handed out are not kept.
        std::memset(pFrom, 0, dwSize);
        m_pPool->dwLeft -= dwSize;
    }

private:
    struct Pool {
        std::uint32_t dwLeft;
        unsigned char bytes[1024];
    };

    static void Fill(void* pOut, std::size_t nSize) {
        unsigned char* p = static_cast<unsigned char*>(pOut);
        while (nSize > 0) {
            ssize_t n = getrandom(p, nSize, 0);
            if (n > 0) {
                p += n;
                nSize -= static_cast<std::size_t>(n);
            } else if (n < 0 && errno != EINTR) {
                throw ZYTException("The random source of the system cannot be read.", 0);
            }
        }
    }

    Pool* m_pPool = nullptr;
    std::mutex m_Lock;
};

// The pool has nothing to destroy, so it is never torn down while sessions
// may still be made (by other libraries' static objects at exit); its mapping
// stays until the process ends.
static_assert(std::is_trivially_destructible<RandomPool>::value,
              "the random pool must outlive every user");

// Bytes from the random pool.
void ReadRandomBytes(void* pOut, std::uint32_t dwSize) {
    static RandomPool pool;
    pool.Read(pOut, dwSize);
}

// Two 16-bit values from the random pool.
void ReadRandom(std::uint16_t (&values)[2]) {
    ReadRandomBytes(values, sizeof(values));
}

// Whether new identifiers carry the 128 extra random bits.
std::atomic<bool> g_bStrongIDs{false};

// Writes the low 4 x nLetters bits of dwValue, lowest bits first, as letters
// "A" + 4-bit value.
void WriteNibbles(char* pszOut, std::uint32_t dwValue, std::uint32_t nLetters) {
    for (std::uint32_t i = 0; i < nLetters; ++i) {
        pszOut[i] = static_cast<char>('A' + ((dwValue >> (4 * i)) & 0xF));
    }
}

// Guards NextSessionID. Defined before it, so it exists whenever a session
// can be made.
std::mutex g_NextSessionIDLock;

}  // namespace

// --- ZYTSessionNumber ----------------------------------------------------------

ZYTSessionNumber::ZYTSessionNumber(const ZYTString& strInitial) {
    std::memset(m_szNumber, 'A', LENGTH);
    m_szNumber[LENGTH] = '\0';
    std::uint32_t n = strInitial.Length() < LENGTH ? strInitial.Length() : LENGTH;
    std::memcpy(m_szNumber, strInitial.GetPtr(), n);
}

ZYTSessionNumber::ZYTSessionNumber(const ZYTSessionNumber& src) noexcept : ZYTObject(src) {
    std::memcpy(m_szNumber, src.m_szNumber, sizeof(m_szNumber));
}

ZYTSessionNumber& ZYTSessionNumber::operator=(const ZYTSessionNumber& src) noexcept {
    std::memcpy(m_szNumber, src.m_szNumber, LENGTH);
    return *this;
}

ZYTSessionNumber::~ZYTSessionNumber() = default;

ZYTSessionNumber& ZYTSessionNumber::operator++() {
    // Read first: a failure leaves the number as it was.
    std::uint16_t random[2];
    ReadRandom(random);
    for (std::uint32_t i = 0; i < kCounterLetters; ++i) {
        int c = static_cast<unsigned char>(m_szNumber[i]) + 1;
        if (c <= 'Z') {
            m_szNumber[i] = static_cast<char>(c);
            break;
        }
        m_szNumber[i] = 'A';
    }
    WriteNibbles(m_szNumber + kRandomOffset, random[0], 4);
    WriteNibbles(m_szNumber + kRandomOffset + 4, random[1], 4);
    WriteNibbles(m_szNumber + kTimeOffset, Now(), 8);
    return *this;
}

ZYTSessionNumber ZYTSessionNumber::operator++(int) {
    ZYTSessionNumber before(*this);
    ++*this;
    return before;
}

// --- ZYTSession ----------------------------------------------------------------

ZYTSessionNumber ZYTSession::NextSessionID("@AAAAAAAAAAAAAAAAAAAAAAA");

namespace {

ZYTSessionNumber TakeNextSessionNumber() {
    std::lock_guard<std::mutex> hold(g_NextSessionIDLock);
    return ++ZYTSession::NextSessionID;
}

}  // namespace

ZYTSession::ZYTSession()
    : Timeout(kDefaultTimeout), m_dwTime(Now()), m_Number(TakeNextSessionNumber()) {
    m_strSessionID = static_cast<const char*>(m_Number);
    if (g_bStrongIDs.load(std::memory_order_relaxed)) {
        unsigned char random[STRONG_RANDOM_BYTES];
        ReadRandomBytes(random, sizeof(random));
        char letters[2 * STRONG_RANDOM_BYTES];
        for (std::uint32_t i = 0; i < STRONG_RANDOM_BYTES; ++i) {
            WriteNibbles(letters + 2 * i, random[i], 2);
        }
        m_strSessionID.Add(letters, sizeof(letters));
    }
}

void ZYTSession::SetStrongIDs(bool bOn) noexcept {
    g_bStrongIDs.store(bOn, std::memory_order_relaxed);
}

bool ZYTSession::GetStrongIDs() noexcept {
    return g_bStrongIDs.load(std::memory_order_relaxed);
}

ZYTSession::ZYTSession(const ZYTString& strSessionID)
    : Timeout(kDefaultTimeout), m_strSessionID(strSessionID), m_dwTime(Now()),
      m_Number(strSessionID) {}

ZYTSession::ZYTSession(const ZYTSession& src)
    : ZYTObject(src),
      Timeout(src.Timeout),
      m_strSessionID(src.m_strSessionID),
      m_dwTime(src.m_dwTime),
      m_Values(src.m_Values),
      m_Number(src.m_Number) {}

ZYTSession& ZYTSession::operator=(const ZYTSession& src) {
    if (&src == this) {
        return *this;
    }
    // Everything that can fail is copied before anything changes.
    ZYTString strSessionID(src.m_strSessionID);
    m_Values = src.m_Values;
    m_strSessionID = std::move(strSessionID);
    Timeout = src.Timeout;
    m_dwTime = src.m_dwTime;
    m_Number = src.m_Number;
    return *this;
}

ZYTSession::~ZYTSession() = default;

void ZYTSession::RefreshTime() {
    m_dwTime = Now();
}

ZYTVariant& ZYTSession::GetValue(const ZYTString& strName) {
    if (ZYTVariant* pValue = m_Values(strName)) {
        return *pValue;
    }
    m_Values.Add(strName, ZYTVariant());
    return *m_Values(strName);
}

void ZYTSession::SetValue(const ZYTString& strName, const ZYTVariant& value) {
    m_Values.Add(strName, value);
}
