/*
 * Builds small meshes for the tests from explicit nodes and elements, and measures tetrahedra.
 * Nodes come first: add_nodes() fills point_map, through which add_block() and add_facet() turn
 * node ids into pointers. build_3d() then derives edges and facets from the blocks, while the flat
 * square derives its edges from its facets. Ids and list counts are kept by hand on each append,
 * so ids run from 0 in list order. Boundary refs can be set only after building, when a missing
 * second neighbour shows what lies on the boundary.
 */
#include "mesh_fixtures.h"

#include <array>
#include <cmath>

namespace gridova_test {

void add_nodes(UniMesh& mesh, const std::vector<std::array<double, 3>>& xyz)
{
    if (!mesh.points)
        mesh.points = new mesh_PointList;
    for (const auto& p : xyz) {
        // The count before the append is the new node's id, so a second call continues the
        // numbering. The qualified name is needed because the method count() hides the base
        // member.
        auto* node = new mesh_Point(mesh.points->mesh_EntityList::count, p[0], p[1], p[2]);
        // Position 1 << 30 lies far past the end of these small lists, which makes the insertion
        // an append.
        mesh.points->point_insert(1 << 30, node);
        ++mesh.points->mesh_EntityList::count;
    }
    // Rebuilt from the whole list, not just the new nodes, so that point_map[id] is the node with
    // that id.
    mesh.point_map.clear();
    for (mesh_Point* q = mesh.points->head_point; q; q = q->next)
        mesh.point_map.push_back(q);
}

mesh_Block* add_block(UniMesh& mesh, KORSM_EntityType t, const std::vector<int>& node_ids, int ref)
{
    if (!mesh.blocks)
        mesh.blocks = new mesh_BlockList;
    std::vector<mesh_Point*> nodes;
    // Each id indexes point_map directly, so its node must have been added before.
    for (int id : node_ids)
        nodes.push_back(mesh.point_map[id]);
    auto* b = new mesh_Block(t, nodes, 0);
    b->id = mesh.blocks->mesh_EntityList::count++;
    b->ref = ref;
    mesh.blocks->entity_insert(1 << 30, b);
    return b;
}

mesh_Facet* add_facet(UniMesh& mesh, KORSM_EntityType t, const std::vector<int>& node_ids, int ref)
{
    if (!mesh.facets)
        mesh.facets = new mesh_FacetList;
    auto* f = new mesh_Facet(t);
    // Reads as many ids as the kind has points, so node_ids must hold at least n_points entries.
    for (int k = 0; k < f->n_points; ++k)
        f->points[k] = mesh.point_map[node_ids[k]];
    f->id = mesh.facets->mesh_EntityList::count++;
    f->ref = ref;
    mesh.facets->entity_insert(1 << 30, f);
    return f;
}

void build_3d(UniMesh& mesh)
{
    delete mesh.edges;
    delete mesh.facets;
    for (mesh_Point* p = mesh.points->head_point; p; p = p->next)
        p->clear_neighbors(); // they held the entities just freed
    mesh.edges = new mesh_EdgeList;
    // Edges must exist before facets: the facet builder fills a facet's edge slots by searching
    // the edges stored in its block.
    mesh.edges->build_edge_list(mesh.blocks, mesh.points);
    mesh.facets = new mesh_FacetList;
    mesh.facets->build_facet_list(mesh.blocks, mesh.points);
    mesh.Count();
}

namespace {
// Returns the side, 1 to 6, whose plane holds the facet's first three points, or 0 if there is
// none. For y = 1, axis is 1 and hi is 1, giving 2 * 1 + 1 + 1 = 4.
int side_of(const mesh_Facet* f)
{
    constexpr double tol = 1e-12; // coordinates are exact multiples of 1/n
    for (int axis = 0; axis < 3; ++axis) {
        for (int hi = 0; hi < 2; ++hi) {
            bool all = true;
            for (int k = 0; k < 3; ++k) {
                const double c = axis == 0   ? f->points[k]->x
                                 : axis == 1 ? f->points[k]->y
                                             : f->points[k]->z;
                all = all && std::abs(c - hi) < tol;
            }
            if (all)
                return 2 * axis + hi + 1;
        }
    }
    return 0;
}
} // namespace

std::unique_ptr<UniMesh> make_box(int n)
{
    auto mesh = std::make_unique<UniMesh>();
    std::vector<std::array<double, 3>> xyz;
    for (int k = 0; k <= n; ++k)
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i)
                xyz.push_back({double(i) / n, double(j) / n, double(k) / n});
    add_nodes(*mesh, xyz);
    // Matches the order of the loops above, with i running fastest. For n = 2, node (1, 2, 0) has
    // id 1 + 3 * (2 + 3 * 0) = 7.
    const auto node = [n](int i, int j, int k) { return i + (n + 1) * (j + (n + 1) * k); };
    // Kuhn split: paths 0 -> e_a -> e_a + e_b -> (1,1,1) over the six axis orders.
    const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                for (const auto& o : orders) {
                    // Each step raises one coordinate in the order o. In the single cube of n = 1,
                    // the order {1, 0, 2} visits nodes 0, 2, 3 and 7. Every path starts and ends
                    // on the same main diagonal, so the six tetrahedra share it.
                    int c[3] = {i, j, k};
                    std::vector<int> ids = {node(c[0], c[1], c[2])};
                    for (int s = 0; s < 3; ++s) {
                        ++c[o[s]];
                        ids.push_back(node(c[0], c[1], c[2]));
                    }
                    add_block(*mesh, KORSM_LinearTetra, ids, 1);
                }
    build_3d(*mesh);
    for (mesh_Facet* f = mesh->facets->head_facet; f; f = f->next)
        if (!f->block2)
            f->ref = side_of(f);
    // The refs were written after the count made in build_3d(), so the mesh is counted again.
    mesh->Count();
    return mesh;
}

std::unique_ptr<UniMesh> make_two_domain_square()
{
    auto mesh = std::make_unique<UniMesh>();
    add_nodes(*mesh, {{0, 0, 0}, {0.5, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5, 1, 0}, {1, 1, 0}});
    add_facet(*mesh, KORSM_LinearTriangle, {0, 1, 4}, 1);
    add_facet(*mesh, KORSM_LinearTriangle, {0, 4, 3}, 1);
    add_facet(*mesh, KORSM_LinearTriangle, {1, 2, 5}, 2);
    add_facet(*mesh, KORSM_LinearTriangle, {1, 5, 4}, 2);
    mesh->edges = new mesh_EdgeList;
    mesh->edges->build_edge_list(mesh->facets, mesh->points);
    // Six outer edges have one facet and get the ref. The interface edge between nodes 1 and 4 and
    // the two diagonals have two facets and are left as built.
    for (mesh_Edge* e = mesh->edges->head_edge; e; e = e->next)
        if (!e->facet2)
            e->ref = 7;
    mesh->Count();
    return mesh;
}

// One sixth of (a x c) . d, with the vectors taken from node 0. The corner (0,0,0), (1,0,0),
// (0,1,0), (0,0,1) gives +1/6, and swapping two of its nodes turns the sign.
double tetra_volume(const mesh_Block* b)
{
    const mesh_Point* const* p = b->points;
    const double a[3] = {p[1]->x - p[0]->x, p[1]->y - p[0]->y, p[1]->z - p[0]->z};
    const double c[3] = {p[2]->x - p[0]->x, p[2]->y - p[0]->y, p[2]->z - p[0]->z};
    const double d[3] = {p[3]->x - p[0]->x, p[3]->y - p[0]->y, p[3]->z - p[0]->z};
    return ((a[1] * c[2] - a[2] * c[1]) * d[0] + (a[2] * c[0] - a[0] * c[2]) * d[1] +
            (a[0] * c[1] - a[1] * c[0]) * d[2]) /
           6.0;
}

} // namespace gridova_test
