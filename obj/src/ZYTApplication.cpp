/*
 * Gives one application's pages read, write and lock access to the values a broker keeps under the
 * application's id. Each call forwards to the broker with that id. A failure becomes either a
 * ZYTException with a fixed message and code 0 or an empty value or false, depending on
 * m_bThrowExceptions. The broker is held by pointer and not owned, so it must outlive the object.
 */
#include "ZYTApplication.h"

#include "ZYTException.h"

namespace {

const char kRetrieveFailed[] = "Application Manager failed to retrieve data.";
const char kSaveFailed[] = "Application Manager failed to save data.";
const char kLockFailed[] = "Application Manager failed to lock data.";
const char kUnlockFailed[] = "Application Manager failed to unlock data.";

}  // namespace

ZYTApplication::ZYTApplication(ZYTApplicationBroker& broker, const ZYTString& strAppId)
    : m_strAppID(strAppId), m_pBroker(&broker) {}

ZYTApplication::~ZYTApplication() = default;

ZYTVariant ZYTApplication::GetValue(const ZYTString& strName) const {
    ZYTVariant value;
    std::uint32_t dwResult = m_pBroker->GetValue(strName, value, m_strAppID);
    if (dwResult == 0) {
        return value;
    }
    // NOT_FOUND is not a failure: a name never stored reads as an empty variant even with
    // exceptions on, while any other nonzero code, such as 7 from a plug-in, throws.
    if (dwResult != ZYTApplicationBroker::NOT_FOUND && m_bThrowExceptions) {
        throw ZYTException(kRetrieveFailed, 0);
    }
    // Whatever a failing plug-in left in the value is not the stored value.
    return ZYTVariant();
}

bool ZYTApplication::SetValue(const ZYTString& strName, const ZYTVariant& value) {
    if (m_pBroker->SetValue(strName, value, m_strAppID) == 0) {
        return true;
    }
    if (m_bThrowExceptions) {
        throw ZYTException(kSaveFailed, 0);
    }
    return false;
}

bool ZYTApplication::Lock() {
    if (m_pBroker->Lock(m_strAppID)) {
        return true;
    }
    if (m_bThrowExceptions) {
        throw ZYTException(kLockFailed, 0);
    }
    return false;
}

bool ZYTApplication::Unlock() {
    if (m_pBroker->Unlock(m_strAppID)) {
        return true;
    }
    if (m_bThrowExceptions) {
        throw ZYTException(kUnlockFailed, 0);
    }
    return false;
}
