#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// Whether a query or form (`a=1&b=2`, as sent, before any decoding) names each of its fields exactly as
// documented, at most once, and no other. A cache in front keys a request by some of its fields; a second
// spelling of one of them that the cache reads one way and the server another would let a client store one
// file under another's key. Empty when it does; else a short reason for the client.
std::string querySpellingProblem(std::string_view query, std::initializer_list<std::string_view> names);
