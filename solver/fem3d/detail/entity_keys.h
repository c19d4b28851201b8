// Find-or-register tables of the edge and facet builds. The builds key an
// entity by its ordered points and keep it in its first point's neighbour
// array; scanning that array touches every entity record already met there,
// which on a large mesh costs a cache miss per record. A table maps the key
// (first point, further points) straight to the entity instead, and stays
// exactly equivalent to the scan:
// - before its first insert, the build enters the neighbour entries of
//   every point its elements name, in array order with the first of equal
//   keys kept (a point marker records a point entered; a fresh mesh has
//   no entries, so no markers);
// - an entity made during the build is entered when it is made, so a hit
//   is always the entity the scan would have found first.
#pragma once

#include "detail/prefetch.h"

#include <sys/mman.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace voluna::detail {

// Open-addressed table of N point pointers to a value pointer and a
// caller's word (`aux`). A key whose second pointer is null marks a point
// whose old entries were entered.
template <int N, class Value> class EntityKeyTable {
public:
    using Key = std::array<const void*, N>;
    struct Slot {
        Key key{};
        Value* value = nullptr;
        std::uint32_t aux = 0;
    };
    // The word of the entries that existed before the build.
    static constexpr std::uint32_t kOld = 0xffffffffu;

    // Room for about `expected` keys before the table grows.
    explicit EntityKeyTable(std::size_t expected) { resize(capacity_for(expected)); }
    ~EntityKeyTable() { unmap(slots_, capacity_); }
    EntityKeyTable(const EntityKeyTable&) = delete;
    EntityKeyTable& operator=(const EntityKeyTable&) = delete;

    // The slot of key, or null.
    Slot* find(const Key& key)
    {
        for (std::size_t i = hash(key) & mask_;; i = (i + 1) & mask_) {
            Slot& s = slots_[i];
            if (s.value == nullptr)
                return nullptr;
            if (same(s.key, key))
                return &s;
        }
    }

    // Asks the processor for key's first slot ahead of a find.
    void prefetch(const Key& key) const { prefetch_line(&slots_[hash(key) & mask_]); }

    // Enters key with value and aux unless the key is there already (the
    // first entry stays, as the first match of a scan would).
    void insert(const Key& key, Value* value, std::uint32_t aux)
    {
        if (4 * (used_ + 1) > 3 * capacity_)
            grow();
        for (std::size_t i = hash(key) & mask_;; i = (i + 1) & mask_) {
            Slot& s = slots_[i];
            if (s.value == nullptr) {
                s.key = key;
                s.value = value;
                s.aux = aux;
                ++used_;
                return;
            }
            if (same(s.key, key))
                return;
        }
    }

    // True the first time it is asked for point p (and records p).
    bool first_visit(const void* p)
    {
        Key marker{};
        marker[0] = p;
        if (find(marker) != nullptr)
            return false;
        insert(marker, reinterpret_cast<Value*>(&marker_value_), kOld);
        return true;
    }

private:
    static std::size_t capacity_for(std::size_t expected)
    {
        std::size_t c = 64;
        while (3 * c < 4 * expected)
            c *= 2;
        return c;
    }

    static bool same(const Key& a, const Key& b)
    {
        for (int i = 0; i < N; ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }

    static std::size_t hash(const Key& key)
    {
        std::uint64_t h = 0x9e3779b97f4a7c15ull;
        for (const void* p : key) {
            h ^= static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
            h *= 0xff51afd7ed558ccdull;
            h ^= h >> 32;
        }
        return static_cast<std::size_t>(h);
    }

    // Slots on fresh zeroed pages (all-zero is an empty slot), advised for
    // huge pages: lookups land anywhere in the table.
    static Slot* map(std::size_t capacity)
    {
        void* p = mmap(nullptr, capacity * sizeof(Slot), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        madvise(p, capacity * sizeof(Slot), MADV_HUGEPAGE);
        return static_cast<Slot*>(p);
    }

    static void unmap(Slot* slots, std::size_t capacity)
    {
        if (slots != nullptr)
            munmap(slots, capacity * sizeof(Slot));
    }

    void resize(std::size_t capacity)
    {
        slots_ = map(capacity);
        capacity_ = capacity;
        mask_ = capacity - 1;
        used_ = 0;
    }

    void grow()
    {
        Slot* const old = slots_;
        const std::size_t old_capacity = capacity_;
        resize(2 * old_capacity);
        for (std::size_t i = 0; i < old_capacity; ++i)
            if (old[i].value != nullptr)
                insert(old[i].key, old[i].value, old[i].aux);
        unmap(old, old_capacity);
    }

    Slot* slots_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t mask_ = 0;
    std::size_t used_ = 0;
    char marker_value_ = 0; // the non-null value of the point markers
};

} // namespace voluna::detail
