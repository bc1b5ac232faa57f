/*
 * Walks the header's list of quoted tags from left to right and stops at the first match or the
 * first malformed entry.
 */
#include "firmware-server/entity_tag.h"

bool ifNoneMatchNames(const std::string &headerValue, const std::string &tag)
{
    std::size_t at = 0;
    const auto skipSeparators = [&] {
        while (at < headerValue.size() && (headerValue[at] == ' ' || headerValue[at] == '\t' || headerValue[at] == ','))
            ++at;
    };
    skipSeparators();
    if (headerValue.compare(at, std::string::npos, "*") == 0)
        return true;
    while (at < headerValue.size()) {
        if (headerValue.compare(at, 2, "W/") == 0)
            at += 2;
        if (at >= headerValue.size() || headerValue[at] != '"')
            return false;
        const std::size_t end = headerValue.find('"', at + 1);
        if (end == std::string::npos)
            return false;
        // Compared with its quotes, so `tag` must carry them too: W/"a", "b" matches "b" on the
        // second round.
        if (headerValue.compare(at, end + 1 - at, tag) == 0)
            return true;
        at = end + 1;
        skipSeparators();
    }
    return false;
}
