// Points, edges, elements and boundary references on small hand-made
// meshes: the find-or-register step, mirror images, list surgery, owned
// links and DOF buffers of copies, tetrahedron quality, domain
// identification and the references carried from facets.
#include "mesh_reading.h"

#include "Fem3d_Mesh.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_MatchingPoint.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Tetra.h"
#include "fem_Material.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// The call returns nullptr when it registers the edge, or the edge already held for that pair. The
// lookup goes through the first point's own list, so the pair (b, a) misses what (a, b)
// registered: e1 sits with a, and e2 is then accepted at b. A caller must pass the ends in one
// fixed order, or the same edge gets registered twice.
TEST(PointList, FindOrRegisterLooksOnlyAtTheFirstPoint)
{
    fem3d_PointList list;
    fem3d_Point a, b;
    fem3d_Edge e1, e2;
    e1.p[0] = &a;
    e1.p[1] = &b;
    EXPECT_EQ(list.neighbor_edge_insert(&a, &b, &e1), nullptr);
    EXPECT_EQ(list.neighbor_edge_insert(&a, &b, &e2), &e1);
    EXPECT_EQ(list.neighbor_edge_insert(&b, &a, &e2), nullptr);
    EXPECT_TRUE(b.check_neighbour_edge(&e2));
    // Many registrations on one point keep every entry in order.
    fem3d_Point hub;
    std::vector<fem3d_Point> others(100);
    std::vector<fem3d_Edge> edges(100);
    for (int k = 0; k < 100; ++k) {
        edges[k].p[0] = &hub;
        edges[k].p[1] = &others[k];
        EXPECT_EQ(list.neighbor_edge_insert(&hub, &others[k], &edges[k]), nullptr);
    }
    ASSERT_EQ(hub.n_nb_edge, 100);
    for (int k = 0; k < 100; ++k)
        EXPECT_EQ(hub.nb_edge[k], &edges[k]);
    // The edges themselves belong to the local vector; clearing drops the hub's array and count,
    // so a null array goes with a count of zero.
    hub.clear_neighbor_edge();
    EXPECT_EQ(hub.n_nb_edge, 0);
    EXPECT_EQ(hub.nb_edge, nullptr);
}

TEST(PointList, DuplicateInsertAndRemove)
{
    fem3d_PointList list;
    auto* p = new fem3d_Point;
    p->set_coor(1.0, 2.0, 3.0);
    // The list is filled by hand here, so head, tail and count must be set together to agree.
    list.head = list.tail = p;
    list.count = 1;
    fem3d_Point* image = list.duplicate(p, true);
    // A point has one image: the second request returns the first image and the count stays at 2.
    // With true as the second argument the image is mirrored in z, so 3.0 becomes -3.0.
    EXPECT_EQ(list.duplicate(p, true), image);
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(image->id, 1);
    EXPECT_EQ(image->z, -3.0);
    testing::internal::CaptureStdout();
    try {
        list.point_insert(-1, image);
        ADD_FAILURE() << "accepted";
    } catch (const yException3D& e) {
        EXPECT_EQ(e.type, 6);
        EXPECT_EQ(e.code, 1050024);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "The point to be inserted exists in the list!\n");
    // The refused insertion must leave the list as it was, with p still at its head.
    EXPECT_EQ(list.head, p);
    list.remove_part(0);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.count, 0);
}

TEST(Point, MortarSlavesAndDofCounts)
{
    fem3d_Point master, s1, s2, s3;
    master.add_slave(&s1, 1, false);
    master.add_slave(&s2, -1, true);
    master.add_slave(&s3, 1, false);
    // The third argument of add_slave decides who goes: s2 was added with true and is dropped,
    // while s1 and s3 stay in their order.
    master.delete_mortar_slaves();
    ASSERT_EQ(master.slaves.size(), 2u);
    EXPECT_EQ(master.slaves[0]->point(), &s1);
    EXPECT_EQ(master.slaves[1]->point(), &s3);
    master.replace_mortar_slave(&s2, -1);
    // The first call adds s2 to the two remaining slaves, and the second finds it there and
    // replaces the entry, so the size ends at 3 and not 4.
    master.replace_mortar_slave(&s2, 1);
    EXPECT_EQ(master.slaves.size(), 3u);
    s1.set_number_of_avilable_dofs(3);
    s2.set_number_of_avilable_dofs(1);
    // The maximum is static and shared by the whole test process, so other tests may have raised
    // it already; hence "at least 3". The later value 1 must not lower it.
    EXPECT_GE(fem3d_Point::get_max_num_dof(), 3);
}

TEST(Point, CopyOwnsItsDofBuffersAndLinks)
{
    fem3d_Point source;
    source.dof_no[0] = 7;
    source.add_slave(&source, 1, false);
    source.initial = new fem3d_Point;
    fem3d_Point copy(source);
    // dof_no and dof point into buffers inside the object itself. A plain memberwise copy would
    // leave the copy pointing into the source, and the write of 8 below would then show up there.
    EXPECT_EQ(copy.dof_no, copy.dof_no_buf);
    EXPECT_EQ(copy.dof, copy.dof_buf);
    EXPECT_EQ(copy.dof_no[0], 7);
    copy.dof_no[0] = 8;
    EXPECT_EQ(source.dof_no[0], 7);
    EXPECT_NE(copy.initial, source.initial);
    ASSERT_EQ(copy.slaves.size(), 1u);
    // The link objects are duplicated too, so that source and copy do not share one.
    EXPECT_NE(copy.slaves[0], source.slaves[0]);
    fem3d_Point a, b;
    b.set_coor(2.0, 0.0, 0.0);
    fem3d_Edge edge;
    edge.p[0] = &a;
    edge.p[1] = &b;
    edge.dof_nos[2] = 5;
    // The midpoint of x = 0 and x = 2 lies at x = 1, which the copy must reproduce in a point of
    // its own.
    edge.mid_point_set();
    fem3d_Edge edge_copy(edge);
    EXPECT_EQ(edge_copy.dof_nos, edge_copy.dof_no_buf);
    EXPECT_EQ(edge_copy.dof_nos[2], 5);
    EXPECT_NE(edge_copy.mid, edge.mid);
    EXPECT_EQ(edge_copy.mid->x, 1.0);
}

TEST(Tetra, QualityOfTheRegularTetrahedronIsOne)
{
    // The nodes (±1, 0, -s) and (0, ±1, s) are all 2 apart: the first pair directly, a mixed pair
    // by sqrt(1 + 1 + (2s)^2) = sqrt(4).
    const double s = 1.0 / std::sqrt(2.0);
    auto mesh = voluna_test::read_prbmsh_text("Node {4}\n 0 1 0 " + std::to_string(-s) +
                                              "\n 1 -1 0 " + std::to_string(-s) + "\n 2 0 1 " +
                                              std::to_string(s) + "\n 3 0 -1 " + std::to_string(s) +
                                              "\nElement {1}\n 0 TETLIN 1 0 1 2 3 0 0 0 0\n");
    fem3d_Tetra* t = mesh->elements->head->tetra;
    // Reading the mesh leaves the volume at zero; the call of quality() below fills it in.
    EXPECT_EQ(t->volume, 0.0);
    // std::to_string keeps six decimals of 1/sqrt(2).
    EXPECT_NEAR(t->quality(), 1.0, 1e-5);
    EXPECT_GT(t->volume, 0.0);
}

TEST(ElementList, ClockwiseTetrahedronHasNegativeOrientationAndPositiveVolume)
{
    auto mesh = voluna_test::read_prbmsh_text("Node {4}\n 0 0 0 0\n 1 0 1 0\n 2 1 0 0\n 3 0 0 "
                                              "1\nElement {1}\n 0 TETLIN 1 0 1 2 3 0 0 0 0\n");
    // With nodes 1 and 2 on the y and x axes the triple product of the edges from node 0 is -1.
    // The volume is its absolute value over 6, and the sign survives only in the orientation.
    EXPECT_NEAR(voluna_test::total_volume(*mesh), 1.0 / 6.0, 1e-15);
    EXPECT_EQ(mesh->elements->head->tetra->orientation, -1.0);
    EXPECT_EQ(mesh->elements->volumes_computed, 1);
}

struct DomainRuleCase {
    const char* name;
    int problem_type;
    double sigma, epsilon;
    const char* domain_name;
    int excluded;
};

TEST(ElementList, DomainIdentificationExcludesByProblemType)
{
    // The two rows of type 2 have the same material values, so only the domain name can exclude
    // the lumped port. The two rows of type 1 differ in conductivity, which decides there: 0 is
    // excluded, 5 is kept.
    const DomainRuleCase cases[] = {
        {"conductor in electrostatics", 0, 5.0, 1.0, "iron", 1},
        {"insulator in direct current", 1, 0.0, 1.0, "air", 1},
        {"conductor in direct current", 1, 5.0, 1.0, "copper", 0},
        {"no epsilon, no sigma in qes", 5, 0.0, 0.0, "void", 1},
        {"lumped port", 2, 0.0, 1.0, "Lumped_Port_1", 1},
        {"plain magnetostatics", 2, 0.0, 1.0, "air", 0},
    };
    for (const DomainRuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto mesh = voluna_test::read_prbmsh_text("Node {4}\n 0 0 0 0\n 1 1 0 0\n 2 0 1 0\n 3 0 0 "
                                                  "1\nElement {1}\n 0 TETLIN 1 0 1 2 3 0 0 0 0\n");
        fem_Material material(3);
        material.set_name("m");
        mesh->domains = new fem3d_DomainList;
        auto* d = new fem3d_Domain;
        // Must equal the domain number in the element line, as the element finds its domain by
        // this id.
        d->id = 1;
        d->set_name(c.domain_name);
        d->set_material(&material);
        mesh->domains->add_domain(d);
        material.set_conduc(c.sigma);
        material.set_permit(c.epsilon);
        testing::internal::CaptureStdout();
        mesh->elements->element_domain_identification(mesh->domains, c.problem_type, false);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(mesh->elements->head->domain, d);
        EXPECT_EQ(mesh->elements->head->excluded, c.excluded);
        // The facet takes over the domain id whether or not the element is excluded.
        EXPECT_EQ(mesh->facets->head->panel_tag[0], 1);
    }
    auto mesh = voluna_test::read_prbmsh_text("Node {4}\n 0 0 0 0\n 1 1 0 0\n 2 0 1 0\n 3 0 0 "
                                              "1\nElement {1}\n 0 TETLIN 4 0 1 2 3 0 0 0 0\n");
    // The element names domain 4 and the list is empty, so identification must throw instead of
    // leaving the element without a domain.
    fem3d_DomainList none;
    testing::internal::CaptureStdout();
    try {
        mesh->elements->element_domain_identification(&none, 0, false);
        ADD_FAILURE() << "accepted";
    } catch (const yException3D& e) {
        EXPECT_EQ(e.type, 6);
        EXPECT_EQ(e.code, 1050011);
    }
    testing::internal::GetCapturedStdout();
}

TEST(References, DirichletOnFacetsAndOnWholeDomains)
{
    auto mesh = voluna_test::read_prbmsh_text(
        "Node {5}\n 0 0 0 0\n 1 1 0 0\n 2 0 1 0\n 3 0 0 1\n 4 1 1 1\n"
        "Element {2}\n 0 TETLIN 3 0 1 2 3 7 0 0 0\n 1 TETLIN 5 1 2 3 4 0 0 0 0\n");
    mesh->domains = new fem3d_DomainList;
    for (int id : {3, 5}) {
        auto* d = new fem3d_Domain;
        d->id = id;
        mesh->domains->add_domain(d);
    }
    // The starting element of each domain is set by hand: domain 3 begins at element 0, domain 5
    // at element 1.
    mesh->domains->head->first_element = mesh->elements->head;
    mesh->domains->tail->first_element = mesh->elements->head->next;
    fem3d_BndcdList bc;
    auto* on_facet = new fem3d_Dirichlet;
    on_facet->id = 7;
    bc.dirichlet.append(on_facet);
    mesh->points->clear_reference();
    mesh->points->assign_dirichlet_reference(&bc, mesh->facets, mesh->domains);
    // Column 0 is the facet (0, 1, 2), opposite node 3: it carries 7.
    const int after_facet[5] = {7, 7, 7, -1, -1};
    int k = 0;
    for (const fem3d_Point* p = mesh->points->head; p; p = p->next)
        EXPECT_EQ(p->ref, after_facet[k++]);
    auto* on_domain = new fem3d_Dirichlet;
    on_domain->id = 99;
    // Points and edges reached through a domain receive the domain id 5 as reference, not the
    // condition's own id 99.
    on_domain->domain_id = 5;
    bc.dirichlet.append(on_domain);
    mesh->edges->clear_reference();
    mesh->edges->assign_dirichlet_reference(&bc, mesh->facets, mesh->domains);
    // The domain step comes last and wins over the facet step on edge (1, 2).
    for (const fem3d_Edge* e = mesh->edges->head; e; e = e->next) {
        // Relies on p[0] having the smaller id. The six edges among nodes 1 to 4 belong to the
        // second element and get 5; (0, 1) and (0, 2) lie on the facet and get 7; (0, 3) keeps the
        // cleared value -1.
        const bool in_second = e->p[0]->id >= 1;
        const bool on_facet = e->p[0]->id == 0 && e->p[1]->id <= 2;
        EXPECT_EQ(e->ref, in_second ? 5 : (on_facet ? 7 : -1)) << e->id;
    }
    bc.delete_bndcd_list();
}

} // namespace
