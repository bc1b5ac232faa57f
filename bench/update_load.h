#pragma once

#include <chrono>
#include <string>

// What the window does for one update, as many times as asked, from `connections` clients at once: list,
// current, list, image, signature, each request on a new connection as the window makes it.
struct UpdateLoad {
    std::string baseUrl;
    std::string caFile;  // empty: plain HTTP
    std::string imageQuery;  // "type=3&device=None&name=..."
    std::size_t imageSize = 0;
    std::size_t signatureSize = 0;
    int connections = 1;
    int updates = 1;
    std::chrono::seconds limit{60};  // the run stops here even when updates are left
};

struct LoadFigures {
    int completedUpdates = 0;
    int failedRequests = 0;
    std::string firstFailure;  // curl's word for it; "No error" for a reply that was not the file
    double seconds = 0;
    double p50Ms = 0;
    double p99Ms = 0;
};

LoadFigures runUpdateLoad(const UpdateLoad &load);
