// Pooled storage of mesh entities, shared by the solver libraries. Entity
// classes take their blocks from one pool per class through class-level
// operator new and delete, so plain new and delete work everywhere. A pool
// carves equal blocks from large slabs (huge pages where the system offers
// them) and keeps freed blocks on a free list for the next allocation;
// slabs are never given back, so a mesh read again reuses them. Once every
// block is back, the pool hands out its slabs from the start again, so a
// new mesh lies in memory in the order it is built. Pools are shared by all
// threads; each has a spin lock, held for a few instructions (a mutex cost a
// fifth of a large mesh build).
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

namespace corvex {

class EntityPool {
public:
    // Blocks for objects of object_size bytes (each block rounded up to
    // alignment and to at least a pointer).
    EntityPool(std::size_t object_size, std::size_t alignment);
    // Unmaps the slabs: no block may be in use any more.
    ~EntityPool();
    EntityPool(const EntityPool&) = delete;
    EntityPool& operator=(const EntityPool&) = delete;

    // A block of the pool's size; throws std::bad_alloc when the system has
    // no memory left.
    void* allocate();
    // Returns a block taken from this pool; null is ignored.
    void release(void* block) noexcept;

    std::size_t object_size() const { return object_size_; }
    // Blocks handed out and not yet returned.
    std::size_t live_blocks() const;
    // Bytes of slab memory reserved so far.
    std::size_t reserved_bytes() const;
    // With no block in use, hands the slabs' pages back to the system (they
    // stay reserved and read as zero when used again) and returns true; with
    // a live block, does nothing and returns false.
    bool give_back_pages();

private:
    class Lock;
    struct Slab {
        char* start;
        std::size_t bytes;
    };
    void next_slab();

    std::size_t object_size_;
    std::size_t block_size_;
    mutable std::atomic<bool> locked_{false};
    void* free_list_ = nullptr; // freed blocks, each holding the next one
    std::vector<Slab> slabs_;
    std::size_t current_ = 0; // slab being handed out from bump_
    char* bump_ = nullptr;    // its part never handed out since the last restart
    char* bump_end_ = nullptr;
    std::size_t next_slab_bytes_;
    std::size_t reserved_bytes_ = 0;
    std::size_t live_ = 0;
};

// The pool for objects of exactly size bytes, or the global heap for any
// other size (classes derived from a pooled entity).
void* pooled_new(EntityPool& pool, std::size_t size);
void pooled_delete(EntityPool& pool, void* block, std::size_t size) noexcept;

} // namespace corvex
