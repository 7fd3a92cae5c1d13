// ZYTWString: storage, growth, assignment, appending, access, comparison,
// search, editing, case and locale of the wide string. The text forms of
// numbers, narrow text and the encodings are in ZYTWStringConvert.cpp.
#include "ZYTWString.h"

#include <wctype.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "ZYTException.h"
#include "ZYTLocale.h"

namespace {

constexpr std::size_t CHAR_SIZE = sizeof(wchar_t);

// Reserves n characters plus one for the terminating zero, so a capacity of n always has room for
// its terminator; the count is widened to size_t before adding one, so n + 1 cannot wrap in 32
// bits.
wchar_t* AllocChars(std::uint32_t n) {
    return static_cast<wchar_t*>(std::malloc((static_cast<std::size_t>(n) + 1) * CHAR_SIZE));
}

void CopyChars(wchar_t* to, const wchar_t* from, std::size_t n) {
    std::memcpy(to, from, n * CHAR_SIZE);
}

void MoveChars(wchar_t* to, const wchar_t* from, std::size_t n) {
    std::memmove(to, from, n * CHAR_SIZE);
}

// A null text orders, collates and is searched as the empty text.
const wchar_t* OrNone(const wchar_t* p) {
    return p != nullptr ? p : L"";
}

}  // namespace

// An empty string uses the inline buffer, so constructing one allocates nothing; every other
// constructor delegates here first and then grows from this state.
ZYTWString::ZYTWString() noexcept
    : m_pwszData(m_wszInline), m_dwLength(0), m_dwCapacity(INLINE_CAPACITY) {
    m_wszInline[0] = L'\0';
}

ZYTWString::ZYTWString(const ZYTWString& wstr) : ZYTWString() {
    // A copy starts with twice the source's room so it can grow at once.
    if (wstr.m_dwLength > INLINE_CAPACITY) {
        // Computed in 64 bits so doubling a capacity near the 32-bit limit is caught by the
        // MAX_CAPACITY check rather than wrapping to a small size. For example, a source with
        // capacity 40 gives the copy 80.
        std::uint64_t want = 2ull * wstr.m_dwCapacity;
        if (want > MAX_CAPACITY) {
            ThrowOutOfMemory();
        }
        SetSize(static_cast<std::uint32_t>(want));
    }
    // Copies length + 1 characters, so the terminator comes along too; any zero characters inside
    // the text are kept, since the count comes from the length, not from wcslen.
    CopyChars(m_pwszData, wstr.m_pwszData, wstr.m_dwLength + 1);
    m_dwLength = wstr.m_dwLength;
}

// A heap block is taken over by pointer, while inline text has to be copied because the inline
// buffer belongs to the source object. Either way the source is left empty and inline, so its
// destructor frees nothing that this object now owns.
ZYTWString::ZYTWString(ZYTWString&& wstr) noexcept : ZYTWString() {
    if (wstr.IsInline()) {
        CopyChars(m_wszInline, wstr.m_wszInline, wstr.m_dwLength + 1);
        m_dwLength = wstr.m_dwLength;
    } else {
        m_pwszData = wstr.m_pwszData;
        m_dwLength = wstr.m_dwLength;
        m_dwCapacity = wstr.m_dwCapacity;
        wstr.m_pwszData = wstr.m_wszInline;
        wstr.m_dwCapacity = INLINE_CAPACITY;
    }
    wstr.m_dwLength = 0;
    wstr.m_pwszData[0] = L'\0';
}

// A null pointer leaves the string empty instead of failing.
ZYTWString::ZYTWString(const wchar_t* pwsz) : ZYTWString() {
    if (pwsz != nullptr) {
        AssignChars(pwsz, CheckedLength(std::wcslen(pwsz)));
    }
}

ZYTWString::ZYTWString(const std::wstring& wstr) : ZYTWString() {
    AssignChars(wstr.data(), CheckedLength(wstr.size()));
}

ZYTWString::~ZYTWString() {
    if (!IsInline()) {
        std::free(m_pwszData);
    }
}

// --- storage -----------------------------------------------------------------

void ZYTWString::SetSize(std::uint32_t n) {
    // Handles four cases: same capacity, inline to inline, inline to heap, heap to inline, and
    // heap to heap. A request at or below INLINE_CAPACITY never frees the inline buffer, so the
    // capacity never drops below INLINE_CAPACITY.
    if (n > MAX_CAPACITY) {
        ThrowOutOfMemory();
    }
    if (n == m_dwCapacity) {
        return;
    }
    if (IsInline()) {
        if (n <= INLINE_CAPACITY) {
            return;
        }
        wchar_t* p = AllocChars(n);
        if (p == nullptr) {
            ThrowOutOfMemory();
        }
        CopyChars(p, m_wszInline, m_dwLength + 1);
        m_pwszData = p;
        m_dwCapacity = n;
        return;
    }
    // Shrinking back to inline storage cuts the text to n characters. The characters are copied
    // before the free, and the terminator is written afterwards at the new length.
    if (n <= INLINE_CAPACITY) {
        if (m_dwLength > n) {
            m_dwLength = n;
        }
        CopyChars(m_wszInline, m_pwszData, m_dwLength);
        std::free(m_pwszData);
        m_pwszData = m_wszInline;
        m_dwCapacity = INLINE_CAPACITY;
        m_pwszData[m_dwLength] = L'\0';
        return;
    }
    // On failure realloc leaves the old block in place, so the string is unchanged when
    // ThrowOutOfMemory is thrown. When shrinking, the length is cut to n and the text is
    // terminated again at that point.
    wchar_t* p = static_cast<wchar_t*>(
        std::realloc(m_pwszData, (static_cast<std::size_t>(n) + 1) * CHAR_SIZE));
    if (p == nullptr) {
        ThrowOutOfMemory();
    }
    m_pwszData = p;
    if (m_dwLength > n) {
        m_dwLength = n;
    }
    m_pwszData[m_dwLength] = L'\0';
    m_dwCapacity = n;
}

// Grows to twice the need rather than to the exact need, so repeated appends reallocate only now
// and then. For example, with a capacity of 40 and a need of 41, the new capacity is 82. If the
// need already fits, nothing changes, and Reserve never shrinks.
void ZYTWString::Reserve(std::uint32_t dwNeeded) {
    if (m_dwCapacity < dwNeeded) {
        std::uint64_t want = 2ull * dwNeeded;
        if (want > MAX_CAPACITY) {
            ThrowOutOfMemory();
        }
        SetSize(static_cast<std::uint32_t>(want));
    }
}

void ZYTWString::AssignChars(const wchar_t* p, std::uint32_t n) {
    // Our own text: nothing to do. A pointer further into our text needs no
    // growth (n fits in the length) and the move copes with the overlap.
    if (p == m_pwszData) {
        return;
    }
    // Empty, not Clear: assigning zero characters also gives back any heap block.
    if (n == 0) {
        Empty();
        return;
    }
    Reserve(n);
    // memmove rather than memcpy, because p may lie inside our own text.
    MoveChars(m_pwszData, p, n);
    m_dwLength = n;
    m_pwszData[n] = L'\0';
}

void ZYTWString::AppendChars(const wchar_t* p, std::uint32_t n) {
    if (p == nullptr || n == 0) {
        return;
    }
    // The sum is done in 64 bits so it cannot wrap before the check against MAX_CAPACITY.
    std::uint64_t needed = static_cast<std::uint64_t>(m_dwLength) + n;
    if (needed > MAX_CAPACITY) {
        ThrowOutOfMemory();
    }
    if (p >= m_pwszData && p <= m_pwszData + m_dwLength) {
        // Appending (part of) our own text: the storage may move while
        // growing, so read it again afterwards from the same offset.
        std::size_t offset = static_cast<std::size_t>(p - m_pwszData);
        Reserve(static_cast<std::uint32_t>(needed));
        MoveChars(m_pwszData + m_dwLength, m_pwszData + offset, n);
    } else {
        Reserve(static_cast<std::uint32_t>(needed));
        CopyChars(m_pwszData + m_dwLength, p, n);
    }
    m_dwLength = static_cast<std::uint32_t>(needed);
    m_pwszData[m_dwLength] = L'\0';
}

// Frees any heap block and goes back to the inline buffer, whereas Clear keeps the current storage
// for reuse.
void ZYTWString::Empty() noexcept {
    if (!IsInline()) {
        std::free(m_pwszData);
        m_pwszData = m_wszInline;
        m_dwCapacity = INLINE_CAPACITY;
    }
    m_dwLength = 0;
    m_pwszData[0] = L'\0';
}

// Only resets the length; the capacity and the heap block stay as they are.
void ZYTWString::Clear() noexcept {
    m_dwLength = 0;
    m_pwszData[0] = L'\0';
}

void ZYTWString::Add(const wchar_t* pChars, std::uint32_t dwCount) {
    AppendChars(pChars, dwCount);
}

// --- assignment, appending and concatenation of wide text ----------------------

ZYTWString& ZYTWString::operator=(const ZYTWString& wstr) {
    // Self-assignment is skipped here, so AssignChars never sees our own pointer from this path.
    if (&wstr != this) {
        AssignChars(wstr.m_pwszData, wstr.m_dwLength);
    }
    return *this;
}

ZYTWString& ZYTWString::operator=(ZYTWString&& wstr) noexcept {
    if (&wstr == this) {
        return *this;
    }
    // Take the other block over only where a copy would have had to grow the
    // storage anyway; otherwise our larger storage stays in use.
    if (!wstr.IsInline() && m_dwCapacity < wstr.m_dwLength) {
        if (!IsInline()) {
            std::free(m_pwszData);
        }
        m_pwszData = wstr.m_pwszData;
        m_dwLength = wstr.m_dwLength;
        m_dwCapacity = wstr.m_dwCapacity;
        wstr.m_pwszData = wstr.m_wszInline;
        wstr.m_dwCapacity = INLINE_CAPACITY;
        wstr.m_dwLength = 0;
        wstr.m_wszInline[0] = L'\0';
        return *this;
    }
    // Reached when the source is inline or our capacity already holds its length, so the copy,
    // including its terminator, fits without growing.
    if (wstr.m_dwLength == 0) {
        Empty();
    } else {
        CopyChars(m_pwszData, wstr.m_pwszData, wstr.m_dwLength + 1);
        m_dwLength = wstr.m_dwLength;
    }
    return *this;
}

ZYTWString& ZYTWString::operator=(const wchar_t* pwsz) {
    if (pwsz != nullptr) {
        AssignChars(pwsz, CheckedLength(std::wcslen(pwsz)));
    }
    return *this;
}

ZYTWString& ZYTWString::operator=(const std::wstring& wstr) {
    AssignChars(wstr.data(), CheckedLength(wstr.size()));
    return *this;
}

// The length is known to be below the capacity after the check, so the character and its new
// terminator both fit.
ZYTWString& ZYTWString::operator+=(wchar_t c) {
    if (m_dwLength + 1 > m_dwCapacity) {
        Reserve(m_dwLength + 1);
    }
    m_pwszData[m_dwLength++] = c;
    m_pwszData[m_dwLength] = L'\0';
    return *this;
}

ZYTWString& ZYTWString::operator+=(const ZYTWString& wstr) {
    AppendChars(wstr.m_pwszData, wstr.m_dwLength);
    return *this;
}

ZYTWString& ZYTWString::operator+=(const wchar_t* pwsz) {
    if (pwsz != nullptr) {
        AppendChars(pwsz, CheckedLength(std::wcslen(pwsz)));
    }
    return *this;
}

ZYTWString& ZYTWString::operator+=(const std::wstring& wstr) {
    AppendChars(wstr.data(), CheckedLength(wstr.size()));
    return *this;
}

// The copy constructor's doubled room means the append that follows usually does not reallocate.
ZYTWString ZYTWString::operator+(const ZYTWString& wstr) const {
    ZYTWString result(*this);
    result += wstr;
    return result;
}

ZYTWString ZYTWString::operator+(const wchar_t* pwsz) const {
    ZYTWString result(*this);
    result += pwsz;
    return result;
}

ZYTWString ZYTWString::operator+(const std::wstring& wstr) const {
    ZYTWString result(*this);
    result += wstr;
    return result;
}

ZYTWString operator+(const wchar_t* pwsz, const ZYTWString& wstr) {
    ZYTWString result(pwsz);
    result += wstr;
    return result;
}

// --- comparison ------------------------------------------------------------------

bool ZYTWString::operator==(const wchar_t* pwsz) const {
    // A null pointer is never equal, not even to an empty string. Unlike the operators below, this
    // one does not treat null as empty.
    if (pwsz == nullptr) {
        return false;
    }
    std::size_t n = std::wcslen(pwsz);
    return n == m_dwLength && std::wmemcmp(m_pwszData, pwsz, n) == 0;
}

// The length together with wmemcmp compares every character, including any embedded zeros. The
// ordering operators use wcscmp and so stop at the first zero.
bool ZYTWString::operator==(const ZYTWString& wstr) const {
    return m_dwLength == wstr.m_dwLength &&
           std::wmemcmp(m_pwszData, wstr.m_pwszData, m_dwLength) == 0;
}

bool ZYTWString::operator==(const std::wstring& wstr) const {
    return m_dwLength == wstr.size() && std::wmemcmp(m_pwszData, wstr.data(), m_dwLength) == 0;
}

bool ZYTWString::operator<(const ZYTWString& wstr) const {
    return std::wcscmp(m_pwszData, wstr.m_pwszData) < 0;
}
bool ZYTWString::operator<(const wchar_t* pwsz) const {
    return std::wcscmp(m_pwszData, OrNone(pwsz)) < 0;
}
bool ZYTWString::operator>(const ZYTWString& wstr) const {
    return std::wcscmp(m_pwszData, wstr.m_pwszData) > 0;
}
bool ZYTWString::operator>(const wchar_t* pwsz) const {
    return std::wcscmp(m_pwszData, OrNone(pwsz)) > 0;
}
bool ZYTWString::operator<=(const ZYTWString& wstr) const {
    return std::wcscmp(m_pwszData, wstr.m_pwszData) <= 0;
}
bool ZYTWString::operator<=(const wchar_t* pwsz) const {
    return std::wcscmp(m_pwszData, OrNone(pwsz)) <= 0;
}
bool ZYTWString::operator>=(const ZYTWString& wstr) const {
    return std::wcscmp(m_pwszData, wstr.m_pwszData) >= 0;
}
bool ZYTWString::operator>=(const wchar_t* pwsz) const {
    return std::wcscmp(m_pwszData, OrNone(pwsz)) >= 0;
}

// Returns the wcscoll_l result: negative, zero or positive.
int ZYTWString::CompareNoCase(const ZYTWString& wstr) const {
    return CompareNoCase(wstr.m_pwszData);
}

int ZYTWString::CompareNoCase(const wchar_t* pwsz) const {
    // Fold both texts with one locale object, then collate them with it.
    ZYTWString a(m_pwszData);
    ZYTWString b(OrNone(pwsz));
    // Both copies are built with the wchar_t* constructor, so each text is taken only up to its
    // first zero character.
    locale_t loc = ZYTLocale::Current();
    for (wchar_t* p = a.m_pwszData; *p != L'\0'; ++p) {
        *p = static_cast<wchar_t>(towlower_l(static_cast<wint_t>(*p), loc));
    }
    for (wchar_t* p = b.m_pwszData; *p != L'\0'; ++p) {
        *p = static_cast<wchar_t>(towlower_l(static_cast<wint_t>(*p), loc));
    }
    return wcscoll_l(a.m_pwszData, b.m_pwszData, loc);
}

// --- access and editing ------------------------------------------------------------

wchar_t ZYTWString::GetChar(std::uint32_t i) const {
    // An index equal to the length is accepted and returns the terminating zero; SetChar rejects
    // that index.
    if (i > m_dwLength) {
        ThrowOutOfRange();
    }
    return m_pwszData[i];
}

void ZYTWString::SetChar(std::uint32_t i, wchar_t c) {
    if (i >= m_dwLength) {
        ThrowOutOfRange();
    }
    m_pwszData[i] = c;
}

std::uint32_t ZYTWString::Find(const wchar_t* pwsz, std::uint32_t dwStart) const {
    if (pwsz == nullptr || dwStart >= m_dwLength) {
        return ZYT_NPOS;
    }
    // wcsstr matches only up to the first zero on either side, and an empty pattern matches at
    // dwStart. For example, Find(L"", 2) on a text of length 5 returns 2.
    const wchar_t* hit = std::wcsstr(m_pwszData + dwStart, pwsz);
    return hit == nullptr ? ZYT_NPOS : static_cast<std::uint32_t>(hit - m_pwszData);
}

std::uint32_t ZYTWString::Find(const ZYTWString& wstr, std::uint32_t dwStart) const {
    return Find(wstr.m_pwszData, dwStart);
}

ZYTWString ZYTWString::Mid(std::uint32_t dwStart, std::uint32_t dwCount) const {
    ZYTWString result;
    // A zero count returns an empty string before the range check, so even an out-of-range start
    // is accepted in that case.
    if (dwCount == 0) {
        return result;
    }
    // The check is written as a subtraction so that dwStart + dwCount cannot overflow. For
    // example, with length 5, Mid(3, 2) is fine and Mid(3, 3) throws.
    if (dwStart >= m_dwLength || dwCount > m_dwLength - dwStart) {
        ThrowOutOfRange();
    }
    result.AppendChars(m_pwszData + dwStart, dwCount);
    return result;
}

// First occurrence of what (whatLen > 0) in [from, end), or null. Each
// search reads only up to its hit, which keeps Replace linear.
static const wchar_t* Search(const wchar_t* from, const wchar_t* end, const wchar_t* what,
                             std::size_t whatLen) {
    while (static_cast<std::size_t>(end - from) >= whatLen) {
        // Only positions that leave room for the whole pattern are scanned for its first
        // character. With 5 characters left and whatLen 2, that is 4 positions; wmemcmp then
        // checks the remaining whatLen - 1.
        const wchar_t* p =
            std::wmemchr(from, what[0], static_cast<std::size_t>(end - from) - whatLen + 1);
        if (p == nullptr) {
            return nullptr;
        }
        if (std::wmemcmp(p + 1, what + 1, whatLen - 1) == 0) {
            return p;
        }
        from = p + 1;
    }
    return nullptr;
}

std::uint32_t ZYTWString::Replace(const ZYTWString& wstrWhat, const ZYTWString& wstrWith,
                                  std::uint32_t dwCount) {
    // Either operand may be this string itself: work from a copy then.
    const ZYTWString* pWhat = &wstrWhat;
    const ZYTWString* pWith = &wstrWith;
    ZYTWString whatCopy;
    ZYTWString withCopy;
    if (pWhat == this) {
        whatCopy = wstrWhat;
        pWhat = &whatCopy;
    }
    if (pWith == this) {
        withCopy = wstrWith;
        pWith = &withCopy;
    }
    // The search text is zero-terminated: one starting with a zero character
    // is empty and replaces nothing (it would be found everywhere).
    const wchar_t* what = pWhat->m_pwszData;
    // whatLen comes from wcslen, so a search text with an embedded zero matches only its part
    // before that zero.
    const std::size_t whatLen = std::wcslen(what);
    if (whatLen == 0) {
        return 0;
    }
    const wchar_t* with = pWith->m_pwszData;
    const std::size_t withLen = pWith->m_dwLength;
    // A count of zero means no limit.
    const std::uint32_t limit = dwCount == 0 ? ZYT_NPOS : dwCount;
    const wchar_t* const end = m_pwszData + std::wcslen(m_pwszData);  // the searched text

    // Occurrences are found left to right in the original text, each search
    // resuming after the previous occurrence, so inserted text is never
    // searched. The text is rewritten once, not moved once per occurrence.
    if (withLen <= whatLen) {
        // Shrinking or equal length: the text is rewritten in place. out trails rest because each
        // replacement writes no more than it consumes. Writing starts at the first hit, since the
        // text before it stays where it is.
        wchar_t* out = nullptr;
        const wchar_t* rest = m_pwszData;
        std::uint32_t replaced = 0;
        while (replaced < limit && static_cast<std::size_t>(rest - m_pwszData) < m_dwLength) {
            const wchar_t* hit = Search(rest, end, what, whatLen);
            if (hit == nullptr) {
                break;
            }
            if (out == nullptr) {
                out = const_cast<wchar_t*>(hit);
            } else {
                // Closes the gap left by earlier, shorter replacements by moving the untouched
                // text between occurrences to the left.
                MoveChars(out, rest, static_cast<std::size_t>(hit - rest));
                out += hit - rest;
            }
            CopyChars(out, with, withLen);
            out += withLen;
            rest = hit + whatLen;
            ++replaced;
        }
        if (replaced != 0) {
            // tail includes the terminator, hence the + 1. For example, "aXbXc" with "X" replaced
            // by nothing ends with out at "ab" and a tail of "c" plus the zero, which gives length
            // 3.
            std::size_t tail = m_dwLength - static_cast<std::size_t>(rest - m_pwszData) + 1;
            MoveChars(out, rest, tail);
            m_dwLength = static_cast<std::uint32_t>(out - m_pwszData + tail - 1);
        }
        return replaced;
    }

    // Grows: count the occurrences and follow the growth rule step by step,
    // as if each replacement made its own room, to find the final capacity.
    const std::size_t delta = withLen - whatLen;
    std::uint32_t found = 0;
    std::uint64_t length = m_dwLength;
    // Simulates Reserve one replacement at a time. For example, length 10 and capacity 12, with
    // three "a" replaced by "bcd" (delta 2): 12 fits, 14 raises the capacity to 28, 16 fits. The
    // final state is length 16 and capacity 28.
    std::uint64_t capacity = m_dwCapacity;
    for (const wchar_t* rest = m_pwszData; found < limit;) {
        if (static_cast<std::size_t>(rest - m_pwszData) >= m_dwLength) {
            break;
        }
        const wchar_t* hit = Search(rest, end, what, whatLen);
        if (hit == nullptr) {
            break;
        }
        ++found;
        length += delta;
        if (capacity < length) {
            capacity = 2 * length;
            if (capacity > MAX_CAPACITY) {
                ThrowOutOfMemory();
            }
        }
        rest = hit + whatLen;
    }
    if (found == 0) {
        return 0;
    }
    // The result is built in separate memory, so when the growth fails the string is still
    // unchanged.
    wchar_t* scratch = AllocChars(static_cast<std::uint32_t>(length));
    if (scratch == nullptr) {
        ThrowOutOfMemory();
    }
    wchar_t* out = scratch;
    const wchar_t* rest = m_pwszData;
    // The first pass counted exactly found hits, so within this loop Search never returns null.
    for (std::uint32_t i = 0; i < found; ++i) {
        const wchar_t* hit = Search(rest, end, what, whatLen);
        CopyChars(out, rest, static_cast<std::size_t>(hit - rest));
        out += hit - rest;
        CopyChars(out, with, withLen);
        out += withLen;
        rest = hit + whatLen;
    }
    CopyChars(out, rest, m_dwLength - static_cast<std::size_t>(rest - m_pwszData) + 1);
    // If the simulated capacity equals the current one, SetSize returns at once. Otherwise the old
    // text is kept until it is overwritten from scratch, and scratch is freed before any exception
    // goes on.
    try {
        SetSize(static_cast<std::uint32_t>(capacity));
    } catch (...) {
        std::free(scratch);
        throw;
    }
    CopyChars(m_pwszData, scratch, static_cast<std::size_t>(length) + 1);
    std::free(scratch);
    m_dwLength = static_cast<std::uint32_t>(length);
    return found;
}

// Stops at the first zero character, so text after an embedded zero keeps its case. The mapping
// comes from the locale object returned by ZYTLocale::Current.
void ZYTWString::UpperCase() {
    locale_t loc = ZYTLocale::Current();
    for (wchar_t* p = m_pwszData; *p != L'\0'; ++p) {
        *p = static_cast<wchar_t>(towupper_l(static_cast<wint_t>(*p), loc));
    }
}

void ZYTWString::LowerCase() {
    locale_t loc = ZYTLocale::Current();
    for (wchar_t* p = m_pwszData; *p != L'\0'; ++p) {
        *p = static_cast<wchar_t>(towlower_l(static_cast<wint_t>(*p), loc));
    }
}

bool ZYTWString::SetLocale(const ZYTWString& wstrName) {
    // Locale names are ASCII; anything else cannot name a locale here.
    char name[256];
    // A name must leave room for its terminator within the 256-byte buffer.
    if (wstrName.m_dwLength >= sizeof name) {
        return false;
    }
    // The loop runs to i equal to the length, so it also copies the terminating zero and the
    // narrow name comes out zero-terminated.
    for (std::uint32_t i = 0; i <= wstrName.m_dwLength; ++i) {
        wchar_t c = wstrName.m_pwszData[i];
        // The c < 0 test rejects negative values where wchar_t is a signed type.
        if (c < 0 || c > 0x7F) {
            return false;
        }
        name[i] = static_cast<char>(c);
    }
    return ZYTLocale::Set(name);
}
