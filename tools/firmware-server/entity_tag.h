#pragma once

#include <string>

// True when an If-None-Match value is "*" or lists `tag`; a W/ prefix is ignored, as that header compares weakly.
bool ifNoneMatchNames(const std::string &headerValue, const std::string &tag);
