// Whole-mesh topology changes: the mirror image in z = 0 (a conforming
// double of the volume, plane facets shared by both halves), the switch of
// moving elements onto the images of a sliding interface (all three
// passes, the fixed side untouched), the rigidly moving points of a part
// and the exchange of element places in a domain at the head of the list.
#include "Fem3d_Mesh.h"
#include "fem3d_Bndcd.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Motion.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Tetra.h"

#include "support/box_mesh.h"
#include "support/mesh_reading.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr double kEps = 1e-12;

// Builds a row of nx unit cubes along x and puts each in the domain that domain_of returns for its
// cube indices. The file sits in a folder object local to this function, so the mesh has to be
// read completely before the return.
std::unique_ptr<Fem3d_Mesh> bar(int nx, const std::function<int(int, int, int)>& domain_of)
{
    ombrelix_test::TempFolder folder;
    const std::string path = (folder.path() / "bar.prbmsh").string();
    voluna_test::write_bar_domains_prbmsh(path, nx, 1, 1, 1.0 * nx, 1.0, 1.0, domain_of);
    auto mesh = voluna_test::read_prbmsh_file(path);
    voluna_test::attach_domains(*mesh);
    return mesh;
}

// Takes a snapshot of the element pointers in list order. The vector keeps that order when the
// list is later extended or rearranged, which is what the tests compare against.
std::vector<fem3d_Element*> elements_of(const Fem3d_Mesh& mesh)
{
    std::vector<fem3d_Element*> all;
    for (fem3d_Element* el = mesh.elements->head; el; el = el->next)
        all.push_back(el);
    return all;
}

TEST(MeshReflection, TheMirrorDoublesTheVolumeAndSharesThePlane)
{
    ombrelix_test::TempFolder folder;
    const std::string path = (folder.path() / "box.prbmsh").string();
    // Domains 1 and 2 (x below and above 1/2): their mirrors are 3 and 4.
    voluna_test::write_box_domains_prbmsh(path, 2, 1.0, [](int i, int, int) { return i + 1; });
    auto mesh = voluna_test::read_prbmsh_file(path);
    voluna_test::attach_domains(*mesh);
    const voluna_test::BoxCounts n = voluna_test::box_counts(2);
    const double volume = voluna_test::total_volume(*mesh);
    // Taken before the reflection: afterwards the same list also holds the mirrored elements, and
    // they would be treated as sources too.
    const auto sources = elements_of(*mesh);
    std::map<const fem3d_Element*, std::vector<const fem3d_Point*>> source_vertices;
    // The vertices are copied out beforehand, so the expectation does not rest on what the
    // elements hold after the change.
    for (const fem3d_Element* el : sources)
        source_vertices[el].assign(el->vertices, el->vertices + 4);
    const int domains_before = mesh->domains->count;

    mesh->copy_mesh_reflection();

    EXPECT_EQ(mesh->points->count, n.points + 18); // the 9 points of z = 0 are shared
    EXPECT_EQ(mesh->elements->count, 2 * n.elements);
    EXPECT_EQ(mesh->domains->count, 2 * domains_before);
    EXPECT_NEAR(voluna_test::total_volume(*mesh), 2.0 * volume, 1e-12);
    for (const fem3d_Element* el : sources) {
        const fem3d_Element* m = el->duplicate;
        ASSERT_NE(m, nullptr);
        // A reflection reverses the handedness of a tetrahedron, so the sign of its triple product
        // turns; the stored volume must be positive all the same.
        EXPECT_GT(m->volume, 0.0);
        EXPECT_EQ(m->domain, el->domain->mirror);
        // The original ids are 1 and 2, so the mirrors continue with 3 and 4. The lookup by id
        // must lead to the same object as the element's own pointer.
        EXPECT_EQ(m->domain_id, el->domain_id + 2);
        EXPECT_EQ(mesh->domains->get_domain_by_id(m->domain_id), m->domain);
        EXPECT_EQ(m->domain->material, el->domain->material);
        // Its vertices are the mirrors of the source's, in ascending ids.
        std::multiset<std::tuple<double, double, double>> want, got;
        // Sorting by id may permute the vertices, hence multisets. Exact comparison works because
        // negating z involves no rounding, and for points on the plane -0.0 equals 0.0.
        for (const fem3d_Point* p : source_vertices[el])
            want.insert({p->x, p->y, -p->z});
        for (int k = 0; k < 4; ++k) {
            got.insert({m->vertices[k]->x, m->vertices[k]->y, m->vertices[k]->z});
            if (k > 0) {
                EXPECT_LT(m->vertices[k - 1]->id, m->vertices[k]->id);
            }
        }
        EXPECT_EQ(got, want);
    }
    int plane = 0;
    for (const fem3d_Facet* f = mesh->facets->head; f; f = f->next) {
        const bool on_plane = std::fabs(f->points[0]->z) < kEps &&
                              std::fabs(f->points[1]->z) < kEps &&
                              std::fabs(f->points[2]->z) < kEps;
        if (!on_plane)
            continue;
        ++plane;
        EXPECT_NE(f->elem[0], nullptr);
        EXPECT_NE(f->elem[1], nullptr) << "facet " << f->id << " joins one half only";
    }
    // The plane z = 0 has 2 x 2 squares of two triangles each, so 8 facets. Facets doubled instead
    // of shared would raise this number and leave each with one element.
    EXPECT_EQ(plane, 8);
}

// A bar of two cubes: domain 1 (x < 1) fixed, domain 2 (x > 1) moving; the
// interface x = 1 is split as a sliding boundary does.
struct SlidingBar {
    std::unique_ptr<Fem3d_Mesh> mesh = bar(2, [](int i, int, int) { return i + 1; });
    fem3d_Motion motion;
    std::set<const fem3d_Point*> interface_points;
    std::vector<fem3d_Facet*> interface_facets;

    // The interface facets are collected first and duplicated in a second pass. The images lie at
    // the same place, so a single pass over the growing facet list could take them for interface
    // facets as well.
    SlidingBar()
    {
        for (fem3d_Facet* f = mesh->facets->head; f; f = f->next)
            if (on_interface(f->points[0]) && on_interface(f->points[1]) &&
                on_interface(f->points[2]))
                interface_facets.push_back(f);
        for (fem3d_Facet* f : interface_facets) {
            for (int m = 0; m < 3; ++m) {
                interface_points.insert(f->points[m]);
                // The two triangles share two corners, so some points come up twice; the second
                // request gets the image that is already there. With false the image stays at the
                // same coordinates.
                mesh->points->duplicate(f->points[m], false);
            }
            for (int m = 0; m < 3; ++m)
                mesh->edges->duplicate(f->edges[m]);
            mesh->facets->duplicate(f, -9);
        }
        mesh->domains->get_domain_by_id(2)->set_motion(&motion);
    }
    static bool on_interface(const fem3d_Point* p) { return std::fabs(p->x - 1.0) < kEps; }
};

TEST(MortarLinking, MovingElementsTakeTheImagesOfTheInterface)
{
    SlidingBar b;
    ASSERT_EQ(b.interface_facets.size(), 2u);
    // The switch overwrites vertices in place, so the original ones must be recorded to know which
    // image to expect.
    std::map<const fem3d_Element*, std::vector<const fem3d_Point*>> before;
    for (const fem3d_Element* el : elements_of(*b.mesh))
        before[el].assign(el->vertices, el->vertices + 4);

    fem3d_BndcdList without;
    // Without a slip boundary in the list the call must change nothing, even though the images and
    // the motion are already in place.
    b.mesh->link_mortar_slave(&without);
    for (const fem3d_Element* el : elements_of(*b.mesh))
        EXPECT_EQ(std::vector<const fem3d_Point*>(el->vertices, el->vertices + 4), before[el]);

    fem3d_BndcdList list;
    list.slip.append(new fem3d_SlipBndr);
    b.mesh->link_mortar_slave(&list);
    int touching = 0;
    for (const fem3d_Element* el : elements_of(*b.mesh)) {
        const bool moves = el->domain_id == 2;
        bool touches = false;
        for (int k = 0; k < 4; ++k) {
            const fem3d_Point* original = before[el][k];
            touches = touches || b.interface_points.count(original) != 0;
            const bool switched = b.interface_points.count(original) != 0 && moves;
            // A vertex is exchanged only when both hold: it lies on the interface and its element
            // is in the moving domain 2. Fixed elements keep the originals, and moving elements
            // keep their vertices away from the interface.
            const fem3d_Point* want = switched ? original->image : original;
            // The vertex is searched for rather than compared by position, since the switch may
            // reorder the vertices of an element.
            EXPECT_TRUE(std::find(el->vertices, el->vertices + 4, want) != el->vertices + 4)
                << "element " << el->id << " vertex " << original->id;
        }
        touching += touches && moves ? 1 : 0;
        // Its edges and facets join only its own vertices.
        for (int k = 0; k < 6; ++k)
            for (const fem3d_Point* p : el->edges[k]->p)
                EXPECT_TRUE(std::find(el->vertices, el->vertices + 4, p) != el->vertices + 4)
                    << el->id;
        for (int k = 0; k < 4; ++k)
            for (int m = 0; m < 3; ++m)
                EXPECT_TRUE(std::find(el->vertices, el->vertices + 4, el->facets[k]->points[m]) !=
                            el->vertices + 4)
                    << el->id;
    }
    // Moving elements meet the interface by a facet, an edge or a point.
    EXPECT_GT(touching, 2);
    // The original facet ends up with the fixed element alone and its image with the moving one,
    // so the two sides no longer share a facet.
    for (const fem3d_Facet* f : b.interface_facets) {
        ASSERT_NE(f->elem[0], nullptr);
        EXPECT_EQ(f->elem[0]->domain_id, 1);
        EXPECT_EQ(f->elem[1], nullptr);
        ASSERT_NE(f->image->elem[0], nullptr);
        EXPECT_EQ(f->image->elem[0]->domain_id, 2);
    }
    list.delete_bndcd_list();
}

// Three cubes: stator (domain 1), band (3), rotor (2); the rotor's points
// move, those it shares with the band do not.
TEST(MovingPart, ThePointsOnTheBandStayBehind)
{
    // The rotor covers x from 2 to 3 and meets the band at x = 2.
    auto mesh = bar(3, [](int i, int, int) { return i == 0 ? 1 : (i == 1 ? 3 : 2); });
    mesh->mark_points_inside_mv_domain(3, {2});
    int moved = 0;
    for (const fem3d_Point* p = mesh->points->head; p; p = p->next) {
        // Labels must be back at zero for every point when the call returns.
        EXPECT_EQ(p->label, 0);
        const bool inside = p->x > 2.0 + kEps;
        EXPECT_EQ(p->in_moving_part != 0, inside) << p->id << " at x = " << p->x;
        moved += p->in_moving_part;
    }
    // Only the four corners at x = 3 move; the four at x = 2 also belong to the band and stay.
    EXPECT_EQ(moved, 4);
}

TEST(ElementOrder, TheOuterThirdsOfADomainExchangeEvenAtTheListHead)
{
    struct Row {
        int cubes_in_domain; // 6 elements each
        int exchanged;       // pairs
    };
    for (const Row row : {Row{1, 2}, Row{2, 4}}) {
        SCOPED_TRACE(row.cubes_in_domain);
        auto mesh = bar(3, [&](int i, int, int) { return i < row.cubes_in_domain ? 1 : 2; });
        const auto before = elements_of(*mesh);
        // The case depends on domain 1 standing at the very start of the list, where an exchange
        // also has to move the head pointer.
        ASSERT_EQ(before.front()->domain_id, 1);
        std::vector<fem3d_Element*> domain;
        for (fem3d_Element* el : before)
            if (el->domain_id == 1)
                domain.push_back(el);
        const int n_all = static_cast<int>(before.size());
        std::vector<int> table(static_cast<std::size_t>(n_all));
        // Each entry is tagged with its own index, so after the exchange a value tells which
        // element's entry has come to that place.
        for (int k = 0; k < n_all; ++k)
            table[static_cast<std::size_t>(k)] = 100 + k;
        std::vector<int*> tables = {table.data(), nullptr, nullptr, nullptr};
        // The ids are noted before the call because they serve as places in the list and in the
        // table, whichever element stands there afterwards.
        std::vector<int> ids_before;
        for (const fem3d_Element* el : domain)
            ids_before.push_back(el->id);

        testing::internal::CaptureStdout();
        mesh->modify_element_order(1, tables.data());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

        const auto after = elements_of(*mesh);
        ASSERT_EQ(after.size(), before.size());
        const int n = static_cast<int>(domain.size());
        for (int k = 0; k < n; ++k) {
            // The outer thirds are exchanged end for end and the middle stays. With n = 6 and 2
            // pairs, places 0 to 5 receive the former elements 5, 4, 2, 3, 1, 0.
            const int partner =
                k < row.exchanged ? n - 1 - k : (k >= n - row.exchanged ? n - 1 - k : k);
            EXPECT_EQ(after[static_cast<std::size_t>(ids_before[static_cast<std::size_t>(k)])],
                      domain[static_cast<std::size_t>(partner)]);
            // The table must move in step with the elements: place 0 of the six-element domain now
            // holds 105, the entry of former element 5.
            EXPECT_EQ(table[static_cast<std::size_t>(ids_before[static_cast<std::size_t>(k)])],
                      100 + ids_before[static_cast<std::size_t>(partner)]);
        }
        EXPECT_EQ(mesh->elements->head, domain.back());
        // Domain 2 always fills the last cube, so the end of the whole list is outside the
        // exchange and must not change.
        EXPECT_EQ(mesh->elements->tail, before.back());
        EXPECT_EQ(mesh->elements->tail->next, nullptr);
    }
}

} // namespace
