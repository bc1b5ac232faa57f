#pragma once

#include <string>

// A strong entity tag for a file's bytes: the hex SHA-256, in quotes.
std::string strongEntityTag(const std::string &bytes);

// True when an If-None-Match value is "*" or lists `tag`; a W/ prefix is ignored, as that header compares weakly.
bool ifNoneMatchNames(const std::string &headerValue, const std::string &tag);
