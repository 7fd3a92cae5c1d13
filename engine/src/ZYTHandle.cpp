/*
 * Closes or gives up the owned descriptor; Attach does not close a descriptor it is handed again.
 */
#include "ZYTHandle.h"

#include <unistd.h>

ZYTHandle::~ZYTHandle() {
    Close();
}

void ZYTHandle::Attach(int fd) noexcept {
    if (m_fd >= 0 && m_fd != fd) {
        ::close(m_fd);
    }
    m_fd = fd;
}

int ZYTHandle::Detach() noexcept {
    int fd = m_fd;
    m_fd = -1;
    return fd;
}
