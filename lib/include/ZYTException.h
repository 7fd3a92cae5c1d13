// ZYTException.h - the exceptions of all ZYT libraries.
//
// ZYTException carries a message and a numeric code; every message exception
// thrown by a library carries code 0. ZYTSystemException reports the two
// internal conditions, out of memory (code 1) and out of range (code 2), and
// derives from ZYTException so that one handler catches both:
//
//     try { ... }
//     catch (ZYTException& e) { Response << e.GetType() << ": " << e.GetMsg(); }
//
// Exceptions are thrown by value and caught by reference.
#ifndef ZYT_EXCEPTION_H
#define ZYT_EXCEPTION_H

#include "ZYTObject.h"
#include "ZYTString.h"

class ZYT_API ZYTException : public ZYTObject {
public:
    // An empty message and code 0.
    ZYTException();
    ZYTException(const ZYTString& strMsg, std::uint32_t dwCode);
    ~ZYTException() override;

    // "Generic" for this class; subclasses name their own kind.
    virtual const ZYTString& GetType() const;
    virtual const ZYTString& GetMsg() const;
    virtual void SetMsg(const ZYTString& strMsg);
    virtual std::uint32_t GetCode() const;
    virtual void SetCode(std::uint32_t dwCode);

    // "Generic".
    static const ZYTString m_strGenericType;

protected:
    ZYTString m_strMsg;
    std::uint32_t m_dwCode;
};

class ZYT_API ZYTSystemException : public ZYTException {
public:
    explicit ZYTSystemException(std::uint32_t dwCode);
    ~ZYTSystemException() override;

    // "System".
    const ZYTString& GetType() const override;
    // Chosen from the code: 1 "Out of memory", 2 "Out of range", otherwise
    // "Unknown". The stored message is never consulted. Writes an internal
    // buffer, so one exception object must not be read by two threads at once.
    const ZYTString& GetMsg() const override;

    // "System".
    static const ZYTString m_strSystemType;
    // "Out of memory".
    static const ZYTString m_strOutOfMemory;

    // The codes of the two internal conditions.
    static constexpr std::uint32_t CODE_OUT_OF_MEMORY = 1;
    static constexpr std::uint32_t CODE_OUT_OF_RANGE = 2;

private:
    mutable ZYTString m_strMsgBuffer;
};

#endif  // ZYT_EXCEPTION_H
