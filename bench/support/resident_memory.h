// The process's resident set size, for benchmarks that report memory.
#pragma once

#include <cstdio>

#include <unistd.h>

// Resident set size in bytes (/proc/self/statm), 0 when unreadable.
inline double resident_bytes()
{
    FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}
