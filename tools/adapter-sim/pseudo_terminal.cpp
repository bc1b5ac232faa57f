/*
 * Opens a raw pseudo-terminal pair, makes the master non-blocking and looks up the slave's path
 * for the host to open. The destructor closes both ends, but the master can be closed earlier on
 * its own.
 */
#include "adapter-sim/pseudo_terminal.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace {

[[noreturn]] void failWith(int error, const char *what)
{
    throw std::system_error(error, std::generic_category(), what);
}

void closeOnExec(int fd)
{
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0)
        failWith(errno, "fcntl");
}

}  // namespace

PseudoTerminal::PseudoTerminal()
{
    // Raw, so that 0x11 and 0x13 are data rather than flow control, and nothing is echoed back.
    termios raw{};
    ::cfmakeraw(&raw);
    ::cfsetspeed(&raw, B115200);
    if (::openpty(&master_, &slave_, nullptr, &raw, nullptr) != 0)
        failWith(errno, "openpty");
    // The destructor does not run for an object whose constructor throws, so both descriptors have
    // to be closed here.
    try {
        closeOnExec(master_);
        closeOnExec(slave_);
        if (::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK) != 0)
            failWith(errno, "fcntl");
        std::array<char, 128> path{};
        // ttyname_r returns its error number, so errno is not consulted.
        if (const int error = ::ttyname_r(slave_, path.data(), path.size()); error != 0)
            failWith(error, "ttyname_r");
        slavePath_ = QString::fromLocal8Bit(path.data());
    } catch (...) {
        ::close(master_);
        ::close(slave_);
        throw;
    }
}

PseudoTerminal::~PseudoTerminal()
{
    closeMaster();
    ::close(slave_);
}

void PseudoTerminal::closeMaster()
{
    if (master_ < 0)
        return;
    ::close(master_);
    // Keeps a second call, or the destructor, from closing a descriptor number that has since been
    // reused.
    master_ = -1;
}
