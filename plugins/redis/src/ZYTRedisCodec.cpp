/*
 * Serialises ZYTVariant values and ZYTSession contents into byte strings and back. Writer appends
 * little-endian fields to a growing std::string. Reader walks a borrowed string with a cursor and
 * a sticky failure flag: once a read runs past the end, every later read yields zero and Ok()
 * stays false. The four public functions add a leading version byte. The decoders build into a
 * temporary and hand it to the caller only after the whole input has been consumed without error.
 */
#include "ZYTRedisCodec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Limits array nesting only while decoding, so deeply nested input cannot recurse without bound;
// Writer does not check depth.
constexpr unsigned kMaxDepth = 64;

class Writer {
public:
    void Byte(std::uint8_t b) { m_str.push_back(static_cast<char>(b)); }
    // Writes the low nBytes bytes, least significant first, and drops any higher bytes. For
    // example, 0x0102 with nBytes 2 gives 02 01.
    void Unsigned(std::uint64_t value, unsigned nBytes) {
        for (unsigned i = 0; i < nBytes; ++i) {
            Byte(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
    void U32(std::uint32_t value) { Unsigned(value, 4); }
    void Bytes(const void* p, std::uint32_t n) {
        U32(n);
        m_str.append(static_cast<const char*>(p), n);
    }

    void Variant(const ZYTVariant& var) {
        const std::uint32_t dwType = var.GetType();
        // The type code is stored as one byte.
        Byte(static_cast<std::uint8_t>(dwType));
        switch (dwType) {
            case ZYTVariant::TYPE_EMPTY:
            case ZYTVariant::TYPE_NULL:
                break;
            case ZYTVariant::TYPE_UINT:
            case ZYTVariant::TYPE_INT:
                // Signed and unsigned ints share the same 32 bits; the reader restores the sign by
                // its cast. For example, -1 is stored as FF FF FF FF.
                Unsigned(var.GetUInt(), 4);
                break;
            case ZYTVariant::TYPE_UINT64:
            case ZYTVariant::TYPE_INT64:
            case ZYTVariant::TYPE_ULONG:
            case ZYTVariant::TYPE_LONG:
                // All four types take 8 bytes, whatever the width of long on the platform.
                Unsigned(var.GetUInt64(), 8);
                break;
            case ZYTVariant::TYPE_USHORT:
            case ZYTVariant::TYPE_SHORT:
                Unsigned(var.GetUShort(), 2);
                break;
            case ZYTVariant::TYPE_CHAR:
            case ZYTVariant::TYPE_UCHAR:
                Unsigned(var.GetUChar(), 1);
                break;
            case ZYTVariant::TYPE_BOOL:
                Byte(var.GetBool() ? 1 : 0);
                break;
            case ZYTVariant::TYPE_FLOAT: {
                float f = var.GetFloat();
                std::uint32_t bits;
                std::memcpy(&bits, &f, sizeof bits);
                Unsigned(bits, 4);
                break;
            }
            case ZYTVariant::TYPE_DOUBLE: {
                double d = var.GetDouble();
                std::uint64_t bits;
                std::memcpy(&bits, &d, sizeof bits);
                Unsigned(bits, 8);
                break;
            }
            case ZYTVariant::TYPE_LONGDOUBLE: {
                char sz[64];
                // n is the length snprintf reports for the hexadecimal text of the value.
                int n = std::snprintf(sz, sizeof sz, "%La", var.GetLongDouble());
                Bytes(sz, static_cast<std::uint32_t>(n));
                break;
            }
            case ZYTVariant::TYPE_TIME:
                Time(var.GetTime());
                break;
            case ZYTVariant::TYPE_DATE:
                Date(var.GetDate());
                break;
            case ZYTVariant::TYPE_DATETIME: {
                ZYTDateTime dateTime = var.GetDateTime();
                Date(dateTime.GetDate());
                Time(dateTime.GetTime());
                // Stored as a signed byte so a negative flag survives: -1 becomes 0xFF and reads
                // back as -1 through the int8 cast.
                Byte(static_cast<std::uint8_t>(static_cast<std::int8_t>(dateTime.GetDST())));
                break;
            }
            case ZYTVariant::TYPE_STRING: {
                ZYTString str = var.GetString();
                Bytes(str.GetPtr(), str.Length());
                break;
            }
            case ZYTVariant::TYPE_WSTRING: {
                ZYTWString wstr = var.GetWString();
                // Each character is widened to 32 bits, so the encoding is the same whether
                // wchar_t is 2 or 4 bytes.
                U32(wstr.Length());
                for (std::uint32_t i = 0; i < wstr.Length(); ++i) {
                    U32(static_cast<std::uint32_t>(wstr.GetPtr()[i]));
                }
                break;
            }
            case ZYTVariant::TYPE_VARARRAY: {
                ZYTVarArray array = var.GetVarArray();
                U32(array.GetSize());
                for (std::uint32_t i = 0; i < array.GetSize(); ++i) {
                    Variant(array[i]);
                }
                break;
            }
            case ZYTVariant::TYPE_BINARY: {
                ZYTBuffer buffer;
                var.GetBinaryData(buffer);
                Bytes(buffer.GetPtr(), buffer.GetSize());
                break;
            }
        }
    }

    // Returned by reference so the encoders can move the buffer out instead of copying it.
    std::string& Text() { return m_str; }

private:
    void Time(const ZYTTime& time) {
        Byte(static_cast<std::uint8_t>(time.GetHour()));
        Byte(static_cast<std::uint8_t>(time.GetMinute()));
        Byte(static_cast<std::uint8_t>(time.GetSecond()));
    }
    void Date(const ZYTDate& date) {
        // Casting the year to u32 keeps the bits of a negative year; Date in Reader casts them
        // back to int32.
        Unsigned(static_cast<std::uint32_t>(date.GetYear()), 4);
        Byte(static_cast<std::uint8_t>(date.GetMonth()));
        Byte(static_cast<std::uint8_t>(date.GetDay()));
    }

    std::string m_str;
};

class Reader {
public:
    // Only a reference is held, so the string must outlive the Reader.
    explicit Reader(const std::string& bytes) : m_str(bytes) {}

    bool Ok() const { return m_bOk; }
    bool AtEnd() const { return m_nPos == m_str.size(); }
    std::size_t Left() const { return m_str.size() - m_nPos; }

    // On short input, marks failure, moves the cursor to the end so later reads fail too, and
    // returns 0.
    std::uint64_t Unsigned(unsigned nBytes) {
        if (Left() < nBytes) {
            m_bOk = false;
            m_nPos = m_str.size();
            return 0;
        }
        std::uint64_t value = 0;
        for (unsigned i = 0; i < nBytes; ++i) {
            // Assembles the bytes least significant first, the inverse of Writer::Unsigned.
            value |= static_cast<std::uint64_t>(static_cast<unsigned char>(m_str[m_nPos++]))
                     << (8 * i);
        }
        return value;
    }
    std::uint8_t Byte() { return static_cast<std::uint8_t>(Unsigned(1)); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(Unsigned(4)); }
    // u32 length and that many bytes.
    std::string Bytes() {
        std::uint32_t n = U32();
        // The length is checked against the remaining bytes before substr, so a huge length prefix
        // fails instead of allocating.
        if (!m_bOk || Left() < n) {
            m_bOk = false;
            return std::string();
        }
        std::string bytes = m_str.substr(m_nPos, n);
        m_nPos += n;
        return bytes;
    }

    // Reads one variant into var; false for malformed bytes.
    bool Variant(ZYTVariant& var, unsigned nDepth) {
        // If no byte is left, Byte yields 0 and takes the empty case, but the final return of
        // m_bOk still reports failure.
        std::uint32_t dwType = Byte();
        switch (dwType) {
            case ZYTVariant::TYPE_EMPTY: var.Clear(); break;
            case ZYTVariant::TYPE_NULL: var.SetNull(); break;
            case ZYTVariant::TYPE_UINT: var.SetUInt(static_cast<unsigned int>(Unsigned(4))); break;
            // The cast restores negative values; for example, FF FF FF FF reads as -1.
            case ZYTVariant::TYPE_INT: var.SetInt(static_cast<int>(Unsigned(4))); break;
            case ZYTVariant::TYPE_UINT64: var.SetUInt64(Unsigned(8)); break;
            case ZYTVariant::TYPE_INT64: var.SetInt64(static_cast<long long>(Unsigned(8))); break;
            case ZYTVariant::TYPE_ULONG: var.SetULong(static_cast<unsigned long>(Unsigned(8))); break;
            case ZYTVariant::TYPE_LONG: var.SetLong(static_cast<long>(Unsigned(8))); break;
            case ZYTVariant::TYPE_USHORT:
                var.SetUShort(static_cast<unsigned short>(Unsigned(2)));
                break;
            case ZYTVariant::TYPE_SHORT: var.SetShort(static_cast<short>(Unsigned(2))); break;
            case ZYTVariant::TYPE_CHAR: var.SetChar(static_cast<char>(Unsigned(1))); break;
            case ZYTVariant::TYPE_UCHAR:
                var.SetUChar(static_cast<unsigned char>(Unsigned(1)));
                break;
            case ZYTVariant::TYPE_BOOL: {
                std::uint8_t b = Byte();
                // Only 0 and 1 are accepted for a bool.
                if (b > 1) {
                    return false;
                }
                var.SetBool(b == 1);
                break;
            }
            case ZYTVariant::TYPE_FLOAT: {
                std::uint32_t bits = U32();
                float f;
                std::memcpy(&f, &bits, sizeof f);
                var.SetFloat(f);
                break;
            }
            case ZYTVariant::TYPE_DOUBLE: {
                std::uint64_t bits = Unsigned(8);
                double d;
                std::memcpy(&d, &bits, sizeof d);
                var.SetDouble(d);
                break;
            }
            case ZYTVariant::TYPE_LONGDOUBLE: {
                std::string text = Bytes();
                char* pEnd = nullptr;
                long double d = std::strtold(text.c_str(), &pEnd);
                // Rejects a short read, empty text, or text with characters left that strtold did
                // not consume.
                if (!m_bOk || text.empty() || pEnd != text.c_str() + text.size()) {
                    return false;
                }
                var.SetLongDouble(d);
                break;
            }
            case ZYTVariant::TYPE_TIME: {
                ZYTTime time;
                if (!Time(time)) {
                    return false;
                }
                var.SetTime(time);
                break;
            }
            case ZYTVariant::TYPE_DATE: {
                ZYTDate date;
                if (!Date(date)) {
                    return false;
                }
                var.SetDate(date);
                break;
            }
            case ZYTVariant::TYPE_DATETIME: {
                ZYTDate date;
                ZYTTime time;
                if (!Date(date) || !Time(time)) {
                    return false;
                }
                int nDst = static_cast<std::int8_t>(Byte());
                var.SetDateTime(ZYTDateTime(date, time, nDst));
                break;
            }
            case ZYTVariant::TYPE_STRING: {
                std::string bytes = Bytes();
                var.SetString(ZYTString(bytes));
                break;
            }
            case ZYTVariant::TYPE_WSTRING: {
                std::uint32_t n = U32();
                // Checking Left()/4 against n confirms that n four-byte characters fit, without
                // computing n*4, which could overflow 32 bits.
                if (!m_bOk || Left() / 4 < n) {
                    return false;
                }
                std::wstring wstr;
                wstr.reserve(n);
                for (std::uint32_t i = 0; i < n; ++i) {
                    wstr.push_back(static_cast<wchar_t>(U32()));
                }
                var.SetWString(ZYTWString(wstr));
                break;
            }
            case ZYTVariant::TYPE_VARARRAY: {
                std::uint32_t n = U32();
                // Every element takes at least its type byte.
                if (!m_bOk || nDepth >= kMaxDepth || Left() < n) {
                    return false;
                }
                ZYTVarArray array(n);
                for (std::uint32_t i = 0; i < n; ++i) {
                    // Stops at the first malformed element; var is set only after every element
                    // has been read.
                    if (!Variant(array[i], nDepth + 1)) {
                        return false;
                    }
                }
                var.SetVarArray(array);
                break;
            }
            case ZYTVariant::TYPE_BINARY: {
                std::string bytes = Bytes();
                if (!m_bOk) {
                    return false;
                }
                ZYTBuffer buffer(static_cast<std::uint32_t>(bytes.size()));
                // memcpy runs only when there are bytes to copy.
                if (!bytes.empty()) {
                    std::memcpy(buffer.GetPtr(), bytes.data(), bytes.size());
                }
                var.SetBinaryData(buffer);
                break;
            }
            default:
                return false;
        }
        // Cases that do no check of their own return the sticky flag, so a truncated fixed-size
        // field still fails.
        return m_bOk;
    }

private:
    bool Time(ZYTTime& time) {
        std::uint8_t h = Byte();
        std::uint8_t m = Byte();
        std::uint8_t s = Byte();
        if (!m_bOk || h > 23 || m > 59 || s > 59) {
            return false;
        }
        // The constructor takes second, minute, hour: the reverse of the stored order.
        time = ZYTTime(s, m, h, ZYTTime::HOUR_24);
        return true;
    }
    bool Date(ZYTDate& date) {
        std::int32_t year = static_cast<std::int32_t>(U32());
        std::uint8_t month = Byte();
        std::uint8_t day = Byte();
        if (!m_bOk) {
            return false;
        }
        // Month and day both 0 mark a null date, read back as a default ZYTDate; the year is
        // ignored in that case.
        if (month == 0 && day == 0) {
            date = ZYTDate();
            return true;
        }
        // Any other combination goes to the ZYTDate constructor; any exception it throws turns
        // into a false return.
        try {
            date = ZYTDate(day, month, year);
        } catch (...) {
            return false;
        }
        return true;
    }

    const std::string& m_str;
    std::size_t m_nPos = 0;
    bool m_bOk = true;
};

}  // namespace

namespace ZYTRedisCodec {

std::string EncodeValue(const ZYTVariant& value) {
    Writer writer;
    writer.Byte(VERSION);
    writer.Variant(value);
    return std::move(writer.Text());
}

bool DecodeValue(const std::string& bytes, ZYTVariant& value) {
    Reader reader(bytes);
    // Empty input reads as 0, which does not match VERSION, so it is rejected.
    if (reader.Byte() != VERSION) {
        return false;
    }
    ZYTVariant read;
    // AtEnd rejects a record with bytes left after the variant.
    if (!reader.Variant(read, 0) || !reader.AtEnd()) {
        return false;
    }
    // value changes only on success.
    value = std::move(read);
    return true;
}

std::string EncodeSession(const ZYTSession& session) {
    Writer writer;
    writer.Byte(VERSION);
    writer.U32(session.Timeout);
    writer.U32(session.GetTime());
    const ZYTMap<ZYTString, ZYTVariant>& values = session.GetValues();
    writer.U32(values.GetCount());
    for (std::uint32_t i = 0; i < values.GetCount(); ++i) {
        const ZYTString& strName = values.GetKey(i);
        writer.Bytes(strName.GetPtr(), strName.Length());
        writer.Variant(*values[i]);
    }
    return std::move(writer.Text());
}

bool DecodeSession(const std::string& bytes, const ZYTString& strSessionId, ZYTSession& session) {
    Reader reader(bytes);
    if (reader.Byte() != VERSION) {
        return false;
    }
    ZYTSession read(strSessionId);
    // Timeout and time are read without a check; a truncated record is caught by the loop
    // condition and the final check.
    read.Timeout = reader.U32();
    read.RefreshTime(reader.U32());
    std::uint32_t n = reader.U32();
    // The loop stops at the first failed read, so a large count with short input does not run n
    // times.
    for (std::uint32_t i = 0; reader.Ok() && i < n; ++i) {
        std::string name = reader.Bytes();
        ZYTVariant value;
        if (!reader.Ok() || !reader.Variant(value, 0)) {
            return false;
        }
        read.SetValue(ZYTString(name), value);
    }
    if (!reader.Ok() || !reader.AtEnd()) {
        return false;
    }
    // session is replaced only once the whole record has been read.
    session = read;
    return true;
}

}  // namespace ZYTRedisCodec
