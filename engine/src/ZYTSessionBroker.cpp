#include "ZYTSessionBroker.h"

// STAND-IN bodies: see the header.

ZYTSessionBroker::~ZYTSessionBroker() = default;

bool ZYTSessionBroker::Load(const ZYTString&) {
    return false;
}

void ZYTSessionBroker::Unload() {}

bool ZYTSessionBroker::InitApplication(const ZYTString&) {
    return true;
}

bool ZYTSessionBroker::CleanupApplication(const ZYTString&) {
    return true;
}

bool ZYTSessionBroker::Flush() {
    return true;
}
