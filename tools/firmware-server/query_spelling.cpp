/*
 * Checks a raw query one '&'-separated field at a time, comparing undecoded names byte for byte,
 * so an escaped or differently cased name counts as unknown.
 */
#include "firmware-server/query_spelling.h"

#include <algorithm>
#include <vector>

std::string querySpellingProblem(std::string_view query, std::initializer_list<std::string_view> names)
{
    if (query.empty())
        return {};
    std::vector<std::string_view> seen;
    // `<=` lets a trailing '&' yield one last empty field: "a=1&" is refused for it.
    for (std::size_t start = 0; start <= query.size();) {
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string_view field = query.substr(start, end - start);
        const std::string_view name = field.substr(0, field.find('='));
        if (name.size() == field.size() || std::find(names.begin(), names.end(), name) == names.end())
            return "unknown or misspelt parameter";
        if (std::find(seen.begin(), seen.end(), name) != seen.end())
            return "parameter given twice";
        seen.push_back(name);
        start = end + 1;
    }
    return {};
}
