#include "ZYTMaintenanceThread.h"

// STAND-IN bodies: see the header.

ZYTMaintenanceThread::~ZYTMaintenanceThread() = default;

bool ZYTMaintenanceThread::Start(void*) {
    return true;
}

bool ZYTMaintenanceThread::Kill(std::uint32_t) {
    return true;
}
