// Domain record and domain list: defaults and chaining, kind identification,
// circuit binding, grouping of the triangles, areas, post-processing
// selections, port areas and the node patches of a domain.
#include "support/mesh_fixtures.h"

#include "fem2d_CircuitList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_NodePatch.h"
#include "fem2d_Point.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Circuit.h"
#include "fem_Circuit_Port.h"
#include "fem_Material.h"
#include "yException2D.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <vector>

using namespace mesh_fixtures;

namespace {

constexpr double kAreaRounding = 1e-12; // sums of a few exact binary areas
constexpr double kAngleRounding = 1e-9; // degrees; acos near 0 and 180 loses digits

// Follows the next links from head and doesn't consult count or tail, so a wrongly spliced chain
// shows up as missing or reordered ids. A chain without a null end would keep the loop running.
std::vector<int> triangle_ids_in_chain(const Fem2d_Mesh& mesh)
{
    std::vector<int> ids;
    for (fem2d_Triangle* t = mesh.triangles->head; t; t = t->next)
        ids.push_back(t->id);
    return ids;
}

} // namespace

// Later tests lean on these values: a null first_triangle means the domain has not been grouped
// yet, and 12 element dofs is what a domain keeps unless something changes it.
TEST(Domain, FreshRecordHasTheDocumentedDefaults)
{
    const fem2d_Domain d;
    EXPECT_EQ(d.next, nullptr);
    EXPECT_EQ(d.first_triangle, nullptr);
    EXPECT_EQ(d.first_node_patch, nullptr);
    EXPECT_TRUE(d.domain_corner_patches.empty());
    EXPECT_EQ(d.face, nullptr);
    EXPECT_EQ(d.num_triangles, 0);
    EXPECT_EQ(d.circuit_dof_id, -2);
    EXPECT_EQ(d.circuit_dof, nullptr);
    EXPECT_EQ(d.circuit_, nullptr);
    EXPECT_EQ(d.source_direction, 1.0);
    EXPECT_EQ(d.num_edge_dofs(), 0);
    EXPECT_EQ(d.num_element_dofs(), 12);
    EXPECT_EQ(d.area, 0.0);
    EXPECT_EQ(d.flux_direction(), 1.0);
    EXPECT_FALSE(d.mesh_deformation);
    // The qualified name reaches the link of the base class, which is checked apart from the link
    // of the derived class tested above.
    EXPECT_EQ(d.fem_Domain::next, nullptr);
}

// A domain is chained through two links, one typed for the derived class and one for the base.
// Code that walks the list as fem_Domain sees the same order only if both are written together, so
// link_next is the way to change them.
TEST(Domain, LinkNextSetsBothChainsAndNullClosesThem)
{
    fem2d_Domain a, b;
    a.link_next(&b);
    EXPECT_EQ(a.next, &b);
    EXPECT_EQ(a.fem_Domain::next, &b);
    a.link_next(nullptr);
    EXPECT_EQ(a.next, nullptr);
    EXPECT_EQ(a.fem_Domain::next, nullptr);
}

TEST(Domain, AccessorsStoreTheSignAsDouble)
{
    fem2d_Domain d;
    // The setter is given an int and the getter is compared with a double: -1 goes in and -1.0
    // comes out, ready to be used as a factor.
    d.set_flux_direction(-1);
    d.set_num_element_dofs(6);
    d.set_num_edge_dofs(0);
    d.set_mesh_deformation(true);
    EXPECT_EQ(d.flux_direction(), -1.0);
    EXPECT_EQ(d.num_element_dofs(), 6);
    EXPECT_TRUE(d.mesh_deformation);
}

TEST(DomainArea, SumsTheDomainsTrianglesOnceOnly)
{
    // 2 x 2 unit square: 8 triangles of area 1/8; the first four are domain 1.
    auto mesh = make_rectangle(2, 2);
    set_domain_range(*mesh, 0, 3, 1);
    set_domain_range(*mesh, 4, 7, 2);
    add_domains(*mesh, {{1}, {2}});
    fem2d_Domain* d1 = mesh->domains->get_domain_by_id(1);
    // Triangles 0 to 3 count for domain 1, so the sum is 4 * 0.125 = 0.5.
    d1->compute_area(mesh->triangles);
    EXPECT_NEAR(d1->area, 0.5, kAreaRounding);
    // Computed once: a changed mesh does not change the stored area.
    set_domain_range(*mesh, 4, 4, 1);
    // Triangle 4 now belongs to domain 1 as well, so a fresh sum would be 5 * 0.125 = 0.625. The
    // expected 0.5 shows that the stored value is kept.
    d1->compute_area(mesh->triangles);
    EXPECT_NEAR(d1->area, 0.5, kAreaRounding);

    // Domain 2 has no stored area yet, so this call sums it for the first time and sees the mesh
    // after the move: triangles 5, 6 and 7 remain, giving 0.375.
    mesh->domains->compute_areas(mesh->triangles);
    EXPECT_NEAR(mesh->domains->get_domain_by_id(2)->area, 3 * 0.125, kAreaRounding);
}

TEST(DomainList, OneDomainListHasHeadEqualToTail)
{
    auto mesh = make_rectangle(1, 1);
    // The id 4 differs from the position 0 in the list, so a lookup that took the id for an index
    // would fail here.
    fem2d_DomainList* list = add_domains(*mesh, {{4}});
    EXPECT_EQ(list->head, list->tail);
    EXPECT_EQ(list->count, 1);
    EXPECT_EQ(list->get_domain_by_id(4), list->head);
    EXPECT_EQ(list->get_domain_by_id(5), nullptr);
}

// identify_domains derives the kinds from the materials: a conductivity makes domain 7 a
// conductor, and the nonlinear BH mark makes domain 8 nonlinear. The materials are passed by
// address, so they have to stay alive while the list uses them.
TEST(DomainList, IdentifyDomainsSetsKindsSensitivityAndEddyCount)
{
    fem_Material air(2), copper(2), iron(2);
    copper.set_conduc(5.8e7);
    iron.set_bhnonlinear();
    auto mesh = make_rectangle(1, 1);
    fem2d_DomainList* list = add_domains(*mesh, {{0, &air}, {7, &copper}, {8, &iron}});
    // The eddy current mark is set by hand before the call, because n_eddy_current is a count of
    // marked domains. Domain 7 is the one marked here, hence the expected 1.
    list->get_domain_by_id(7)->set_eddycurrent();
    list->identify_domains();

    const fem2d_Domain* a = list->get_domain_by_id(0);
    const fem2d_Domain* c = list->get_domain_by_id(7);
    const fem2d_Domain* n = list->get_domain_by_id(8);
    EXPECT_FALSE(a->is_conductor());
    EXPECT_TRUE(c->is_conductor());
    EXPECT_TRUE(n->is_nonlinear());
    EXPECT_FALSE(c->is_nonlinear());
    // Ids 0 to 7 take part in sensitivity runs, 8 not.
    EXPECT_TRUE(a->sensitivity_analysis());
    EXPECT_TRUE(c->sensitivity_analysis());
    EXPECT_FALSE(n->sensitivity_analysis());
    // Domain 8 leaves the default of 12 element dofs for 3, while the linear conductor below still
    // has 12.
    EXPECT_EQ(n->num_element_dofs(), 3);
    EXPECT_EQ(n->num_edge_dofs(), 0);
    EXPECT_EQ(c->num_element_dofs(), 12);
    EXPECT_EQ(list->n_eddy_current, 1);
}

// The spec gives an id and no material. A try block is used in place of EXPECT_THROW because the
// type, the code and the message of the exception are read as well.
TEST(DomainList, IdentifyDomainsRejectsADomainWithoutMaterial)
{
    auto mesh = make_rectangle(1, 1);
    add_domains(*mesh, {{3}});
    try {
        mesh->domains->identify_domains();
        // FAIL returns from the test, so reaching this line ends it with an error instead of
        // passing silently.
        FAIL() << "no exception";
    } catch (const yException2D& e) {
        EXPECT_EQ(e.type, 1);
        EXPECT_EQ(e.code, 1);
        EXPECT_NE(e.message.find("domain 3"), std::string::npos);
    }
}

// The position of an id in the JSON gives the sign: geo_id_pos yields 1 and geo_id_neg yields -1.
// Domain 2 stands in both circuits with opposite signs, which makes the choice of circuit visible
// in the direction too.
TEST(DomainList, AssignCircuitsTakesTheFirstCircuitListingTheDomain)
{
    fem_Circuit first, second;
    first.set_string_type("RL");
    second.set_string_type("RL");
    ASSERT_EQ(first.parsefromJsonSolver(
                  nlohmann::json::parse(R"({"geo_id_pos": [1], "geo_id_neg": [2]})")),
              0);
    ASSERT_EQ(second.parsefromJsonSolver(
                  nlohmann::json::parse(R"({"geo_id_pos": [2, 4], "geo_id_neg": []})")),
              0);
    first.set_next(&second);
    fem2d_CircuitList circuits;
    // The second circuit is reached through the link set just above, which domain 4 depends on.
    circuits.head = &first;

    auto mesh = make_rectangle(1, 1);
    fem2d_DomainList* list = add_domains(*mesh, {{1}, {2}, {3}, {4}});
    list->assign_circuits(&circuits);
    // Domain 2 keeps the first circuit with -1 although the second one lists it as positive.
    // Domain 3 is in neither, so its circuit is null and its direction stays 1.
    const struct {
        int id;
        fem_Circuit* circuit;
        int dir;
    } cases[] = {{1, &first, 1}, {2, &first, -1}, {3, nullptr, 1}, {4, &second, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const fem2d_Domain* d = list->get_domain_by_id(c.id);
        EXPECT_EQ(d->circuit(), c.circuit);
        EXPECT_EQ(d->circuit_dir(), c.dir);
    }
}

TEST(DomainGrouping, MakesOneRunPerDomainInListOrder)
{
    // Domains 2, 1, 2, 1 on triangles 0..3, list order 1, 2.
    auto mesh = make_rectangle(2, 1);
    const int numbers[] = {2, 1, 2, 1};
    for (int k = 0; k < 4; ++k)
        set_domain_range(*mesh, k, k, numbers[k]);
    fem2d_DomainList* list = add_domains(*mesh, {{1}, {2}});
    list->group_triangles_by_domain(mesh->triangles);

    // Domain 1 comes first in the list and takes triangles 1 and 3, then domain 2 takes 0 and 2.
    // Within a run the triangles keep their former order.
    EXPECT_EQ(triangle_ids_in_chain(*mesh), (std::vector<int>{1, 3, 0, 2}));
    const fem2d_Domain* d1 = list->get_domain_by_id(1);
    const fem2d_Domain* d2 = list->get_domain_by_id(2);
    EXPECT_EQ(d1->first_triangle->id, 1);
    EXPECT_EQ(d2->first_triangle->id, 0);
    EXPECT_EQ(d1->num_triangles, 2);
    EXPECT_EQ(d2->num_triangles, 2);
    // Triangle 3 was last before the grouping and now sits in the middle, so tail has to move to
    // triangle 2 and that triangle's link has to be null. Otherwise an append would cut the chain
    // or a walk would not end.
    EXPECT_EQ(mesh->triangles->tail->id, 2);
    EXPECT_EQ(mesh->triangles->tail->next, nullptr);
    EXPECT_EQ(mesh->triangles->count, 4);
}

TEST(DomainGrouping, KeepsTrianglesOfNoDomainAtTheEnd)
{
    auto mesh = make_rectangle(2, 1);
    set_domain_range(*mesh, 0, 3, 1);
    set_domain_range(*mesh, 1, 1, 9); // no such domain
    fem2d_DomainList* list = add_domains(*mesh, {{1}});
    list->group_triangles_by_domain(mesh->triangles);
    // Triangle 1 is taken out from between 0 and 2 and put behind the run of domain 1. It stays in
    // the mesh count of 4 but not in the domain's num_triangles, which is 3.
    EXPECT_EQ(triangle_ids_in_chain(*mesh), (std::vector<int>{0, 2, 3, 1}));
    EXPECT_EQ(list->head->num_triangles, 3);
    EXPECT_EQ(mesh->triangles->count, 4);
    EXPECT_EQ(mesh->triangles->tail->id, 1);
}

// One flagged domain holds back the grouping of the whole list: the flag is on domain 2, yet
// domain 1 at the head gets no run either. Callers can't rely on first_triangle until the flag is
// gone.
TEST(DomainGrouping, DoesNothingWhileADomainIsToBeRemeshed)
{
    auto mesh = make_rectangle(2, 1);
    set_domain_range(*mesh, 0, 0, 2);
    fem2d_DomainList* list = add_domains(*mesh, {{1}, {2}});
    list->get_domain_by_id(2)->set_remesh(true);
    list->group_triangles_by_domain(mesh->triangles);
    EXPECT_EQ(triangle_ids_in_chain(*mesh), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(list->head->first_triangle, nullptr);
}

TEST(DomainSelection, EachSetterClearsThenSetsTheListedDomains)
{
    using Flag = bool (fem_Domain::*)() const;
    using Setter = void (fem2d_DomainList::*)(const int*, int);
    // Pairs each list setter with the domain getter that reads its flag, through member pointers,
    // so that one loop body tests all three selections.
    const struct {
        const char* name;
        Setter setter;
        Flag flag;
    } cases[] = {{"force", &fem2d_DomainList::set_force_domains, &fem_Domain::force_computation},
                 {"energy", &fem2d_DomainList::set_energy_domains, &fem_Domain::energy_computation},
                 {"coreloss", &fem2d_DomainList::set_coreloss_domains, &fem_Domain::is_coreloss}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto mesh = make_rectangle(1, 1);
        fem2d_DomainList* list = add_domains(*mesh, {{1}, {2}, {3}});
        // All three flags are raised first, so domain 2 can read false after the next call only if
        // the setter clears old marks.
        const int all[] = {1, 2, 3};
        (list->*c.setter)(all, 3);
        const int some[] = {3, 1};
        (list->*c.setter)(some, 2);
        EXPECT_TRUE((list->get_domain_by_id(1)->*c.flag)());
        EXPECT_FALSE((list->get_domain_by_id(2)->*c.flag)());
        EXPECT_TRUE((list->get_domain_by_id(3)->*c.flag)());
        (list->*c.setter)(nullptr, 0);
        // A null array with count 0 is a valid request that clears the selection.
        EXPECT_FALSE((list->get_domain_by_id(1)->*c.flag)());
    }
}

TEST(DomainSelection, FluxIdInBothListsTakesTheMinusSign)
{
    auto mesh = make_rectangle(1, 1);
    fem2d_DomainList* list = add_domains(*mesh, {{1}, {2}, {3}});
    const int plus[] = {1, 2};
    const int minus[] = {2};
    // Domain 2 is in both arrays and must end with -1, so the minus list has to win over the plus
    // list. Each array is passed with its own length.
    list->set_flux_domains(plus, 2, minus, 1);
    EXPECT_TRUE(list->get_domain_by_id(1)->flux_computation());
    EXPECT_EQ(list->get_domain_by_id(1)->flux_direction(), 1.0);
    EXPECT_TRUE(list->get_domain_by_id(2)->flux_computation());
    EXPECT_EQ(list->get_domain_by_id(2)->flux_direction(), -1.0);
    EXPECT_FALSE(list->get_domain_by_id(3)->flux_computation());
}

TEST(DomainSelection, ForceDomainIdsListsForceDomainsOrLeavesIdsAlone)
{
    auto mesh = make_rectangle(1, 1);
    fem2d_DomainList* list = add_domains(*mesh, {{5}, {2}, {9}});
    list->set_force_domains(nullptr, 0);
    int count = 0;
    int sentinel = 0;
    // Pointing ids at a local variable lets the test tell an untouched pointer from one that was
    // set to null or to a new array.
    int* ids = &sentinel;
    list->force_domain_ids(count, ids);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ids, &sentinel);

    const int force[] = {9, 5};
    list->set_force_domains(force, 2);
    list->force_domain_ids(count, ids);
    ASSERT_EQ(count, 2);
    ASSERT_NE(ids, &sentinel);
    EXPECT_EQ(ids[0], 5); // list order, not request order
    EXPECT_EQ(ids[1], 9);
    // The array is allocated by force_domain_ids and belongs to the caller. With a count of 0 the
    // pointer still holds the caller's own value, so it must not be deleted in that case.
    delete[] ids;
}

TEST(DomainList, PortConductorAreaAddsThePositiveSidesDomains)
{
    auto mesh = make_rectangle(1, 1);
    fem2d_DomainList* list = add_domains(*mesh, {{1}, {2}, {3}});
    // The areas are written directly, with distinct values, so the sum reveals which domains were
    // added.
    list->get_domain_by_id(1)->area = 0.25;
    list->get_domain_by_id(2)->area = 0.5;
    list->get_domain_by_id(3)->area = 2.0;
    fem_Circuit_Port port;
    port.count_0 = port.count_1 = 3;
    port.init_pid();
    const int domains[] = {1, 2, 3};
    const int sides[] = {1, 0, 1};
    for (int i = 0; i < 3; ++i) {
        port.set_pid_0(i, domains[i]);
        port.set_pid_1(i, sides[i]);
    }
    // Entries with side 1 are added: 0.25 for domain 1 and 2.0 for domain 3. Domain 2 has side 0,
    // and its 0.5 is left out.
    EXPECT_DOUBLE_EQ(list->port_conductor_area(&port), 2.25);

    // Entry 2 is on the positive side and now names a domain that isn't in the list, which raises
    // an exception rather than counting as zero area.
    port.set_pid_0(2, 42);
    EXPECT_THROW(list->port_conductor_area(&port), yException2D);
}

TEST(DomainList, DeletingTwiceAndDeletingTheMeshFreeEachDomainOnce)
{
    auto mesh = make_rectangle(1, 1);
    add_domains(*mesh, {{1}, {2}});
    mesh->domains->delete_domain_list();
    EXPECT_EQ(mesh->domains->head, nullptr);
    EXPECT_EQ(mesh->domains->count, 0);
    mesh->domains->delete_domain_list();
    // An emptied list can be filled again. The mesh then frees these domains itself, and its null
    // pointers let the second delete_mesh pass.
    add_domains(*mesh, {{1}});
    mesh->delete_mesh();
    EXPECT_EQ(mesh->domains, nullptr);
    EXPECT_EQ(mesh->lines, nullptr);
    mesh->delete_mesh();
}

TEST(DomainNodePatches, InteriorBorderAndCornerPointsOfASquare)
{
    // 2 x 2 unit square, one domain: point 4 is interior, point 1 is on the
    // straight bottom side, the four corners have a 90-degree fan.
    auto mesh = make_rectangle(2, 2);
    set_domain_range(*mesh, 0, 7, 0);
    fem2d_DomainList* list = add_domains(*mesh, {{0}});
    bind_domains(*mesh);
    // Grouping sets first_triangle, where the run of the domain starts, so it has to come before
    // the patches are built.
    list->group_triangles_by_domain(mesh->triangles);
    fem2d_Domain* d = list->head;
    d->build_node_patches();

    // The label separates the interior point (-98) from border points (-97), and the angle sum
    // separates the corners among the latter: points 1 and 3 have a straight 180 degrees and are
    // not listed, while 90 degrees puts a point in domain_corner_patches.
    const struct {
        int point;
        int label;
        double angle_sum;
        bool corner;
    } cases[] = {{4, -98, 360.0, false}, {1, -97, 180.0, false}, {3, -97, 180.0, false},
                 {0, -97, 90.0, true},   {2, -97, 90.0, true},   {8, -97, 90.0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        const fem2d_NodePatch* patch = point_by_id(*mesh, c.point)->patch;
        ASSERT_NE(patch, nullptr);
        EXPECT_EQ(patch->label, c.label);
        EXPECT_NEAR(patch->angle_sum, c.angle_sum, kAngleRounding);
        EXPECT_EQ(patch->domain, d);
        const bool listed =
            std::find(d->domain_corner_patches.begin(), d->domain_corner_patches.end(), patch) !=
            d->domain_corner_patches.end();
        EXPECT_EQ(listed, c.corner);
    }
    std::set<int> corners;
    for (const fem2d_NodePatch* p : d->domain_corner_patches)
        corners.insert(p->base_point->id);
    // A set hides duplicates, so the size check after the second build is what proves that each
    // corner is listed once.
    EXPECT_EQ(corners, (std::set<int>{0, 2, 6, 8}));
    // The first vertex met gets the first patch; a second build adds none.
    EXPECT_EQ(d->first_node_patch, d->first_triangle->points[0]->patch);
    d->build_node_patches();
    EXPECT_EQ(d->domain_corner_patches.size(), 4u);
}

TEST(DomainNodePatches, StopAtTheEndOfTheDomainsRun)
{
    auto mesh = make_rectangle(2, 1);
    set_domain_range(*mesh, 0, 1, 1); // left cell: points 0, 1, 3, 4
    set_domain_range(*mesh, 2, 3, 2);
    fem2d_DomainList* list = add_domains(*mesh, {{1}, {2}});
    bind_domains(*mesh);
    list->group_triangles_by_domain(mesh->triangles);
    // Triangles 2 and 3 follow directly in the same chain, so the end of the run has to be
    // recognised by the domain and not by a null link.
    list->head->build_node_patches();
    // Points 2 and 5 belong to the right cell alone and stay without a patch. Points 1 and 4 are
    // shared with it and get one from the left domain.
    const bool has_patch[] = {true, true, false, true, true, false};
    for (int id = 0; id < 6; ++id) {
        SCOPED_TRACE(id);
        EXPECT_EQ(point_by_id(*mesh, id)->patch != nullptr, has_patch[id]);
    }
    // Point 1 lies between the two domains: its ring spans both cells.
    EXPECT_NEAR(point_by_id(*mesh, 1)->patch->angle_sum, 180.0, kAngleRounding);
}
