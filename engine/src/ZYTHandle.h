// ZYTHandle.h - one owned file descriptor (a pipe, a socket, a file), closed
// when the object is destroyed.
#ifndef ZYT_HANDLE_H
#define ZYT_HANDLE_H

#include "ZYTObject.h"

class ZYTHandle : public ZYTObject {
public:
    // The descriptor to own; -1 owns nothing.
    explicit ZYTHandle(int fd = -1) noexcept : m_fd(fd) {}
    ~ZYTHandle() override;
    ZYTHandle(const ZYTHandle&) = delete;
    ZYTHandle& operator=(const ZYTHandle&) = delete;

    int Get() const noexcept { return m_fd; }
    bool IsValid() const noexcept { return m_fd >= 0; }
    // Closes the owned descriptor and owns fd instead.
    void Attach(int fd) noexcept;
    // Gives the descriptor up without closing it; owns nothing afterwards.
    int Detach() noexcept;
    // Closes the owned descriptor; owns nothing afterwards.
    void Close() noexcept { Attach(-1); }

private:
    int m_fd;
};

#endif  // ZYT_HANDLE_H
