// Slab pools of the mesh entities. Slabs come from mmap, start small and
// double up to kMaxSlabBytes; from kHugePageBytes on they are aligned to
// huge pages and, where the kernel grants them without stalling, advised
// for them, which spares a large mesh most of its first-touch page faults.
// Under AddressSanitizer free blocks and the unused slab tail are
// poisoned, so a use after delete or a double delete is still reported.
#include "EntityPool.h"

#include "detail/huge_page_policy.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <thread>

namespace corvex {

namespace {

constexpr std::size_t kFirstSlabBytes = std::size_t{256} << 10;
constexpr std::size_t kMaxSlabBytes = std::size_t{32} << 20;
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
constexpr const char* kBuddyInfo = "/proc/buddyinfo";

std::size_t round_up(std::size_t n, std::size_t step)
{
    return (n + step - 1) / step * step;
}

// True when the kernel's huge-page defragmentation ("defer" or "never")
// never makes a fault on advised memory wait for compaction.
bool huge_pages_without_stalls()
{
    return ydetail::defrag_never_stalls(ydetail::first_line_of(ydetail::kThpDefragPath));
}

// Bytes the kernel holds free in blocks of a huge page or more (the
// orders of /proc/buddyinfo from a huge page up, summed over zones).
std::size_t free_huge_page_bytes()
{
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    int huge_order = 0;
    while ((page << huge_order) < kHugePageBytes)
        ++huge_order;
    std::ifstream in(kBuddyInfo);
    std::size_t pages = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string node, number, zone, name; // "Node 0, zone Normal"
        words >> node >> number >> zone >> name;
        std::size_t blocks = 0;
        for (int order = 0; words >> blocks; ++order)
            if (order >= huge_order)
                pages += blocks << order;
    }
    return pages * page;
}

// Whether a new slab of `bytes` is advised for huge pages. Where an
// advised fault may wait for compaction, only while the kernel has the
// blocks free: on a machine whose page cache fills its memory a 2.5 GB
// mesh spent 6-7 s of system time compacting against 2.5-3 s on small
// pages.
bool advise_huge_pages(std::size_t bytes)
{
    static const bool without_stalls = huge_pages_without_stalls();
    return without_stalls || free_huge_page_bytes() >= bytes;
}

// bytes of fresh zeroed memory, aligned to `alignment` (a multiple of the page size).
char* map_slab(std::size_t bytes, std::size_t alignment)
{
    const std::size_t mapped = bytes + alignment;
    void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    char* const start = static_cast<char*>(raw);
    char* const aligned =
        reinterpret_cast<char*>(round_up(reinterpret_cast<std::uintptr_t>(start), alignment));
    if (aligned > start)
        munmap(start, aligned - start);
    char* const end = start + mapped;
    if (end > aligned + bytes)
        munmap(aligned + bytes, end - (aligned + bytes));
    return aligned;
}

} // namespace

// Holds the pool's spin lock for its scope; a waiting thread yields.
class EntityPool::Lock {
public:
    explicit Lock(const EntityPool& pool) : flag_(pool.locked_)
    {
        while (flag_.exchange(true, std::memory_order_acquire))
            while (flag_.load(std::memory_order_relaxed))
                std::this_thread::yield();
    }
    ~Lock() { flag_.store(false, std::memory_order_release); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    std::atomic<bool>& flag_;
};

EntityPool::EntityPool(std::size_t object_size, std::size_t alignment)
    : object_size_(object_size), block_size_(round_up(std::max(object_size, sizeof(void*)),
                                                      std::max(alignment, alignof(void*)))),
      next_slab_bytes_(kFirstSlabBytes)
{
}

EntityPool::~EntityPool()
{
    for (const Slab& slab : slabs_) {
        ASAN_UNPOISON_MEMORY_REGION(slab.start, slab.bytes); // the range may be mapped again
        munmap(slab.start, slab.bytes);
    }
}

// Moves bump_ to the next slab, mapping a new one after the last.
void EntityPool::next_slab()
{
    const std::size_t next = slabs_.empty() ? 0 : current_ + 1;
    if (next == slabs_.size()) {
        const std::size_t bytes =
            std::max(next_slab_bytes_, round_up(block_size_, kFirstSlabBytes));
        const bool huge = bytes >= kHugePageBytes;
        char* start = map_slab(bytes, huge ? kHugePageBytes : 4096);
        if (huge && advise_huge_pages(bytes))
            madvise(start, bytes, MADV_HUGEPAGE); // advice only: the pool works without it
        ASAN_POISON_MEMORY_REGION(start, bytes);
        slabs_.push_back({start, bytes});
        reserved_bytes_ += bytes;
        next_slab_bytes_ = std::min(2 * next_slab_bytes_, kMaxSlabBytes);
    }
    current_ = next;
    bump_ = slabs_[next].start;
    bump_end_ = bump_ + slabs_[next].bytes;
}

void* EntityPool::allocate()
{
    const Lock lock(*this);
    void* block = free_list_;
    if (block) {
        ASAN_UNPOISON_MEMORY_REGION(block, block_size_);
        free_list_ = *static_cast<void**>(block);
    } else {
        if (static_cast<std::size_t>(bump_end_ - bump_) < block_size_)
            next_slab();
        block = bump_;
        bump_ += block_size_;
        ASAN_UNPOISON_MEMORY_REGION(block, block_size_);
    }
    ++live_;
    return block;
}

void EntityPool::release(void* block) noexcept
{
    if (!block)
        return;
    const Lock lock(*this);
    *static_cast<void**>(block) = free_list_; // a poisoned (already freed) block is reported here
    free_list_ = block;
    ASAN_POISON_MEMORY_REGION(block, block_size_);
    if (--live_ == 0 && !slabs_.empty()) {
        free_list_ = nullptr;
        current_ = 0;
        bump_ = slabs_[0].start;
        bump_end_ = bump_ + slabs_[0].bytes;
    }
}

bool EntityPool::give_back_pages()
{
    const Lock lock(*this);
    if (live_ != 0)
        return false;
    // No block is live: the free list is empty and the bump pointer at the
    // first slab, so nothing the pool reads lies in the slabs.
    for (const Slab& slab : slabs_)
        madvise(slab.start, slab.bytes, MADV_DONTNEED);
    return true;
}

std::size_t EntityPool::live_blocks() const
{
    const Lock lock(*this);
    return live_;
}

std::size_t EntityPool::reserved_bytes() const
{
    const Lock lock(*this);
    return reserved_bytes_;
}

void* pooled_new(EntityPool& pool, std::size_t size)
{
    return size == pool.object_size() ? pool.allocate() : ::operator new(size);
}

void pooled_delete(EntityPool& pool, void* block, std::size_t size) noexcept
{
    if (size == pool.object_size())
        pool.release(block);
    else
        ::operator delete(block, size);
}

} // namespace corvex
