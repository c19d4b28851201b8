// The refusals of a distributed kernel on one block held by the last rank:
// each case spoils one real of a sound block (or none) and assembles with
// its pass values, and every rank's run must fail with the case's reason.
// Rank 0 calls it inside a phase the other ranks serve.
#pragma once

#include "fem_DistributedSystem.h"
#include "fem_MpiTeam.h"
#include "yExceptionLib.h"

#include <gtest/gtest.h>

#include "both_roads.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace voluna_test {

struct SpoiltBlock {
    const char* name;
    std::size_t real; // the real to spoil; past the block: the pass alone is at fault
    double value;
    std::vector<double> pass;
    const char* message;
};

// The block on the last rank, the others empty.
inline std::function<fem_ElementBlock(int)> held_by_last(const fem_ElementBlock& b)
{
    const int holder = fem_MpiTeam::world_size() - 1;
    return [holder, b](int rank) { return rank == holder ? b : fem_ElementBlock{}; };
}

inline void expect_refusals(int kernel, int order, const fem_ElementBlock& sound,
                            const std::vector<SpoiltBlock>& cases)
{
    const int holder = fem_MpiTeam::world_size() - 1;
    for (const SpoiltBlock& c : cases) {
        SCOPED_TRACE(c.name);
        fem_ElementBlock b = sound;
        const bool block = c.real < b.reals.size();
        if (block)
            b.reals[c.real] = c.value;
        fem_DistributedSystem system(kernel, order, true, false, false, held_by_last(b));
        std::vector<double> x(static_cast<std::size_t>(order), 1.0), product(x.size());
        try {
            system.assemble_vectors(c.pass, x.data(), nullptr, product.data());
            ADD_FAILURE() << "the assembly went through";
        } catch (const yExceptionLib& e) {
            // A pass every rank reads fails on any rank, a block on its holder's.
            test_support::expect_rank_failure(e, block ? holder : -1, c.message);
        }
    }
}

} // namespace voluna_test
