/*
 * Load always reports no plug-in, so the in-memory mode stays. Unload does nothing, and the
 * per-application calls always succeed without keeping any values.
 */
#include "ZYTApplicationBroker.h"

// STAND-IN bodies: see the header.

ZYTApplicationBroker::~ZYTApplicationBroker() = default;

bool ZYTApplicationBroker::Load(const ZYTString&) {
    return false;
}

void ZYTApplicationBroker::Unload() {}

bool ZYTApplicationBroker::InitApplication(const ZYTString&) {
    return true;
}

bool ZYTApplicationBroker::CleanupApplication(const ZYTString&) {
    return true;
}

bool ZYTApplicationBroker::FullUnlock(const ZYTString&) {
    return true;
}
