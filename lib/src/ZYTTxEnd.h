// ZYTTxEnd.h - the commit and abort shared by ZYTTxContext and ZYTTxObject.
#ifndef ZYT_TX_END_H
#define ZYT_TX_END_H

#include "ZYTObject.h"
#include "ZYTTxCoordinator.h"

// Commits (bCommit) or aborts the work of pCoordinator for owner. Failure,
// or a null coordinator: strFailure (followed by the coordinator's detail on
// a failed commit) is thrown as ZYTException(text, 0) when owner's
// m_bThrowExceptions is set, otherwise false is returned.
bool ZYTTxEnd(const ZYTObject& owner, ZYTTxCoordinator* pCoordinator, bool bCommit, const char* pszFailure);

#endif  // ZYT_TX_END_H
