// The slab pool behind the mesh entities' new and delete: block layout,
// reuse of freed blocks, the restart once every block is back, threads,
// and which classes go through the pools.
#include "detail/entity_pool.h"

#include "fem2d_Edge.h"
#include "fem2d_NodePatch.h"
#include "fem2d_Point.h"
#include "fem2d_Triangle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <thread>
#include <vector>

using planix::detail::EntityPool;

TEST(EntityPool, HandsOutAlignedDistinctBlocksAndReusesFreedOnes)
{
    EntityPool pool(36, 8); // blocks of 40 bytes
    void* a = pool.allocate();
    void* b = pool.allocate();
    void* c = pool.allocate();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 8, 0u);
    EXPECT_EQ(static_cast<char*>(b) - static_cast<char*>(a), 40);
    EXPECT_EQ(static_cast<char*>(c) - static_cast<char*>(b), 40);
    EXPECT_EQ(pool.live_blocks(), 3u);

    pool.release(b);
    EXPECT_EQ(pool.allocate(), b); // the freed block comes back first
    pool.release(nullptr);
    EXPECT_EQ(pool.live_blocks(), 3u);

    pool.release(c);
    pool.release(a);
    pool.release(b);
    EXPECT_EQ(pool.live_blocks(), 0u);
    EXPECT_EQ(pool.allocate(), a); // all back: handed out from the start again
}

// Pages are given back only when every block is back; a block handed out
// after it reads as zero (fresh pages), one kept before it keeps its bytes.
// The word checked is the second: a released block's first holds the free
// list's link.
TEST(EntityPool, GivesItsPagesBackOnlyWhenEveryBlockIsBack)
{
    struct Words {
        std::uint64_t link, value;
    };
    EntityPool pool(sizeof(Words), alignof(Words));
    auto* kept = static_cast<Words*>(pool.allocate());
    kept->value = 0x5eed;
    EXPECT_FALSE(pool.give_back_pages());
    EXPECT_EQ(kept->value, 0x5eedu);
    pool.release(kept);
    EXPECT_TRUE(pool.give_back_pages());
    const std::size_t reserved = pool.reserved_bytes();
    auto* again = static_cast<Words*>(pool.allocate());
    EXPECT_EQ(static_cast<void*>(again), static_cast<void*>(kept)); // the first block again
    EXPECT_EQ(again->value, 0u);
    EXPECT_EQ(pool.reserved_bytes(), reserved);
    pool.release(again);
}

// Enough blocks to fill several slabs, the later ones huge-page sized.
TEST(EntityPool, RefillsItsSlabsWithoutReservingMore)
{
    EntityPool pool(sizeof(fem2d_Triangle), alignof(fem2d_Triangle));
    constexpr int kBlocks = 100000;
    std::vector<std::size_t> reserved;
    for (int round = 0; round < 2; ++round) {
        std::vector<void*> blocks;
        for (int i = 0; i < kBlocks; ++i)
            blocks.push_back(pool.allocate());
        EXPECT_EQ(std::set<void*>(blocks.begin(), blocks.end()).size(), blocks.size());
        reserved.push_back(pool.reserved_bytes());
        for (std::size_t i = 0; i < blocks.size(); i += 2) // every other one, then the rest
            pool.release(blocks[i]);
        for (std::size_t i = 1; i < blocks.size(); i += 2)
            pool.release(blocks[i]);
        EXPECT_EQ(pool.live_blocks(), 0u);
    }
    EXPECT_GE(reserved[0], kBlocks * sizeof(fem2d_Triangle));
    EXPECT_EQ(reserved[1], reserved[0]);
}

// Threads share one pool: a block is never handed to two owners at once.
TEST(EntityPool, ThreadsNeverShareALiveBlock)
{
    EntityPool pool(sizeof(std::uint64_t) * 4, 8);
    constexpr int kThreads = 4;
    constexpr int kBlocks = 2000;
    constexpr int kRounds = 20;
    std::vector<int> clashes(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&pool, &clashes, t] {
            std::vector<std::uint64_t*> mine;
            for (int round = 0; round < kRounds; ++round) {
                for (int i = 0; i < kBlocks; ++i) {
                    auto* block = static_cast<std::uint64_t*>(pool.allocate());
                    block[1] = block[2] = static_cast<std::uint64_t>(t);
                    mine.push_back(block);
                }
                for (std::uint64_t* block : mine) {
                    clashes[t] += block[1] != static_cast<std::uint64_t>(t) || block[2] != block[1];
                    pool.release(block);
                }
                mine.clear();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(clashes[t], 0) << "thread " << t;
    EXPECT_EQ(pool.live_blocks(), 0u);
}

TEST(EntityPool, MeshEntitiesComeFromTheirPoolsAndDerivedPatchesDoNot)
{
    EntityPool& points = planix::detail::point_pool();
    const std::size_t points_before = points.live_blocks();
    const std::size_t edges_before = planix::detail::edge_pool().live_blocks();
    const std::size_t triangles_before = planix::detail::triangle_pool().live_blocks();
    {
        auto point = std::make_unique<fem2d_Point>(4, 1.0, 2.0);
        auto edge = std::make_unique<fem2d_Edge>();
        auto triangle = std::make_unique<fem2d_Triangle>();
        EXPECT_EQ(points.live_blocks(), points_before + 1);
        EXPECT_EQ(planix::detail::edge_pool().live_blocks(), edges_before + 1);
        EXPECT_EQ(planix::detail::triangle_pool().live_blocks(), triangles_before + 1);
        EXPECT_EQ(point->x, 1.0);

        auto patch = std::make_unique<fem2d_NodePatch>(point.get());
        EXPECT_EQ(points.live_blocks(), points_before + 1); // a patch is larger: global heap
    }
    EXPECT_EQ(points.live_blocks(), points_before);
    EXPECT_EQ(planix::detail::edge_pool().live_blocks(), edges_before);
    EXPECT_EQ(planix::detail::triangle_pool().live_blocks(), triangles_before);
}
