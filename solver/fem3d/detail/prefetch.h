// A cache-line load hint for loops bound by memory latency (the mesh
// builds and the element walks, whose records lie far apart).
#pragma once

namespace voluna::detail {

// Asks the processor for the cache line at p ahead of its use.
inline void prefetch_line(const void* p)
{
#if defined(__x86_64__)
    // The instruction itself: GCC dropped __builtin_prefetch's hints from
    // these loops (no prefetch instruction in the library). It never
    // faults, whatever the address.
    asm volatile("prefetcht0 (%0)" : : "r"(p));
#else
    __builtin_prefetch(p);
#endif
}

} // namespace voluna::detail

namespace voluna::detail {

// Elements between the one worked on and the one whose vertex records are
// asked for: a mesh generator's element order need not follow its point
// order, so most vertex records of an element walk lie far apart.
inline constexpr int kVertexLookAhead = 4;

// The record n places after head along `next` (or null).
template <class Record> const Record* chain_ahead(const Record* head, int n)
{
    for (int k = 0; k < n && head != nullptr; ++k)
        head = head->next;
    return head;
}

// The element kVertexLookAhead places after head (or null).
template <class Element> const Element* vertex_lookahead_start(const Element* head)
{
    return chain_ahead(head, kVertexLookAhead);
}

// Asks for the vertex records of *ahead (and with `edges` its edge records)
// and moves ahead on by one.
template <class Element> void prefetch_vertices(const Element*& ahead, bool edges = false)
{
    if (ahead == nullptr)
        return;
    for (int i = 0; i < ahead->n_vertices; ++i)
        prefetch_line(ahead->vertices[i]);
    for (int i = 0; edges && i < ahead->n_edges; ++i)
        prefetch_line(ahead->edges[i]);
    ahead = ahead->next;
}

} // namespace voluna::detail
