#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// How far the bytes received so far make up one whole request that a worker may take: its header and its body,
// sized by Content-Length or chunked. Refusals carry the status and a short reason for the client.
struct RequestHead {
    enum class State { Incomplete, Complete, Refused };
    State state = State::Incomplete;
    int status = 0;
    std::string reason;
    // Header and body together; known once the header has ended.
    std::size_t length = 0;
};

struct RequestHeadLimits {
    std::size_t headerBytes;
    std::size_t headerLines;
    std::size_t bodyBytes;
};

// `bytes` start at a request's first byte and may run past its end (a pipelined next request).
RequestHead inspectRequestHead(std::string_view bytes, const RequestHeadLimits &limits);
