// ZYTObject: the two internal conditions every library class can raise.
#include "ZYTObject.h"

#include "ZYTException.h"

ZYTObject::~ZYTObject() = default;

void ZYTObject::ThrowOutOfMemory() const {
    throw ZYTSystemException(ZYTSystemException::CODE_OUT_OF_MEMORY);
}

void ZYTObject::ThrowOutOfRange() const {
    throw ZYTSystemException(ZYTSystemException::CODE_OUT_OF_RANGE);
}
