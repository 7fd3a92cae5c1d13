// ZYTVarArray: forwards to its array of variants, whose exception flag is
// never cleared, so every failure of a variant array throws.
#include "ZYTVarArray.h"

#include <utility>

ZYTVarArray::ZYTVarArray() noexcept = default;

// Each of the n elements starts empty.
ZYTVarArray::ZYTVarArray(std::uint32_t n) {
    m_Array.SetSize(n);
}

ZYTVarArray::ZYTVarArray(const ZYTVarArray& src) : ZYTObject(src), m_Array(src.m_Array) {}

// The ZYTObject part is copied from src; the block itself is taken, and src is left with no
// elements.
ZYTVarArray::ZYTVarArray(ZYTVarArray&& src) noexcept
    : ZYTObject(src), m_Array(std::move(src.m_Array)) {}

ZYTVarArray::~ZYTVarArray() = default;

// --- copying -----------------------------------------------------------------

ZYTVarArray& ZYTVarArray::operator=(const ZYTVarArray& src) {
    m_Array.Copy(src.m_Array);
    return *this;
}

ZYTVarArray& ZYTVarArray::operator=(ZYTVarArray&& src) noexcept {
    // Takes src's block and leaves src empty; attaching an array to itself keeps its elements.
    m_Array.Attach(src.m_Array);
    return *this;
}

bool ZYTVarArray::Copy(const ZYTVarArray& src) {
    return m_Array.Copy(src.m_Array);
}

bool ZYTVarArray::Copy(const ZYTVariant* p, std::uint32_t n) {
    return m_Array.Copy(p, n);
}

// --- appending ---------------------------------------------------------------

bool ZYTVarArray::Add(const ZYTVariant* p, std::uint32_t n) {
    return m_Array.Add(p, n);
}

bool ZYTVarArray::Add(const ZYTVarArray& src) {
    return m_Array.Add(src.m_Array);
}

ZYTVarArray& ZYTVarArray::operator+=(const ZYTVarArray& src) {
    m_Array.Add(src.m_Array);
    return *this;
}

// --- size and storage --------------------------------------------------------

bool ZYTVarArray::SetSize(std::uint32_t n) {
    return m_Array.SetSize(n);
}
bool ZYTVarArray::Resize(std::uint32_t n) {
    return m_Array.Resize(n);
}
bool ZYTVarArray::Grow(std::uint32_t n) {
    return m_Array.Grow(n);
}
bool ZYTVarArray::Shrink(std::uint32_t n) {
    return m_Array.Shrink(n);
}
void ZYTVarArray::Empty() noexcept {
    // Frees the block; afterwards GetPtr is null and the size is 0.
    m_Array.Free();
}

bool ZYTVarArray::Set(std::uint32_t i, const ZYTVariant& value) {
    return m_Array.Set(i, value);
}

// --- ownership transfer ------------------------------------------------------

void ZYTVarArray::Attach(ZYTVariant* pBlock, std::uint32_t n) noexcept {
    // The array owns pBlock from here on and destroys its old elements.
    m_Array.Attach(pBlock, n);
}

void ZYTVarArray::Attach(ZYTVarArray& other) noexcept {
    m_Array.Attach(other.m_Array);
}

ZYTVariant* ZYTVarArray::Detach() noexcept {
    // The caller owns the returned block; the array is left empty with a null pointer.
    return m_Array.Detach();
}

bool ZYTVarArray::operator==(const ZYTVarArray& other) const {
    // Sizes are compared first, then element by element. A null, array or binary element equals
    // nothing, so an array holding one is unequal even to itself.
    if (GetSize() != other.GetSize()) {
        return false;
    }
    for (std::uint32_t i = 0; i < GetSize(); ++i) {
        if (m_Array[i] != other.m_Array[i]) {
            return false;
        }
    }
    return true;
}
