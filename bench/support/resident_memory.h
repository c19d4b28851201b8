// The process's resident set size, for benchmarks that report memory.
#pragma once

#include <cstdio>

#include <malloc.h>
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

// Peak resident set size in bytes (VmHWM of /proc/self/status), 0 when
// unreadable.
inline double peak_resident_bytes()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    long kib = 0;
    if (f) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
                break;
        std::fclose(f);
    }
    return static_cast<double>(kib) * 1024.0;
}

// Hands the heap's free pages back to the system (malloc_trim), so that
// memory freed by an earlier case is not reused unseen, then lowers the peak
// resident set size to the present one (writes 5 to /proc/self/clear_refs);
// false when the kernel refuses.
inline bool reset_peak_resident()
{
    malloc_trim(0);
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f)
        return false;
    const bool written = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && written;
}
