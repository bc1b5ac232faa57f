/*
 * Sets the Linux driver's low-latency flag and clears it again later. The handle is remembered
 * only when the flag was really changed here, so a port that already had it set keeps it.
 */
#include "device/low_latency.h"

#ifdef Q_OS_LINUX
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

void LowLatency::request(Handle handle)
{
    changed_ = false;
#ifdef Q_OS_LINUX
    serial_struct serial{};
    if (::ioctl(handle, TIOCGSERIAL, &serial) != 0 || (serial.flags & ASYNC_LOW_LATENCY) != 0)
        return;
    serial.flags |= ASYNC_LOW_LATENCY;
    if (::ioctl(handle, TIOCSSERIAL, &serial) != 0)
        return;
    handle_ = handle;
    changed_ = true;
#else
    Q_UNUSED(handle);
#endif
}

void LowLatency::restore()
{
    if (!changed_)
        return;
    changed_ = false;
#ifdef Q_OS_LINUX
    // Read afresh so that the other settings go back as the driver holds them now.
    serial_struct serial{};
    if (::ioctl(handle_, TIOCGSERIAL, &serial) != 0)
        return;
    serial.flags &= ~ASYNC_LOW_LATENCY;
    ::ioctl(handle_, TIOCSSERIAL, &serial);
#endif
}
