// ZYTRedisCodec.h - how the Redis plug-ins store variants and sessions: a
// byte encoding that every variant type goes through unchanged.
//
// Format version 1. All integers are little-endian; "u32" is 4 bytes
// unsigned.
//
// A stored application value is the version byte 0x01 followed by one
// variant. A stored session is the version byte 0x01, u32 Timeout (minutes),
// u32 time of the last refresh (seconds since 1970), u32 number of values,
// then per value: u32 length and bytes of the name, the variant.
//
// A variant is its type code (one byte, the codes of ZYTVariant) followed by:
//   0 empty, 1 null            nothing
//   2 unsigned int, 3 int      4 bytes
//   4, 5, 6, 7 (64-bit ints)   8 bytes
//   8 unsigned short, 9 short  2 bytes
//   10 char, 11 unsigned char  1 byte
//   15 bool                    1 byte, 0 or 1
//   14 float, 12 double        the IEEE 754 bits, 4 or 8 bytes
//   13 long double             u32 length and the C "%La" text of the value
//                              (exact, and readable on any platform)
//   16 time                    hour, minute, second: one byte each
//   17 date                    year (4 bytes, signed), month, day (one byte
//                              each); month and day 0 for a null date
//   18 date-time               the date as for 17, the time as for 16, then
//                              the daylight-saving flag (one signed byte)
//   19 string, 22 binary       u32 length and the bytes
//   20 wide string             u32 count and each character as u32
//   21 array                   u32 count and each element as a variant
// Arrays may nest up to 64 deep.
//
// A reader refuses a record of any other version, a truncated record and
// bytes left over, so a format change is made by a new version number that
// readers of the old one turn down instead of misreading.
#ifndef ZYT_REDIS_CODEC_H
#define ZYT_REDIS_CODEC_H

#include <cstdint>
#include <string>

#include "ZYTSession.h"
#include "ZYTVariant.h"

namespace ZYTRedisCodec {

constexpr std::uint8_t VERSION = 1;

// The stored form of a value.
std::string EncodeValue(const ZYTVariant& value);
// Reads a stored value into value; false (value unchanged) for a record that
// is not version 1 or is malformed.
bool DecodeValue(const std::string& bytes, ZYTVariant& value);

// The stored form of a session's Timeout, time and values (the identifier is
// the key it is stored under).
std::string EncodeSession(const ZYTSession& session);
// Rebuilds the session with identifier strSessionId from its stored form
// into session; false (session unchanged) for a malformed record.
bool DecodeSession(const std::string& bytes, const ZYTString& strSessionId, ZYTSession& session);

}  // namespace ZYTRedisCodec

#endif  // ZYT_REDIS_CODEC_H
