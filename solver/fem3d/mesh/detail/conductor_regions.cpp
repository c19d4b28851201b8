#include "mesh/detail/conductor_regions.h"

#include "Fem3d_Mesh.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"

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

} // namespace voluna::detail
