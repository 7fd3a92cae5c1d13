// ZYTPageHash.h - the checksum the test pages show for the bytes they
// received, so a test can compare it with what it sent.
#ifndef ZYT_PAGE_HASH_H
#define ZYT_PAGE_HASH_H

#include <cstdio>
#include <string>

// The 64-bit FNV-1a hash of bytes in 16 lower-case hex digits.
inline std::string Fnv1a(const std::string& bytes) {
    unsigned long long hash = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        hash = (hash ^ c) * 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", hash);
    return text;
}

#endif  // ZYT_PAGE_HASH_H
