#pragma once

#include <algorithm>
#include <chrono>
#include <thread>

struct ServerLimits {
    static constexpr int kLeastWorkers = 16;
    static constexpr int kWorkersPerCore = 4;

    // From a connection's start, or a kept connection's next first byte, until its request is in whole.
    std::chrono::seconds readLimit{5};
    // How long a reply may wait for the client to read more of it.
    std::chrono::seconds writeLimit{30};
    // How long a kept connection may wait for its next request.
    std::chrono::seconds keepAliveLimit{3};
    // Requests handled at once.
    int workers = std::max(kLeastWorkers, kWorkersPerCore * int(std::thread::hardware_concurrency()));
};
