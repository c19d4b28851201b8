// The edge and facet builds find entities through key tables; they must
// leave exactly what the neighbour-array scan of the construction leaves:
// the same ids in the same order, the same neighbour arrays, element slots,
// facet points, edges and elements and normals. The reference here
// is that scan (the point list's find-or-register calls), run on a second
// copy of the same mesh: a gmsh mesh in its scattered order, and boxes of
// prisms and of bricks; then both copies take the appended constructions,
// where every key meets entities older than the build.
#include "box_mesh.h"
#include "mesh_reading.h"

#include "Fem3d_Mesh.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"

#include "detail/element_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using voluna::detail::kKindTables;

int id_of(const fem3d_Edge* e)
{
    return e ? e->id : -1;
}
int id_of(const fem3d_Facet* f)
{
    return f ? f->id : -1;
}
int id_of(const fem3d_Element* el)
{
    return el ? el->id : -1;
}
int id_of(const fem3d_Point* p)
{
    return p ? p->id : -1;
}

// Everything the builds set, by ids, in list order.
struct Snapshot {
    std::vector<long> ids;
    std::vector<double> values;
};

Snapshot snapshot(const Fem3d_Mesh& mesh)
{
    Snapshot s;
    auto& v = s.ids;
    v.push_back(mesh.edges->count);
    v.push_back(mesh.facets->count);
    for (const fem3d_Point* p = mesh.points->head; p; p = p->next) {
        v.push_back(p->n_nb_edge);
        for (int k = 0; k < p->n_nb_edge; ++k)
            v.push_back(id_of(p->nb_edge[k]));
        v.push_back(p->n_nb_facet);
        for (int k = 0; k < p->n_nb_facet; ++k)
            v.push_back(id_of(p->nb_facet[k]));
    }
    for (const fem3d_Edge* e = mesh.edges->head; e; e = e->next) {
        v.push_back(e->id);
        v.push_back(id_of(e->p[0]));
        v.push_back(id_of(e->p[1]));
    }
    for (const fem3d_Facet* f = mesh.facets->head; f; f = f->next) {
        v.push_back(f->id);
        v.push_back(f->n_points);
        for (int m = 0; m < f->n_points; ++m) {
            v.push_back(id_of(f->points[m]));
            v.push_back(id_of(f->edges[m]));
        }
        v.push_back(id_of(f->elem[0]));
        v.push_back(id_of(f->elem[1]));
        v.push_back(f->orient);
        s.values.insert(s.values.end(), {f->on[0], f->on[1], f->on[2]});
    }
    for (const fem3d_Element* el = mesh.elements->head; el; el = el->next) {
        for (int k = 0; k < el->n_edges; ++k)
            v.push_back(id_of(el->edges[k]));
        for (int k = 0; k < el->n_facets; ++k)
            v.push_back(id_of(el->facets[k]));
    }
    return s;
}

// The construction as its steps read, finding entities by the point
// list's scans; `appended` keeps the existing entities and renumbers them.
void scan_build(Fem3d_Mesh& mesh, bool appended)
{
    fem3d_EdgeList& edges = *mesh.edges;
    fem3d_FacetList& facets = *mesh.facets;
    if (appended) {
        edges.reassign_id_from_0();
        facets.reassign_id_from_0();
    }
    auto* cand = new fem3d_Edge;
    for (fem3d_Element* el = mesh.elements->head; el; el = el->next) {
        const auto& table = kKindTables[el->kind];
        for (int k = 0; k < table.n_edges; ++k) {
            fem3d_Point* a = el->vertices[table.edge_vertices[k][0]];
            fem3d_Point* b = el->vertices[table.edge_vertices[k][1]];
            if (table.sort_by_id && b->id < a->id)
                std::swap(a, b);
            fem3d_Edge* e = mesh.points->neighbor_edge_insert(a, b, cand);
            if (e == nullptr) {
                e = cand;
                e->p[0] = a;
                e->p[1] = b;
                e->id = edges.count++;
                (edges.tail ? edges.tail->next : edges.head) = e;
                edges.tail = e;
                cand = new fem3d_Edge;
            }
            el->edges[k] = e;
        }
    }
    delete cand;
    edges.tail->next = nullptr;
    auto* fcand = new fem3d_Facet;
    for (fem3d_Element* el = mesh.elements->head; el; el = el->next) {
        const auto& table = kKindTables[el->kind];
        for (int s = 0; s < table.n_facets; ++s) {
            const int n = table.facet_size[s];
            fem3d_Point* key[4] = {};
            for (int m = 0; m < n; ++m)
                key[m] = el->vertices[table.facet_vertices[s][m]];
            if (table.sort_by_id)
                std::sort(key, key + 3,
                          [](const fem3d_Point* a, const fem3d_Point* b) { return a->id < b->id; });
            fem3d_Facet* f = mesh.points->neighbor_facet_insert(key[0], key[1], key[2], fcand);
            if (f != nullptr) {
                el->facets[s] = f;
                f->elem[f->elem[0] == nullptr ? 0 : 1] = el;
                for (int m = 0; m < n; ++m)
                    if (f->edges[m] == nullptr)
                        f->edges[m] = el->edges[table.facet_edges[s][m]];
                continue;
            }
            f = fcand;
            if (n == 3)
                f->make_triangle_storage();
            else
                f->make_quad_storage();
            for (int m = 0; m < n; ++m) {
                f->points[m] = key[m];
                f->edges[m] = el->edges[table.facet_edges[s][m]];
            }
            f->id = facets.count++;
            f->elem[0] = el;
            f->elem[1] = nullptr;
            el->facets[s] = f;
            (facets.tail ? facets.tail->next : facets.head) = f;
            facets.tail = f;
            fcand = new fem3d_Facet;
        }
    }
    delete fcand;
    facets.tail->next = nullptr;
    for (fem3d_Facet* f = facets.head; f; f = f->next)
        if (f->elem[1] == nullptr)
            f->get_outer_normal();
}

// Builds a fresh copy's entities again by the scan.
void rebuild_by_scan(Fem3d_Mesh& mesh)
{
    for (fem3d_Point* p = mesh.points->head; p; p = p->next) {
        p->clear_neighbor_edge();
        p->clear_neighbor_facet();
    }
    for (fem3d_Element* el = mesh.elements->head; el; el = el->next) {
        std::fill(el->edges, el->edges + el->n_edges, nullptr);
        std::fill(el->facets, el->facets + el->n_facets, nullptr);
    }
    mesh.edges->delete_edge_list();
    mesh.facets->delete_facet_list();
    mesh.edges->head = mesh.edges->tail = nullptr;
    mesh.edges->count = 0;
    mesh.facets->head = mesh.facets->tail = nullptr;
    mesh.facets->count = 0;
    scan_build(mesh, false);
}

void expect_same(const Fem3d_Mesh& built, const Fem3d_Mesh& scanned)
{
    const Snapshot a = snapshot(built), b = snapshot(scanned);
    ASSERT_EQ(a.ids.size(), b.ids.size());
    EXPECT_TRUE(a.ids == b.ids);
    // Both compute the same expressions on the same points: bit for bit.
    EXPECT_TRUE(a.values == b.values);
}

std::string file_text(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct BuildCase {
    const char* name;
    std::string text;
};

void PrintTo(const BuildCase& c, std::ostream* os)
{
    *os << c.name;
}

class BuildOrder : public testing::TestWithParam<BuildCase> {};

TEST_P(BuildOrder, KeyTablesLeaveWhatTheNeighbourScanLeaves)
{
    const std::string& text = GetParam().text;
    ASSERT_FALSE(text.empty());
    auto built = voluna_test::read_prbmsh_text(text);
    auto scanned = voluna_test::read_prbmsh_text(text);
    rebuild_by_scan(*scanned);
    ASSERT_GT(built->facets->count, 0);
    expect_same(*built, *scanned);

    // Appended: every key now finds an older entity on its first point.
    built->edges->build_edge_list_appended(built->elements, built->points);
    built->facets->build_facet_list_appended(built->elements, built->points);
    scan_build(*scanned, true);
    expect_same(*built, *scanned);
}

INSTANTIATE_TEST_SUITE_P(
    Meshes, BuildOrder,
    testing::Values(BuildCase{"gmsh_coax",
                              file_text(std::string(VOLUNA_TEST_DATA) + "/coax_h0.5.prbmsh")},
                    BuildCase{"prisms", voluna_test::solid_box_prbmsh_text(1, 3, 1.0)},
                    BuildCase{"bricks", voluna_test::solid_box_prbmsh_text(2, 3, 1.0)}),
    [](const testing::TestParamInfo<BuildCase>& info) { return std::string(info.param.name); });

} // namespace
