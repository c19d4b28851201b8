// How often a run's printed text holds a line or key (a solve's pass lines).
#pragma once

#include <string>

inline int count_of(const std::string& text, const std::string& key)
{
    int n = 0;
    for (std::size_t at = text.find(key); at != std::string::npos;
         at = text.find(key, at + key.size()))
        ++n;
    return n;
}
