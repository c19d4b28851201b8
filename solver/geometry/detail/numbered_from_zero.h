// A model mesh numbered 0 .. n-1 for the life of a guard: the mesh files
// number their points, edges and facets by position (a remeshed part keeps
// the ids that continue the whole mesh's numbering); the ids come back when
// the guard goes. Shared by the seams of Planix and Voluna.
#pragma once

#include "UniMesh.h"
#include "mesh_Edge.h"
#include "mesh_EdgeList.h"
#include "mesh_Facet.h"
#include "mesh_FacetList.h"
#include "mesh_Point.h"
#include "mesh_PointList.h"

#include <cstddef>
#include <vector>

namespace shapel_detail {

class NumberedFromZero {
public:
    explicit NumberedFromZero(UniMesh& mesh) : mesh_(mesh)
    {
        for (mesh_Point* p = mesh.points ? mesh.points->head_point : nullptr; p; p = p->next)
            points_.push_back(p->id);
        for (mesh_Edge* e = mesh.edges ? mesh.edges->head_edge : nullptr; e; e = e->next)
            edges_.push_back(e->id);
        for (mesh_Facet* f = mesh.facets ? mesh.facets->head_facet : nullptr; f; f = f->next)
            facets_.push_back(f->id);
        mesh.rearrange_id();
    }
    ~NumberedFromZero()
    {
        std::size_t k = 0;
        for (mesh_Point* p = mesh_.points ? mesh_.points->head_point : nullptr; p; p = p->next)
            p->id = points_[k++];
        k = 0;
        for (mesh_Edge* e = mesh_.edges ? mesh_.edges->head_edge : nullptr; e; e = e->next)
            e->id = edges_[k++];
        k = 0;
        for (mesh_Facet* f = mesh_.facets ? mesh_.facets->head_facet : nullptr; f; f = f->next)
            f->id = facets_[k++];
    }
    NumberedFromZero(const NumberedFromZero&) = delete;
    NumberedFromZero& operator=(const NumberedFromZero&) = delete;

private:
    UniMesh& mesh_;
    std::vector<int> points_, edges_, facets_;
};

} // namespace shapel_detail
