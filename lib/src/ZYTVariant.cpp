// ZYTVariant: storage, setters, getters and equality.
#include "ZYTVariant.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include "ZYTVarArray.h"

// The value is handled as a 16-byte block (cleared, copied and read as raw bytes), so long double
// must fit in it.
static_assert(sizeof(long double) <= 16, "the value of a variant is 16 bytes");

namespace {

// The bytes of a long double that carry its value. The x87 format has 80
// bits in a 16-byte object; the other 6 bytes are padding with whatever the
// last store left there, so a variant zeroes them to keep its raw bytes
// (GetBinaryData) the same for the same value.
constexpr std::size_t kLongDoubleBytes = LDBL_MANT_DIG == 64 ? 10 : sizeof(long double);

// An owned copy of value; a failed allocation is out of memory.
template <class T>
T* NewCopy(const ZYTObject& owner, const T& value) {
    // The copy is made before any old value is released; a failed allocation is reported through
    // owner's ThrowOutOfMemory rather than as std::bad_alloc.
    T* p = new (std::nothrow) T(value);
    if (p == nullptr) {
        owner.ThrowOutOfMemory();
    }
    return p;
}

// A floating value for a floating target: rounded to the target's precision;
// beyond its range it is an infinity of the same sign.
template <class T, class F>
T FloatToFloat(F f) noexcept {
    // Infinities and not-a-number fail isfinite and go straight to the cast, which keeps them. A
    // double of 1e39 read as float exceeds the float's largest value (about 3.4e38) and gives
    // +infinity; -1e39 gives -infinity.
    if (std::isfinite(f) && std::fabs(f) > std::numeric_limits<T>::max()) {
        return f < 0 ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
    }
    return static_cast<T>(f);
}

// A floating value for an integer target: truncated toward zero into a
// 64-bit integer (signed, or unsigned for a non-negative value read as a
// 64-bit unsigned type), saturated at that integer's limits, not-a-number as
// 0; then narrowed as an integer is.
template <class T, class F>
T FloatToInteger(F f) noexcept {
    // Not-a-number becomes 0 for every integer target.
    if (std::isnan(f)) {
        return 0;
    }
    // Truncation is toward zero and comes before any range check: 2.7 becomes 2 and -2.7 becomes
    // -2.
    const long double v = std::trunc(static_cast<long double>(f));
    constexpr long double kTwo63 = 9223372036854775808.0L;
    constexpr long double kTwo64 = 18446744073709551616.0L;
    // Only an unsigned 64-bit target keeps values from 2^63 up: there 1.5e19 becomes
    // 15000000000000000000, and 2^64 or more gives the largest value. A negative value falls
    // through to the signed path, so -1.0 gives -1, which the final cast turns into
    // 18446744073709551615.
    if constexpr (std::is_unsigned<T>::value && sizeof(T) == 8) {
        if (v >= kTwo64) {
            return std::numeric_limits<T>::max();
        }
        if (v >= 0) {
            return static_cast<T>(v);
        }
    }
    long long n;
    // Infinities saturate here too. The result is then narrowed by the integer cast: 300.0 read as
    // unsigned char becomes n = 300, kept as 44 (300 mod 256).
    if (v >= kTwo63) {
        n = std::numeric_limits<long long>::max();
    } else if (v < -kTwo63) {
        n = std::numeric_limits<long long>::min();
    } else {
        n = static_cast<long long>(v);
    }
    return static_cast<T>(n);
}

template <class T, class F>
T FromFloating(F f) noexcept {
    // The branch is chosen at compile time, so each getter instantiates only the branch its target
    // needs.
    if constexpr (std::is_floating_point<T>::value) {
        return FloatToFloat<T>(f);
    } else {
        return FloatToInteger<T>(f);
    }
}

// Text for a numeric target: the 64-bit parse for 64-bit integers, the
// 32-bit one (then narrowed) for the narrower ones, the floating parse with
// the locale's decimal separator for floating targets.
template <class T, class S>
T FromText(const S& text) noexcept {
    if constexpr (std::is_floating_point<T>::value) {
        // The parsed double is clamped for a float target just as any floating source is, so text
        // of 1e39 read as float gives +infinity.
        return FloatToFloat<T>(text.GetDoubleVal());
    } else if constexpr (sizeof(T) == 8) {
        return static_cast<T>(text.GetInt64Val());
    } else {
        // A 32-bit parse followed by the language's narrowing: if the parse yields 300, reading it
        // as unsigned char gives 44.
        return static_cast<T>(text.GetIntVal());
    }
}

}  // namespace

// --- construction ---------------------------------------------------------------

ZYTVariant::ZYTVariant() noexcept : m_dwType(TYPE_EMPTY), m_dwSize(0) {
    // A new variant is empty with all value bytes zero, so raw reads and moves start from a known
    // state.
    std::memset(&m_Value, 0, sizeof m_Value);
}

// Delegating to the default constructor first means SetVariant's Release finds nothing to free.
ZYTVariant::ZYTVariant(const ZYTVariant& var) : ZYTVariant() {
    SetVariant(var);
}

// The value bytes, including any heap pointer, move over, and var becomes empty so its destructor
// frees nothing; the ZYTObject part is new, not taken from var.
ZYTVariant::ZYTVariant(ZYTVariant&& var) noexcept
    : ZYTObject(), m_dwType(var.m_dwType), m_dwSize(var.m_dwSize), m_Value(var.m_Value) {
    var.m_dwType = TYPE_EMPTY;
    var.m_dwSize = 0;
    std::memset(&var.m_Value, 0, sizeof var.m_Value);
}

// Each typed constructor starts from an empty variant and calls the matching setter, so the
// setter's Release has nothing to free.
ZYTVariant::ZYTVariant(bool b) : ZYTVariant() {
    SetBool(b);
}
ZYTVariant::ZYTVariant(char c) : ZYTVariant() {
    SetChar(c);
}
ZYTVariant::ZYTVariant(unsigned char c) : ZYTVariant() {
    SetUChar(c);
}
ZYTVariant::ZYTVariant(short n) : ZYTVariant() {
    SetShort(n);
}
ZYTVariant::ZYTVariant(unsigned short n) : ZYTVariant() {
    SetUShort(n);
}
ZYTVariant::ZYTVariant(int n) : ZYTVariant() {
    SetInt(n);
}
ZYTVariant::ZYTVariant(unsigned int n) : ZYTVariant() {
    SetUInt(n);
}
ZYTVariant::ZYTVariant(long n) : ZYTVariant() {
    SetLong(n);
}
ZYTVariant::ZYTVariant(unsigned long n) : ZYTVariant() {
    SetULong(n);
}
ZYTVariant::ZYTVariant(long long n) : ZYTVariant() {
    SetInt64(n);
}
ZYTVariant::ZYTVariant(unsigned long long n) : ZYTVariant() {
    SetUInt64(n);
}
ZYTVariant::ZYTVariant(float f) : ZYTVariant() {
    SetFloat(f);
}
ZYTVariant::ZYTVariant(double d) : ZYTVariant() {
    SetDouble(d);
}
ZYTVariant::ZYTVariant(long double d) : ZYTVariant() {
    SetLongDouble(d);
}
ZYTVariant::ZYTVariant(const ZYTTime& time) : ZYTVariant() {
    SetTime(time);
}
ZYTVariant::ZYTVariant(const ZYTDate& date) : ZYTVariant() {
    SetDate(date);
}
ZYTVariant::ZYTVariant(const ZYTDateTime& dateTime) : ZYTVariant() {
    SetDateTime(dateTime);
}
ZYTVariant::ZYTVariant(const ZYTString& str) : ZYTVariant() {
    SetString(str);
}
// The text goes into a temporary ZYTString, which SetString then copies again to the heap.
ZYTVariant::ZYTVariant(const char* psz) : ZYTVariant() {
    SetString(psz);
}
ZYTVariant::ZYTVariant(const ZYTWString& wstr) : ZYTVariant() {
    SetWString(wstr);
}
ZYTVariant::ZYTVariant(const wchar_t* pwsz) : ZYTVariant() {
    SetWString(pwsz);
}
// The array is copied deeply, nested arrays included.
ZYTVariant::ZYTVariant(const ZYTVarArray& array) : ZYTVariant() {
    SetVarArray(array);
}

ZYTVariant::~ZYTVariant() {
    // Frees the heap object held by a time, date, date-time, string, wide string, array or binary
    // value.
    Release();
}

// --- assignment -----------------------------------------------------------------

ZYTVariant& ZYTVariant::operator=(const ZYTVariant& var) {
    // SetVariant treats self-assignment as a no-op and deep-copies object values.
    SetVariant(var);
    return *this;
}

ZYTVariant& ZYTVariant::operator=(ZYTVariant&& var) noexcept {
    // Without this check, Install would release this variant's own object and then take back a
    // pointer to the freed storage.
    if (&var != this) {
        // Install frees this variant's old value before taking var's bytes, and var is then
        // emptied so the taken pointer has a single owner.
        Install(var.m_dwType, var.m_dwSize, var.m_Value);
        var.m_dwType = TYPE_EMPTY;
        var.m_dwSize = 0;
        std::memset(&var.m_Value, 0, sizeof var.m_Value);
    }
    return *this;
}

// Each assignment operator is the matching setter and returns *this.
ZYTVariant& ZYTVariant::operator=(bool b) {
    SetBool(b);
    return *this;
}
ZYTVariant& ZYTVariant::operator=(char c) {
    SetChar(c);
    return *this;
}
ZYTVariant& ZYTVariant::operator=(unsigned char c) {
    SetUChar(c);
    return *this;
}
ZYTVariant& ZYTVariant::operator=(short n) {
    SetShort(n);
    return *this;
}
ZYTVariant& ZYTVariant::operator=(unsigned short n) {
    SetUShort(n);
    return *this;
}
ZYTVariant& ZYTVariant::operator=(int n) {
    SetInt(n);
    return *this;
}
ZYTVariant& ZYTVariant::operator=(unsigned int n) {
    SetUInt(n);
    return *this;
}
ZYTVariant& ZYTVariant::operator=(long n) {
    SetLong(n);
    return *this;
}
ZYTVariant& ZYTVariant::operator=(unsigned long n) {
    SetULong(n);
    return *this;
}
ZYTVariant& ZYTVariant::operator=(long long n) {
    SetInt64(n);
    return *this;
}
ZYTVariant& ZYTVariant::operator=(unsigned long long n) {
    SetUInt64(n);
    return *this;
}
ZYTVariant& ZYTVariant::operator=(float f) {
    SetFloat(f);
    return *this;
}
ZYTVariant& ZYTVariant::operator=(double d) {
    SetDouble(d);
    return *this;
}
ZYTVariant& ZYTVariant::operator=(long double d) {
    SetLongDouble(d);
    return *this;
}
ZYTVariant& ZYTVariant::operator=(const ZYTTime& time) {
    SetTime(time);
    return *this;
}
ZYTVariant& ZYTVariant::operator=(const ZYTDate& date) {
    SetDate(date);
    return *this;
}
ZYTVariant& ZYTVariant::operator=(const ZYTDateTime& dateTime) {
    SetDateTime(dateTime);
    return *this;
}
ZYTVariant& ZYTVariant::operator=(const ZYTString& str) {
    SetString(str);
    return *this;
}
ZYTVariant& ZYTVariant::operator=(const char* psz) {
    SetString(psz);
    return *this;
}
ZYTVariant& ZYTVariant::operator=(const ZYTWString& wstr) {
    SetWString(wstr);
    return *this;
}
ZYTVariant& ZYTVariant::operator=(const wchar_t* pwsz) {
    SetWString(pwsz);
    return *this;
}
ZYTVariant& ZYTVariant::operator=(const ZYTVarArray& array) {
    SetVarArray(array);
    return *this;
}

// --- storage --------------------------------------------------------------------

void ZYTVariant::Release() noexcept {
    // Only the object kinds own heap storage; numbers, bool, empty and null keep their value in
    // the bytes themselves.
    switch (m_dwType) {
        case TYPE_TIME:
            delete m_Value.pTime;
            break;
        case TYPE_DATE:
            delete m_Value.pDate;
            break;
        case TYPE_DATETIME:
            delete m_Value.pDateTime;
            break;
        case TYPE_STRING:
            delete m_Value.pStr;
            break;
        case TYPE_WSTRING:
            delete m_Value.pWStr;
            break;
        case TYPE_VARARRAY:
            delete m_Value.pArray;
            break;
        case TYPE_BINARY:
            delete m_Value.pBuffer;
            break;
        default:
            break;
    }
    // Type and size are left for the caller to set, and every caller in this file sets them right
    // after.
    std::memset(&m_Value, 0, sizeof m_Value);
}

// The new object is always made before the old one is deleted, so that a
// failed copy leaves the previous value in place.
void ZYTVariant::Install(std::uint32_t dwType, std::uint32_t dwSize, const Value& value) noexcept {
    // value must not point into this variant's own object, which Release frees; callers pass
    // either a fresh copy or another variant's bytes.
    Release();
    m_Value = value;
    m_dwType = dwType;
    m_dwSize = dwSize;
}

// --- setters --------------------------------------------------------------------

void ZYTVariant::SetBool(bool b) noexcept {
    // Release first frees any object the variant held; the size field records the stored type's
    // byte count, which GetBinaryData copies.
    Release();
    m_Value.b = b;
    m_dwType = TYPE_BOOL;
    m_dwSize = sizeof b;
}

void ZYTVariant::SetChar(char c) noexcept {
    Release();
    m_Value.c = c;
    m_dwType = TYPE_CHAR;
    m_dwSize = sizeof c;
}

void ZYTVariant::SetUChar(unsigned char c) noexcept {
    Release();
    m_Value.uc = c;
    m_dwType = TYPE_UCHAR;
    m_dwSize = sizeof c;
}

void ZYTVariant::SetShort(short n) noexcept {
    Release();
    m_Value.s = n;
    m_dwType = TYPE_SHORT;
    m_dwSize = sizeof n;
}

void ZYTVariant::SetUShort(unsigned short n) noexcept {
    Release();
    m_Value.us = n;
    m_dwType = TYPE_USHORT;
    m_dwSize = sizeof n;
}

void ZYTVariant::SetInt(int n) noexcept {
    Release();
    m_Value.n = n;
    m_dwType = TYPE_INT;
    m_dwSize = sizeof n;
}

void ZYTVariant::SetUInt(unsigned int n) noexcept {
    Release();
    m_Value.un = n;
    m_dwType = TYPE_UINT;
    m_dwSize = sizeof n;
}

void ZYTVariant::SetLong(long n) noexcept {
    Release();
    m_Value.l = n;
    m_dwType = TYPE_LONG;
    // The size of long follows the platform, so the raw bytes of a long variant may be 4 or 8.
    m_dwSize = sizeof n;
}

void ZYTVariant::SetULong(unsigned long n) noexcept {
    Release();
    m_Value.ul = n;
    m_dwType = TYPE_ULONG;
    m_dwSize = sizeof n;
}

void ZYTVariant::SetInt64(long long n) noexcept {
    Release();
    m_Value.ll = n;
    m_dwType = TYPE_INT64;
    m_dwSize = sizeof n;
}

void ZYTVariant::SetUInt64(unsigned long long n) noexcept {
    Release();
    m_Value.ull = n;
    m_dwType = TYPE_UINT64;
    m_dwSize = sizeof n;
}

void ZYTVariant::SetFloat(float f) noexcept {
    Release();
    m_Value.f = f;
    m_dwType = TYPE_FLOAT;
    m_dwSize = sizeof f;
}

void ZYTVariant::SetDouble(double d) noexcept {
    Release();
    m_Value.d = d;
    m_dwType = TYPE_DOUBLE;
    m_dwSize = sizeof d;
}

void ZYTVariant::SetLongDouble(long double d) noexcept {
    Release();
    m_Value.ld = d;
    // Clears the bytes past the value, which on the x87 format means every byte from the 11th on.
    // Two equal long doubles then give equal GetBinaryData output, since all sizeof(long double)
    // bytes are copied.
    std::memset(reinterpret_cast<unsigned char*>(&m_Value) + kLongDoubleBytes, 0,
                sizeof m_Value - kLongDoubleBytes);
    m_dwType = TYPE_LONGDOUBLE;
    m_dwSize = sizeof d;
}

void ZYTVariant::SetTime(const ZYTTime& time) {
    Value value;
    // Object kinds keep 0 in the size field; only strings, wide strings and binary values record a
    // byte count.
    value.pTime = NewCopy(*this, time);
    Install(TYPE_TIME, 0, value);
}

void ZYTVariant::SetDate(const ZYTDate& date) {
    Value value;
    value.pDate = NewCopy(*this, date);
    Install(TYPE_DATE, 0, value);
}

void ZYTVariant::SetDateTime(const ZYTDateTime& dateTime) {
    Value value;
    value.pDateTime = NewCopy(*this, dateTime);
    Install(TYPE_DATETIME, 0, value);
}

// The size counts the terminator, so "abc" gives 4.
void ZYTVariant::SetString(const ZYTString& str) {
    Value value;
    value.pStr = NewCopy(*this, str);
    // Length() is at most ZYTString::MAX_CAPACITY, so length + 1 fits.
    Install(TYPE_STRING, value.pStr->Length() + 1, value);
}

void ZYTVariant::SetString(const char* psz) {
    SetString(ZYTString(psz));
}

void ZYTVariant::SetWString(const ZYTWString& wstr) {
    // The assertion proves that the byte count below cannot overflow the 32-bit size field, even
    // for the longest wide string.
    static_assert(
        (static_cast<std::uint64_t>(ZYTWString::MAX_CAPACITY) + 1) * sizeof(wchar_t) <= UINT32_MAX,
        "the size of the longest wide string fits the size field");
    Value value;
    value.pWStr = NewCopy(*this, wstr);
    // The size is in bytes and includes the terminator: "ab" gives 12 where wchar_t is 4 bytes and
    // 6 where it is 2.
    Install(TYPE_WSTRING, static_cast<std::uint32_t>((value.pWStr->Length() + 1) * sizeof(wchar_t)),
            value);
}

void ZYTVariant::SetWString(const wchar_t* pwsz) {
    SetWString(ZYTWString(pwsz));
}

void ZYTVariant::SetVarArray(const ZYTVarArray& array) {
    Value value;
    value.pArray = NewCopy(*this, array);
    Install(TYPE_VARARRAY, 0, value);
}

void ZYTVariant::SetBinaryData(const ZYTBuffer& buffer) {
    Value value;
    value.pBuffer = NewCopy(*this, buffer);
    // The size is the buffer's own GetSize.
    Install(TYPE_BINARY, value.pBuffer->GetSize(), value);
}

void ZYTVariant::SetVariant(const ZYTVariant& var) {
    // For numbers, Install would clear m_Value before reading it back from the same bytes, so
    // copying a variant onto itself returns at once.
    if (&var == this) {
        return;
    }
    // Object kinds go through their setters, which allocate the deep copy before the old value is
    // released.
    switch (var.m_dwType) {
        case TYPE_TIME:
            SetTime(*var.m_Value.pTime);
            break;
        case TYPE_DATE:
            SetDate(*var.m_Value.pDate);
            break;
        case TYPE_DATETIME:
            SetDateTime(*var.m_Value.pDateTime);
            break;
        case TYPE_STRING:
            SetString(*var.m_Value.pStr);
            break;
        case TYPE_WSTRING:
            SetWString(*var.m_Value.pWStr);
            break;
        case TYPE_VARARRAY:
            SetVarArray(*var.m_Value.pArray);
            break;
        case TYPE_BINARY:
            SetBinaryData(*var.m_Value.pBuffer);
            break;
        default:
            // Empty, null, numbers and bool: the value is the 16 bytes.
            Install(var.m_dwType, var.m_dwSize, var.m_Value);
            break;
    }
}

void ZYTVariant::SetNull() noexcept {
    // Release has already zeroed the value bytes; a null carries no size.
    Release();
    m_dwType = TYPE_NULL;
    m_dwSize = 0;
}

void ZYTVariant::Clear() noexcept {
    // Returns the variant to the state of a default-constructed one.
    Release();
    m_dwType = TYPE_EMPTY;
    m_dwSize = 0;
}

// --- numeric getters ----------------------------------------------------------------

// Integer sources convert by the language's integer conversions, which keep
// the low-order bits for a narrower target and extend by the source's
// signedness for a wider one.
template <class T>
T ZYTVariant::GetNumber() const noexcept {
    // For example, int 300 read as unsigned char gives 44, int -1 read as unsigned int gives
    // 4294967295, and unsigned char 200 read as int gives 200.
    switch (m_dwType) {
        case TYPE_UINT:
            return static_cast<T>(m_Value.un);
        case TYPE_INT:
            return static_cast<T>(m_Value.n);
        case TYPE_UINT64:
            return static_cast<T>(m_Value.ull);
        case TYPE_INT64:
            return static_cast<T>(m_Value.ll);
        case TYPE_ULONG:
            return static_cast<T>(m_Value.ul);
        case TYPE_LONG:
            return static_cast<T>(m_Value.l);
        case TYPE_USHORT:
            return static_cast<T>(m_Value.us);
        case TYPE_SHORT:
            return static_cast<T>(m_Value.s);
        case TYPE_CHAR:
            // A char reads as a signed number on every platform.
            return static_cast<T>(static_cast<signed char>(m_Value.c));
        case TYPE_UCHAR:
            return static_cast<T>(m_Value.uc);
        // Floating sources truncate toward zero for integer targets: 3.9 gives 3 and -3.9 gives
        // -3.
        case TYPE_DOUBLE:
            return FromFloating<T>(m_Value.d);
        case TYPE_LONGDOUBLE:
            return FromFloating<T>(m_Value.ld);
        case TYPE_FLOAT:
            return FromFloating<T>(m_Value.f);
        case TYPE_BOOL:
            return static_cast<T>(m_Value.b ? 1 : 0);
        // Text is parsed again on each read; nothing is cached.
        case TYPE_STRING:
            return FromText<T>(*m_Value.pStr);
        case TYPE_WSTRING:
            return FromText<T>(*m_Value.pWStr);
        // Empty, null, time, date, date-time, array and binary values read as 0.
        default:
            return static_cast<T>(0);
    }
}

bool ZYTVariant::GetBool() const noexcept {
    switch (m_dwType) {
        case TYPE_UINT:
            return m_Value.un != 0;
        case TYPE_INT:
            return m_Value.n != 0;
        case TYPE_UINT64:
            return m_Value.ull != 0;
        case TYPE_INT64:
            return m_Value.ll != 0;
        case TYPE_ULONG:
            return m_Value.ul != 0;
        case TYPE_LONG:
            return m_Value.l != 0;
        case TYPE_USHORT:
            return m_Value.us != 0;
        case TYPE_SHORT:
            return m_Value.s != 0;
        case TYPE_CHAR:
            return m_Value.c != 0;
        case TYPE_UCHAR:
            return m_Value.uc != 0;
        // Not-a-number is unequal to 0, so it reads as true.
        case TYPE_DOUBLE:
            return m_Value.d != 0;
        case TYPE_LONGDOUBLE:
            return m_Value.ld != 0;
        case TYPE_FLOAT:
            return m_Value.f != 0;
        case TYPE_BOOL:
            return m_Value.b;
        case TYPE_STRING:
            // Any non-empty text is true, even "0" or "false".
            return !m_Value.pStr->IsEmpty();
        case TYPE_WSTRING:
            return !m_Value.pWStr->IsEmpty();
        // Empty, null, time, date, date-time, array and binary values read as false.
        default:
            return false;
    }
}

// The narrower getters all go through GetNumber, so they share its conversions.
char ZYTVariant::GetChar() const noexcept {
    return GetNumber<char>();
}
unsigned char ZYTVariant::GetUChar() const noexcept {
    return GetNumber<unsigned char>();
}
short ZYTVariant::GetShort() const noexcept {
    return GetNumber<short>();
}
unsigned short ZYTVariant::GetUShort() const noexcept {
    return GetNumber<unsigned short>();
}
int ZYTVariant::GetInt() const noexcept {
    return GetNumber<int>();
}
unsigned int ZYTVariant::GetUInt() const noexcept {
    return GetNumber<unsigned int>();
}
long ZYTVariant::GetLong() const noexcept {
    return GetNumber<long>();
}
unsigned long ZYTVariant::GetULong() const noexcept {
    return GetNumber<unsigned long>();
}
long long ZYTVariant::GetInt64() const noexcept {
    return GetNumber<long long>();
}
unsigned long long ZYTVariant::GetUInt64() const noexcept {
    return GetNumber<unsigned long long>();
}
float ZYTVariant::GetFloat() const noexcept {
    return GetNumber<float>();
}
double ZYTVariant::GetDouble() const noexcept {
    return GetNumber<double>();
}
long double ZYTVariant::GetLongDouble() const noexcept {
    return GetNumber<long double>();
}

// --- object getters -------------------------------------------------------------

ZYTTime ZYTVariant::GetTime() const {
    // A date-time yields its time part; any other kind gives a default ZYTTime.
    if (m_dwType == TYPE_TIME) {
        return *m_Value.pTime;
    }
    if (m_dwType == TYPE_DATETIME) {
        return m_Value.pDateTime->GetTime();
    }
    return ZYTTime();
}

ZYTDate ZYTVariant::GetDate() const {
    // In the same way, a date-time yields its date part.
    if (m_dwType == TYPE_DATE) {
        return *m_Value.pDate;
    }
    if (m_dwType == TYPE_DATETIME) {
        return m_Value.pDateTime->GetDate();
    }
    return ZYTDate();
}

ZYTDateTime ZYTVariant::GetDateTime() const {
    if (m_dwType == TYPE_DATETIME) {
        return *m_Value.pDateTime;
    }
    // A date becomes a date-time with a default time; other kinds give a default ZYTDateTime.
    if (m_dwType == TYPE_DATE) {
        return ZYTDateTime(*m_Value.pDate, ZYTTime(), -1);
    }
    return ZYTDateTime();
}

ZYTVarArray ZYTVariant::GetVarArray() const {
    // Returns a copy, so changes to it do not reach the variant; other kinds give an empty array.
    if (m_dwType == TYPE_VARARRAY) {
        return *m_Value.pArray;
    }
    return ZYTVarArray();
}

// The conversion operators are the matching getters.
ZYTVariant::operator ZYTTime() const {
    return GetTime();
}
ZYTVariant::operator ZYTDate() const {
    return GetDate();
}
ZYTVariant::operator ZYTDateTime() const {
    return GetDateTime();
}
ZYTVariant::operator ZYTVarArray() const {
    return GetVarArray();
}

// --- text -----------------------------------------------------------------------

// S is ZYTString or ZYTWString: both build the same number texts from the
// same operand types, so one switch serves the two getters.
template <class S>
S ZYTVariant::GetText() const {
    // kWide picks the wide form for times and dates, which offer separate string and wide-string
    // getters.
    constexpr bool kWide = std::is_same<S, ZYTWString>::value;
    switch (m_dwType) {
        case TYPE_UINT:
            return S(m_Value.un);
        case TYPE_INT:
            return S(m_Value.n);
        case TYPE_UINT64:
            return S(m_Value.ull);
        case TYPE_INT64:
            return S(m_Value.ll);
        case TYPE_ULONG:
            return S(m_Value.ul);
        case TYPE_LONG:
            return S(m_Value.l);
        case TYPE_USHORT:
            // Short and char kinds are widened to int or unsigned int before formatting, so
            // unsigned short 65535 prints as "65535".
            return S(static_cast<unsigned int>(m_Value.us));
        case TYPE_SHORT:
            return S(static_cast<int>(m_Value.s));
        case TYPE_CHAR:
            // The number, not the character: 'A' is "65".
            return S(static_cast<int>(static_cast<signed char>(m_Value.c)));
        case TYPE_UCHAR:
            return S(static_cast<unsigned int>(m_Value.uc));
        case TYPE_DOUBLE:
            return S(m_Value.d);
        case TYPE_LONGDOUBLE:
            return S(m_Value.ld);
        case TYPE_FLOAT:
            return S(m_Value.f);
        // The tests show true printed as "true".
        case TYPE_BOOL:
            return S(m_Value.b);
        case TYPE_TIME:
            if constexpr (kWide) {
                return m_Value.pTime->GetWString();
            } else {
                return m_Value.pTime->GetString();
            }
        case TYPE_DATE:
            if constexpr (kWide) {
                return m_Value.pDate->GetWString();
            } else {
                return m_Value.pDate->GetString();
            }
        case TYPE_DATETIME:
            if constexpr (kWide) {
                return m_Value.pDateTime->GetWString();
            } else {
                return m_Value.pDateTime->GetString();
            }
        // A string read as wide text, or the reverse, is converted by S's constructor.
        case TYPE_STRING:
            return S(*m_Value.pStr);
        case TYPE_WSTRING:
            return S(*m_Value.pWStr);
        // Empty, null, array and binary values give empty text.
        default:
            return S();
    }
}

ZYTString ZYTVariant::GetString() const {
    return GetText<ZYTString>();
}

ZYTWString ZYTVariant::GetWString() const {
    return GetText<ZYTWString>();
}

// --- raw bytes ------------------------------------------------------------------

void ZYTVariant::GetBinaryData(ZYTBuffer& out) const {
    // For these kinds, out is left as it was passed in.
    switch (m_dwType) {
        case TYPE_EMPTY:
        case TYPE_NULL:
        case TYPE_TIME:
        case TYPE_DATE:
        case TYPE_DATETIME:
        case TYPE_VARARRAY:
            break;
        case TYPE_STRING:
            out.Copy(*m_Value.pStr);
            break;
        case TYPE_WSTRING:
            out.Copy(*m_Value.pWStr);
            break;
        case TYPE_BINARY:
            out.Copy(*m_Value.pBuffer);
            break;
        default:
            // A number or bool: its size-field bytes, as they are in memory.
            out.Copy(reinterpret_cast<const unsigned char*>(&m_Value), m_dwSize);
            break;
    }
}

// --- comparison -----------------------------------------------------------------

bool ZYTVariant::operator==(const ZYTVariant& var) const {
    // Types must match before values are compared, so int 1 and long 1 are unequal.
    if (m_dwType != var.m_dwType) {
        return false;
    }
    const Value& a = m_Value;
    const Value& b = var.m_Value;
    switch (m_dwType) {
        case TYPE_EMPTY:
            return true;
        case TYPE_UINT:
            return a.un == b.un;
        case TYPE_INT:
            return a.n == b.n;
        case TYPE_UINT64:
            return a.ull == b.ull;
        case TYPE_INT64:
            return a.ll == b.ll;
        case TYPE_ULONG:
            return a.ul == b.ul;
        case TYPE_LONG:
            return a.l == b.l;
        case TYPE_USHORT:
            return a.us == b.us;
        case TYPE_SHORT:
            return a.s == b.s;
        case TYPE_CHAR:
            return a.c == b.c;
        case TYPE_UCHAR:
            return a.uc == b.uc;
        case TYPE_DOUBLE:
            // Floating kinds compare by value: not-a-number is unequal to itself, and 0.0 equals
            // -0.0.
            return a.d == b.d;
        case TYPE_LONGDOUBLE:
            return a.ld == b.ld;
        case TYPE_FLOAT:
            return a.f == b.f;
        case TYPE_BOOL:
            return a.b == b.b;
        case TYPE_TIME:
            // Object kinds compare the objects pointed to, not the pointers.
            return *a.pTime == *b.pTime;
        case TYPE_DATE:
            return *a.pDate == *b.pDate;
        case TYPE_DATETIME:
            return *a.pDateTime == *b.pDateTime;
        case TYPE_STRING:
            return *a.pStr == *b.pStr;
        case TYPE_WSTRING:
            return *a.pWStr == *b.pWStr;
        default:
            // Null, array and binary values equal nothing, themselves included.
            return false;
    }
}
