// Sources bound to domains and lines: Current and Charge turned into
// densities by the domain area (constant and expression), the current
// source at a time, terminal counts, Dirichlet values into a nodal array,
// and the conductor edge sources of a solution.
#include "fem2d_SolutionSources.h"

#include "Fem2d_Mesh.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Line.h"
#include "fem2d_LineList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_Triangle.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "fem_SourceList.h"
#include "support/mesh_fixtures.h"
#include "yException2D.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace {

// Returns a source that the caller owns and must delete. The parse check is an EXPECT, since
// ASSERT needs a function returning void, so a bad item marks the test failed but still gives back
// a source.
fem_Source* make_source(const char* kind, const char* item)
{
    auto* s = new fem_Source(2);
    s->set_string_type(kind);
    EXPECT_EQ(s->parsefromJsonSolver(nlohmann::json::parse(item), 1.0), 0) << s->error_message();
    return s;
}

} // namespace

TEST(SolutionSources, CurrentBecomesCurrentDensityByTheArea)
{
    fem_Material air(2);
    auto mesh = mesh_fixtures::make_rectangle(2, 1, 0.0, 0.0, 2.0, 1.0);
    fem2d_DomainList* domains =
        mesh_fixtures::add_domains(*mesh, {{0, &air}, {1, &air}, {2, &air}});
    // The areas are set by hand, independent of the mesh's geometry, to give exact quotients: 10 /
    // 4 = 2.5 for the constant and 3 / 0.5 = 6 for the charge.
    domains->head->area = 4.0;
    domains->head->next->area = 8.0;
    domains->tail->area = 0.5;
    fem_SourceList sources;
    fem_Source* constant = make_source("Current", R"j({"value": 10.0, "geo_id": [0, 1]})j");
    fem_Source* expression =
        make_source("Current", R"j({"v_type": "expression", "value": "2*t", "geo_id": 1})j");
    ASSERT_EQ(expression->compile_expressions_initial(), 0) << expression->error_message();
    fem_Source* charge = make_source("Charge", R"j({"value": 3.0, "geo_id": 2})j");
    sources.sources = {constant, expression, charge};
    domains->assign_sources(&sources, domains);
    EXPECT_EQ(constant->type(), 4);
    EXPECT_EQ(constant->s_value(), 2.5); // divided once, by the first domain's area
    EXPECT_EQ(expression->type(), 4);
    EXPECT_EQ(expression->exp_s_string(), "(2*t)/8");
    // The value follows the rewritten text without another compile by the test: (2 * 4) / 8 = 1.
    expression->update_time_space(4.0, nullptr);
    EXPECT_DOUBLE_EQ(expression->value(), 1.0);
    EXPECT_EQ(charge->type(), 5);
    EXPECT_EQ(charge->s_value(), 6.0);
    // Two sources name domain 1 and are bound in list order, so the expression comes second. The
    // size is asserted because the next line indexes the vector.
    ASSERT_EQ(domains->head->next->sources.size(), 2u);
    EXPECT_EQ(domains->head->next->sources[1], expression);

    // The first Current source at a time; none left now that all are densities.
    EXPECT_EQ(update_current_source_time(&sources, 1.0), 0.0);
    // Added after assign_sources has run, so it is still a Current source and its expression stays
    // undivided: 3 * 2 = 6.
    fem_Source* drive =
        make_source("Current", R"j({"v_type": "expression", "value": "3*t", "geo_id": 5})j");
    ASSERT_EQ(drive->compile_expressions_initial(), 0);
    sources.sources.push_back(drive);
    EXPECT_DOUBLE_EQ(update_current_source_time(&sources, 2.0), 6.0);
    // Starting at -1 shows that the count is written, as 0, even when the function returns false.
    int terminals = -1;
    EXPECT_FALSE(count_terminal_sources(&sources, &terminals));
    EXPECT_EQ(terminals, 0);
    drive->set_isterminal();
    EXPECT_TRUE(count_terminal_sources(&sources, &terminals));
    EXPECT_EQ(terminals, 1);
    // The test owns the sources; emptying the list afterwards leaves no deleted pointers for its
    // destructor.
    for (fem_Source* s : sources.sources)
        delete s;
    sources.sources.clear();
}

TEST(SolutionSources, DomainWithoutAreaIsAnError)
{
    fem_Material air(2);
    auto mesh = mesh_fixtures::make_rectangle(1, 1);
    // Unlike the test above, no area is assigned, so there is no usable divisor and assign_sources
    // throws.
    fem2d_DomainList* domains = mesh_fixtures::add_domains(*mesh, {{0, &air}});
    fem_SourceList sources;
    sources.sources = {make_source("Current", R"j({"value": 1.0, "geo_id": 0})j")};
    EXPECT_THROW(domains->assign_sources(&sources, domains), yException2D);
    delete sources.sources[0];
    sources.sources.clear();
}

TEST(SolutionSources, DirichletValuesAndConductorEdgeSources)
{
    fem_Material copper(2);
    copper.set_conduc(5.8e7);
    auto mesh = mesh_fixtures::make_rectangle(2, 1);
    // Triangles 2 and 3 move to domain 1, which has no material; 0 and 1 stay in the copper domain
    // 0.
    mesh_fixtures::set_domain_range(*mesh, 2, 3, 1);
    mesh_fixtures::add_domains(*mesh, {{0, &copper}, {1, nullptr}});
    mesh_fixtures::bind_domains(*mesh);
    mesh->domains->head->conductor_flag = true;
    fem2d_BndcdList bc;
    auto* d = new fem2d_Dirichlet;
    d->id = mesh_fixtures::kLeft;
    d->set_value(3.0);
    bc.add_dirichlet(d);
    fem2d_Solution s;
    s.solution_vector_allocation(mesh.get(), 0, nullptr);
    // The function takes a table of nodal arrays; here it has a single row.
    double* target[1] = {s.nodal_values};
    assign_dirichlet_values(target, mesh.get(), &bc);
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
        EXPECT_EQ(s.nodal_values[p->id], p->reference == mesh_fixtures::kLeft ? 3.0 : 0.0) << p->id;
    // Edge sources: first minus second end point, on edges that touch the conductor.
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
        s.nodal_values[p->id] = p->x * 10.0;
    // With the potential 10 x, an edge spanning 0.5 in x gets 5 or -5 depending on its direction,
    // and a vertical edge gets 0.
    s.conductor_current_density(mesh.get());
    for (const fem2d_Edge* e = mesh->edges->head; e; e = e->next) {
        // An edge shared by both domains counts as conducting, since one side is enough. Boundary
        // edges have a single triangle, hence the null checks.
        const bool conducting = (e->triangle1 && e->triangle1->domain_index == 0) ||
                                (e->triangle2 && e->triangle2->domain_index == 0);
        EXPECT_DOUBLE_EQ(s.edge_source[e->id], conducting ? 10.0 * (e->p1->x - e->p2->x) : 0.0)
            << e->id;
    }
    bc.delete_bndcd_list();
}

TEST(SolutionSources, LinesTakeTheLastSourceOfTheirPanel)
{
    fem2d_LineList lines;
    auto* l = new fem2d_Line;
    l->id = 4;
    lines.head = lines.tail = l;
    lines.count = 1;
    fem_SourceList sources;
    fem_Source* a = make_source("Current", R"j({"value": 1.0, "geo_id": 3})j");
    fem_Source* b = make_source("Current", R"j({"value": 1.0, "geo_id": 3})j");
    // The line is found by panel id 4, which equals its own id; geo_id 3 takes no part.
    a->set_panel_id(4);
    b->set_panel_id(4);
    sources.sources = {a, b};
    lines.assign_sources(&sources, &lines);
    // Both sources match, so the later one in the list replaces the earlier.
    EXPECT_EQ(l->source, b);
    lines.delete_line_list();
    for (fem_Source* s : sources.sources)
        delete s;
    sources.sources.clear();
}
