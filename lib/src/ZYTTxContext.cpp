// ZYTTxContext and ZYTTxObject: the page's handles on a transaction.
#include "ZYTTxContext.h"

#include "ZYTException.h"
#include "ZYTTxEnd.h"
#include "ZYTTxObject.h"

// Succeeds only when there is a coordinator and its Commit or Abort returns true. A null
// coordinator or a failed call either throws, if the owner is set to throw, or returns false. Only
// Commit fills strDetail, which is then appended to the message.
bool ZYTTxEnd(const ZYTObject& owner, ZYTTxCoordinator* pCoordinator, bool bCommit, const char* pszFailure) {
    ZYTString strDetail;
    if (pCoordinator != nullptr && (bCommit ? pCoordinator->Commit(strDetail) : pCoordinator->Abort())) {
        return true;
    }
    if (owner.m_bThrowExceptions) {
        throw ZYTException(ZYTString(pszFailure) + strDetail, 0);
    }
    return false;
}

namespace {

// AddRef comes before Release, so sharing a coordinator with itself never drops its last
// reference. A null source just releases the old coordinator.
void Share(ZYTTxCoordinator*& pTarget, ZYTTxCoordinator* pSource) noexcept {
    if (pSource != nullptr) {
        pSource->AddRef();
    }
    if (pTarget != nullptr) {
        pTarget->Release();
    }
    pTarget = pSource;
}

// Clears the output pointer when one is given, and always reports failure.
bool NoInstance(void** ppObject) {
    if (ppObject != nullptr) {
        *ppObject = nullptr;
    }
    return false;
}

}  // namespace

ZYTTxContext::ZYTTxContext() : m_pContext(ZYTTxCoordinator::Create()) {}

ZYTTxContext::ZYTTxContext(const ZYTTxContext& other) : ZYTObject(other), m_pContext(nullptr) {
    Share(m_pContext, other.m_pContext);
}

// Only the coordinator is shared here; the ZYTObject base is not assigned.
ZYTTxContext& ZYTTxContext::operator=(const ZYTTxContext& other) {
    Share(m_pContext, other.m_pContext);
    return *this;
}

ZYTTxContext::~ZYTTxContext() { Share(m_pContext, nullptr); }

bool ZYTTxContext::CreateInstance(const ZYTGUID&, const ZYTGUID&, void** ppObject) const {
    return NoInstance(ppObject);
}

bool ZYTTxContext::Commit() { return ZYTTxEnd(*this, m_pContext, true, "ZYTTxContext: Failed to commit."); }

bool ZYTTxContext::Abort() { return ZYTTxEnd(*this, m_pContext, false, "ZYTTxContext: Failed to abort."); }

// m_bHasContext is true but there is no coordinator, so Commit and Abort hand ZYTTxEnd a null and
// fail.
ZYTTxObject::ZYTTxObject() : m_pObjectContext(nullptr), m_bHasContext(true) {}

// m_bHasContext becomes true only after the coordinator is shared. If the context has none, the
// constructor throws instead.
ZYTTxObject::ZYTTxObject(const ZYTTxContext& context) : m_pObjectContext(nullptr), m_bHasContext(false) {
    if (context.GetCoordinator() == nullptr) {
        throw ZYTException("Could not initialize Object Context", 0);
    }
    Share(m_pObjectContext, context.GetCoordinator());
    m_bHasContext = true;
}

ZYTTxObject::ZYTTxObject(const ZYTTxObject& other)
    : ZYTObject(other), m_pObjectContext(nullptr), m_bHasContext(other.m_bHasContext) {
    Share(m_pObjectContext, other.m_pObjectContext);
}

ZYTTxObject& ZYTTxObject::operator=(const ZYTTxObject& other) {
    Share(m_pObjectContext, other.m_pObjectContext);
    m_bHasContext = other.m_bHasContext;
    return *this;
}

ZYTTxObject::~ZYTTxObject() { Share(m_pObjectContext, nullptr); }

bool ZYTTxObject::CreateInstance(const ZYTGUID&, const ZYTGUID&, void** ppObject) const {
    return NoInstance(ppObject);
}

bool ZYTTxObject::Commit() {
    return ZYTTxEnd(*this, m_bHasContext ? m_pObjectContext : nullptr, true, "ZYTTxObject: Failed to commit.");
}

bool ZYTTxObject::Abort() {
    return ZYTTxEnd(*this, m_bHasContext ? m_pObjectContext : nullptr, false, "ZYTTxObject: Failed to abort.");
}

// Returns the shared coordinator as an untyped pointer, or null when m_bHasContext is false.
void* ZYTTxObject::GetTransaction() { return m_bHasContext ? m_pObjectContext : nullptr; }
