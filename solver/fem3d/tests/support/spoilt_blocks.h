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

#include <complex>
#include <cstddef>
#include <functional>
#include <type_traits>
#include <vector>

namespace voluna_test {

struct SpoiltBlock {
    const char* name;
    std::size_t real; // the real to spoil; past the block: the pass alone is at fault
    double value;
    std::vector<double> pass;
    const char* message;
    bool cut = false; // the block's last real dropped
    int unknown = -1; // the first unknown number instead (-1: as it is)
};

// A symmetric system of order n on the blocks block_of packs.
template <class System>
System make_system(int kernel, int n, const std::function<fem_ElementBlock(int)>& block_of)
{
    if constexpr (std::is_same_v<System, fem_DistributedSystem>)
        return System(kernel, n, true, false, false, block_of);
    else
        return System(kernel, n, true, false, block_of);
}

// The block on the last rank, the others empty.
inline std::function<fem_ElementBlock(int)> held_by_last(const fem_ElementBlock& b)
{
    const int holder = fem_MpiTeam::world_size() - 1;
    return [holder, b](int rank) { return rank == holder ? b : fem_ElementBlock{}; };
}

// System: fem_DistributedSystem, or fem_ComplexDistributedSystem for a
// complex kernel.
template <class System = fem_DistributedSystem>
void expect_refusals(int kernel, int order, const fem_ElementBlock& sound,
                     const std::vector<SpoiltBlock>& cases)
{
    const int holder = fem_MpiTeam::world_size() - 1;
    for (const SpoiltBlock& c : cases) {
        SCOPED_TRACE(c.name);
        fem_ElementBlock b = sound;
        bool block = c.real < b.reals.size();
        if (block)
            b.reals[c.real] = c.value;
        if (c.cut)
            b.reals.pop_back();
        if (c.unknown >= 0)
            b.ints[0] = c.unknown;
        block = block || c.cut || c.unknown >= 0;
        System system = make_system<System>(kernel, order, held_by_last(b));
        using Value = std::conditional_t<std::is_same_v<System, fem_DistributedSystem>, double,
                                         std::complex<double>>;
        std::vector<Value> x(static_cast<std::size_t>(order), 1.0), product(x.size());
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
