// Element types for the container tests: they count their live instances, so
// a test can see that a container destroys exactly what it owns, and they fail
// on demand, so a test can see what a container does when copying throws.
#ifndef ZYT_TEST_OBJECTS_H
#define ZYT_TEST_OBJECTS_H

#include <cstdint>

// Thrown by a Counted copy when its copy budget is used up.
struct CopyFailure {};

class Counted {
public:
    // Live instances of Counted and MovableCounted.
    inline static int s_nLive = 0;
    // Copies (constructions and assignments) still allowed; -1 for no limit.
    inline static int s_nCopiesLeft = -1;

    Counted(int n = 0) : m_nValue(n) { ++s_nLive; }
    Counted(const Counted& other) : m_nValue(other.m_nValue) {
        SpendCopy();
        ++s_nLive;
    }
    Counted& operator=(const Counted& other) {
        SpendCopy();
        m_nValue = other.m_nValue;
        return *this;
    }
    virtual ~Counted() { --s_nLive; }

    bool operator==(const Counted& other) const { return m_nValue == other.m_nValue; }
    int Value() const { return m_nValue; }

    // Allows n more copies, then every copy throws CopyFailure.
    static void FailAfter(int n) { s_nCopiesLeft = n; }
    static void NeverFail() { s_nCopiesLeft = -1; }

protected:
    static void SpendCopy() {
        if (s_nCopiesLeft == 0) {
            throw CopyFailure();
        }
        if (s_nCopiesLeft > 0) {
            --s_nCopiesLeft;
        }
    }

    int m_nValue;
};

// A Counted that can also be moved without throwing.
class MovableCounted : public Counted {
public:
    MovableCounted(int n = 0) : Counted(n) {}
    MovableCounted(const MovableCounted& other) = default;
    MovableCounted& operator=(const MovableCounted& other) = default;
    MovableCounted& operator=(MovableCounted&& other) noexcept {
        m_nValue = other.m_nValue;
        other.m_nValue = -1;
        return *this;
    }
};

// Resets the counters around one test.
struct CountedScope {
    CountedScope() {
        Counted::s_nLive = 0;
        Counted::NeverFail();
    }
    ~CountedScope() { Counted::NeverFail(); }
};

// Too large for any allocator: asking for many of these fails at once.
struct Huge {
    unsigned char m_bytes[1u << 20];
};

#endif  // ZYT_TEST_OBJECTS_H
