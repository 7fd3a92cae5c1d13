// ZYTDefs.h - definitions shared by every ZYT library, the engine and every
// compiled page: the export marker and the fixed-size scalar vocabulary.
//
// Sizes, lengths, indexes, counts and positions are unsigned 32-bit values
// throughout the system; "not found" is ZYT_NPOS (4294967295).
#ifndef ZYT_DEFS_H
#define ZYT_DEFS_H

#include <cstdint>

// Marks a class or function as part of a library's public interface. The
// libraries are built with hidden visibility, so everything a page or another
// library calls (and every exception class, whose type identity must be one
// across modules) carries this marker.
#define ZYT_API __attribute__((visibility("default")))

// The index or position returned when nothing is found.
constexpr std::uint32_t ZYT_NPOS = 0xFFFFFFFFu;

#endif  // ZYT_DEFS_H
