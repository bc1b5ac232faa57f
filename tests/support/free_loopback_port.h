#pragma once

#include "support/loopback_sockets.h"

// A free port on 127.0.0.1 for a server started afterwards.
inline int freeLoopbackPort()
{
    return LoopbackSocket(LoopbackSocket::Kind::NotListening).port();
}
