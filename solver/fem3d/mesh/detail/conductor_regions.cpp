/*
 * Finds the connected conductors of a mesh and assigns cuts to them. conductor_regions floods
 * through shared facets from each conducting element not yet numbered and fills a table indexed by
 * element id, so ids must not be negative. cut_regions needs that table from the same mesh: it
 * asks conducting_side for the element beside a facet and gives its region to the cuts on the
 * facet's edges.
 */
#include "mesh/detail/conductor_regions.h"

#include "Fem3d_Mesh.h"
#include "fem3d_Edge.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "mesh/detail/cut_terms.h"

#include <algorithm>
#include <cstddef>

namespace voluna::detail {

std::vector<int> conductor_regions(const Fem3d_Mesh& mesh)
{
    int n = 0;
    for (const fem3d_Element* el = mesh.elements->head; el; el = el->next)
        n = std::max(n, el->id + 1);
    std::vector<int> region(static_cast<std::size_t>(n), -1);
    int count = 0;
    std::vector<const fem3d_Element*> stack;
    for (const fem3d_Element* seed = mesh.elements->head; seed; seed = seed->next) {
        if (!seed->conductor || region[static_cast<std::size_t>(seed->id)] >= 0)
            continue;
        // Numbering an element when it is pushed, not when popped, keeps it from entering the
        // stack twice. With conducting elements 0, 1 and 3, where only 0 and 1 share a facet, and
        // a non-conducting 2, the table ends as 0, 0, -1, 1.
        region[static_cast<std::size_t>(seed->id)] = count;
        stack.push_back(seed);
        while (!stack.empty()) {
            const fem3d_Element* el = stack.back();
            stack.pop_back();
            for (int k = 0; k < el->n_facets; ++k)
                for (const fem3d_Element* next : el->facets[k]->elem)
                    if (next && next->conductor && region[static_cast<std::size_t>(next->id)] < 0) {
                        region[static_cast<std::size_t>(next->id)] = count;
                        stack.push_back(next);
                    }
        }
        ++count;
    }
    return region;
}

const fem3d_Element* conducting_side(const fem3d_Facet& f, const fem3d_Domain* side)
{
    const fem3d_Element* a = f.elem[0] && f.elem[0]->conductor ? f.elem[0] : nullptr;
    const fem3d_Element* b = f.elem[1] && f.elem[1]->conductor ? f.elem[1] : nullptr;
    // If side is the domain of neither element, the answer is a, as it is for a null side.
    if (a && b && side)
        return b->domain == side ? b : a;
    return a ? a : b;
}

std::map<int, int> cut_regions(const Fem3d_Mesh& mesh, const std::vector<int>& region)
{
    std::map<int, int> of;
    for (const fem3d_Facet* f = mesh.facets ? mesh.facets->head : nullptr; f; f = f->next) {
        const fem3d_Element* el = conducting_side(*f, nullptr);
        if (el == nullptr)
            continue;
        // emplace keeps the first region found for a cut; later facets carrying it change nothing.
        for (int k = 0; k < f->n_edges; ++k)
            for (const CutTerm& t : terms_of(*f->edges[k]))
                of.emplace(t.id, region[static_cast<std::size_t>(el->id)]);
    }
    return of;
}

} // namespace voluna::detail
