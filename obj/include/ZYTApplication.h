// ZYTApplication.h - the values that the pages of one web application share,
// seen by page code as `Application`.
//
// The application's engine owns one ZYTApplication and hands it to every
// page execution and to the module load and free handlers; every operation
// goes to the process-wide ZYTApplicationBroker with the application's
// identifier:
//
//     Application.Lock();                       // other pages' value calls wait
//     Application.SetValue("hits", Application("hits").GetInt() + 1);
//     Application.Unlock();
//
// A page need not unlock: the engine gives back every level of the lock the
// page still holds when the page ends.
//
// Failures: with m_bThrowExceptions set (the default) a failing operation
// throws ZYTException (code 0) with the message "Application Manager failed
// to retrieve data." (GetValue, operator()), "Application Manager failed to
// save data." (SetValue), "Application Manager failed to lock data." (Lock)
// or "Application Manager failed to unlock data." (Unlock); with it clear
// GetValue returns an empty value and the others false.
//
// One object is shared by all page threads of its application; its
// operations may run on many threads at once. A copy works on the same
// application of the same broker.
#ifndef ZYT_APPLICATION_H
#define ZYT_APPLICATION_H

#include "ZYTApplicationBroker.h"
#include "ZYTObject.h"
#include "ZYTString.h"
#include "ZYTVariant.h"

class ZYT_API ZYTApplication : public ZYTObject {
public:
    // The application strAppId of broker, which must outlive the object.
    ZYTApplication(ZYTApplicationBroker& broker, const ZYTString& strAppId);
    ~ZYTApplication() override;

    // A copy of the value stored under strName (case-sensitive); an empty
    // value when the name is not stored. Waits while another thread holds
    // the application's lock.
    ZYTVariant GetValue(const ZYTString& strName) const;
    ZYTVariant operator()(const ZYTString& strName) const { return GetValue(strName); }
    // Stores a copy of value under strName. True, or false on failure (flag
    // clear). Waits while another thread holds the application's lock.
    bool SetValue(const ZYTString& strName, const ZYTVariant& value);
    // Takes one more level of the application's lock for the calling thread.
    bool Lock();
    // Gives back one level of it.
    bool Unlock();

    // The application identifier.
    const ZYTString& GetAppID() const noexcept { return m_strAppID; }

private:
    ZYTString m_strAppID;
    ZYTApplicationBroker* m_pBroker;
};

#endif  // ZYT_APPLICATION_H
