// Element-test helpers; see element_fixtures.h.
#include "support/element_fixtures.h"

#include "fem2d_DomainList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"

namespace element_fixtures {

LocalBuffer::LocalBuffer()
{
    for (int i = 0; i < 12; ++i)
        rows[i] = values[i].data();
}

fem2d_Basis full_basis()
{
    fem2d_Basis basis;
    basis.set_integration(3);
    return basis;
}

fem2d_Triangle* RegionMesh::triangle(int id) const
{
    return mesh_fixtures::triangle_by_id(*mesh, id);
}

RegionMesh region_mesh(const std::vector<std::array<double, 2>>& points,
                       const std::vector<std::array<int, 3>>& triangles, fem_Material* material)
{
    RegionMesh result;
    result.mesh = mesh_fixtures::make_mesh({points, triangles, {}});
    const int id = result.mesh->triangles->head->domain_index;
    fem2d_DomainList* list = mesh_fixtures::add_domains(*result.mesh, {{id, material}});
    mesh_fixtures::bind_domains(*result.mesh);
    result.domain = list->head;
    return result;
}

}  // namespace element_fixtures
