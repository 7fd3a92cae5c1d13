// ZYTPtr.h - an owning pointer used as a scope guard.
//
// A ZYTPtr holds null or one object created with new and deletes it when the
// guard is destroyed, unless the object was given up with Detach first. It is
// the way a half-built object is freed when a later step throws:
//
//     ZYTPtr<ZYTSession> pSession(new ZYTSession);
//     pSession->Init(...);                  // may throw: the session is freed
//     map.Add(strKey, pSession.GetPtr());   // the map owns it now...
//     pSession.Detach();                    // ...so the guard lets it go
//
// A guard is not copied.
#ifndef ZYT_PTR_H
#define ZYT_PTR_H

#include "ZYTObject.h"

template <class T>
class ZYTPtr : public ZYTObject {
public:
    // Holds pObject (null: holds nothing) and owns it from now on.
    explicit ZYTPtr(T* pObject = nullptr) noexcept : m_pObject(pObject) {}
    ZYTPtr(const ZYTPtr&) = delete;
    ZYTPtr& operator=(const ZYTPtr&) = delete;
    // Deletes the held object.
    ~ZYTPtr() override { delete m_pObject; }

    // Deletes the held object and holds pObject instead. Attaching the object
    // already held changes nothing.
    void Attach(T* pObject) noexcept {
        if (pObject != m_pObject) {
            delete m_pObject;
            m_pObject = pObject;
        }
    }
    // Returns the held object without deleting it and holds null; the caller
    // owns the object now.
    T* Detach() noexcept {
        T* p = m_pObject;
        m_pObject = nullptr;
        return p;
    }
    // The held object (null when none); the guard still owns it.
    T* GetPtr() const noexcept { return m_pObject; }
    T* operator->() const noexcept { return m_pObject; }
    T& operator*() const noexcept { return *m_pObject; }

private:
    T* m_pObject;
};

#endif  // ZYT_PTR_H
