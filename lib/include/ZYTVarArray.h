// ZYTVarArray.h - an exact-size array of variants.
//
// The operations of ZYTBuffer over ZYTVariant elements, with sizes counted in
// elements: the block holds exactly GetSize() variants (created with
// new ZYTVariant[n], every one empty), and every change of size builds a block
// of exactly the new size. Elements are copied with ZYTVariant::operator=, so
// copies are deep. A variant can hold an array, and an array can hold
// variants holding arrays.
//
//     ZYTVarArray row(3);            // three empty variants
//     row[0] = 17;
//     row.Set(1, "Smith");
//     ZYTVariant v = row;            // a variant holding a copy of the array
//     row += v.GetVarArray();        // six elements
//
// Every failure throws, whatever m_bThrowExceptions says: out of memory
// (ZYTSystemException code 1) when a block cannot be made, out of range
// (code 2) for an index not below the size or a Shrink by more than the size.
// A failed operation leaves the array unchanged, except SetSize, which
// destroys the old elements first: after it fails the array is empty.
//
// Not synchronised: one array must not be modified by two threads at once.
#ifndef ZYT_VAR_ARRAY_H
#define ZYT_VAR_ARRAY_H

#include <cstdint>

#include "ZYTArray.h"
#include "ZYTObject.h"
#include "ZYTVariant.h"

class ZYT_API ZYTVarArray : public ZYTObject {
public:
    // --- construction and copying ------------------------------------------
    // Empty: null block, size 0.
    ZYTVarArray() noexcept;
    // n empty variants.
    explicit ZYTVarArray(std::uint32_t n);
    // A deep copy.
    ZYTVarArray(const ZYTVarArray& src);
    // Takes the other array's block over; the other array is left empty.
    ZYTVarArray(ZYTVarArray&& src) noexcept;
    // Destroys every element and frees the block.
    ~ZYTVarArray() override;

    // Replace the elements with copies of the other array's; assigning or
    // copying an array into itself leaves it unchanged.
    ZYTVarArray& operator=(const ZYTVarArray& src);
    ZYTVarArray& operator=(ZYTVarArray&& src) noexcept;
    bool Copy(const ZYTVarArray& src);
    // Replaces the elements with copies of the n variants at p (which may
    // point into this array). Returns true.
    bool Copy(const ZYTVariant* p, std::uint32_t n);

    // --- appending: each returns true; the operator returns the array -------
    // Appends copies of the n variants at p (which may point into this array).
    bool Add(const ZYTVariant* p, std::uint32_t n);
    // Appending an array to itself doubles it.
    bool Add(const ZYTVarArray& src);
    ZYTVarArray& operator+=(const ZYTVarArray& src);

    // --- size and storage: each returns true ---------------------------------
    // Destroys every element and creates n empty ones, even when n equals the
    // size; n = 0 leaves the array empty.
    bool SetSize(std::uint32_t n);
    // Changes the size to n keeping the first min(size, n) elements; new
    // elements are empty; n = 0 frees the block. The block may move.
    bool Resize(std::uint32_t n);
    // Resize(size + n); a total above 4294967295 is out of memory.
    bool Grow(std::uint32_t n);
    // Resize(size - n); n greater than the size is out of range.
    bool Shrink(std::uint32_t n);
    // Destroys every element and frees the block; size 0.
    void Empty() noexcept;

    // --- access --------------------------------------------------------------
    // Assigns value to element i and returns true; i not below the size is
    // out of range.
    bool Set(std::uint32_t i, const ZYTVariant& value);
    // Element i; i not below the size is out of range.
    ZYTVariant& Get(std::uint32_t i) { return m_Array.Get(i); }
    const ZYTVariant& Get(std::uint32_t i) const { return m_Array.Get(i); }
    ZYTVariant& operator[](std::uint32_t i) { return m_Array.Get(i); }
    const ZYTVariant& operator[](std::uint32_t i) const { return m_Array.Get(i); }
    // The block: null when empty; valid until the size next changes.
    ZYTVariant* GetPtr() noexcept { return m_Array.GetPtr(); }
    const ZYTVariant* GetPtr() const noexcept { return m_Array.GetPtr(); }
    // The number of elements.
    std::uint32_t GetSize() const noexcept { return m_Array.GetCount(); }

    // --- ownership transfer --------------------------------------------------
    // Destroys the current elements, then takes over n variants in a block
    // made with new ZYTVariant[n], without copying.
    void Attach(ZYTVariant* pBlock, std::uint32_t n) noexcept;
    // Destroys the current elements and takes over the other array's block;
    // the other array is left empty. Attaching an array to itself changes
    // nothing.
    void Attach(ZYTVarArray& other) noexcept;
    // Returns the block (null when empty) and leaves the array empty; the
    // caller owns the block and destroys it with delete[].
    ZYTVariant* Detach() noexcept;

    // True when the sizes are equal and no pair of corresponding elements is
    // unequal by ZYTVariant::operator!=; so an array holding a null, array or
    // binary element is never equal, and two empty arrays are equal.
    bool operator==(const ZYTVarArray& other) const;
    bool operator!=(const ZYTVarArray& other) const { return !(*this == other); }

private:
    // Its m_bThrowExceptions stays set: every failure throws.
    ZYTArray<ZYTVariant> m_Array;
};

#endif  // ZYT_VAR_ARRAY_H
