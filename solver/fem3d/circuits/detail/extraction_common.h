// What the extraction members share: the port chain's head, the owned name
// copies of the entries they add, and the phase of the run's ranks (while
// it lives, the other ranks join rank 0's MUMPS factorisations; rank 0
// says so once).
#pragma once

#include "Fem3d_Sys.h"
#include "fem_Circuit_Port.h"
#include "fem_MpiTeam.h"

#include <cstdio>
#include <cstring>

namespace voluna::detail {

inline fem_Circuit_Port* first_port(const Fem3d_Sys* sys)
{
    return static_cast<fem_Circuit_Port*>(sys->port_list);
}

// A new[] copy of text ("" for none), for the name members their records free.
inline char* copy_text(const char* text)
{
    const std::size_t n = text ? std::strlen(text) : 0;
    char* out = new char[n + 4]();
    if (n)
        std::memcpy(out, text, n);
    return out;
}

inline constexpr const char* kExtractionRankLine =
    "Circuit extraction runs on rank 0; the other %d ranks join its MUMPS factorisations of %d "
    "unknowns or more.\n";

struct ExtractionRankPhase {
    fem_MpiTeam::Phase phase;
    ExtractionRankPhase()
    {
        if (fem_MpiTeam::world_rank() == 0 && fem_MpiTeam::world_size() > 1)
            std::printf(kExtractionRankLine, fem_MpiTeam::world_size() - 1,
                        fem_MpiTeam::kSharedMinimum);
    }
};

} // namespace voluna::detail
