// What a mesh's facets hold, for comparing a read that kept only some facets
// (Fem3d_Mesh::require_facets built the rest) with an eager read: per facet
// in list order its id, points, sides, reference, side domains, normal,
// area, panel, DOF numbers, links and edges, then each element's facet ids.
#pragma once

#include "Fem3d_Mesh.h"
#include "fem3d_Edge.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Panel.h"
#include "fem3d_Point.h"

#include <vector>

namespace voluna_test {

inline std::vector<std::vector<double>> facet_records(Fem3d_Mesh& mesh)
{
    std::vector<std::vector<double>> out;
    const auto id = [](const auto* entity) {
        return entity ? static_cast<double>(entity->id) : -1.0;
    };
    for (fem3d_Facet* f = mesh.facets->head; f; f = f->next) {
        std::vector<double> r = {double(f->id),
                                 id(f->points[0]),
                                 id(f->points[1]),
                                 id(f->points[2]),
                                 id(f->elem[0]),
                                 id(f->elem[1]),
                                 double(f->ref),
                                 double(f->boundary_type),
                                 double(f->panel_tag[0]),
                                 double(f->panel_tag[1]),
                                 f->on[0],
                                 f->on[1],
                                 f->on[2],
                                 double(f->orient),
                                 f->area(),
                                 id(f->terminal),
                                 double(f->dof_no[0]),
                                 double(f->dof_no[1]),
                                 double(f->bem_id),
                                 double(f->n_links),
                                 double(f->label),
                                 double(f->next == nullptr ? 1 : 0)};
        for (int k = 0; k < 4; ++k)
            r.push_back(f->comp_dof_no[k]);
        for (int m = 0; m < f->n_edges; ++m)
            r.push_back(id(f->edges[m]));
        out.push_back(r);
    }
    std::vector<double> slots;
    for (const fem3d_Element* el = mesh.elements->head; el; el = el->next)
        for (int s = 0; s < el->n_facets; ++s)
            slots.push_back(id(el->facets[s]));
    out.push_back(slots);
    return out;
}

} // namespace voluna_test
