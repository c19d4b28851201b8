// Solution sets: which arrays each problem type gets and where the mesh
// points, a second allocation, resizing, the label table of a sweep, the
// phase rotation and the small copy and scaling operations, and the time
// levels that share the sources of the level before them.
#include "fem2d_Solution.h"

#include "Fem2d_Mesh.h"
#include "detail/record_chain.h"
#include "fem2d_Circuit.h"
#include "fem2d_CircuitList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_PointList.h"
#include "fem2d_SolutionList.h"
#include "fem2d_TriangleList.h"
#include "fem_Circuit.h"
#include "fem_Param.h"
#include "support/mesh_fixtures.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

// A parameter swept over n equal-spaced samples of [0, max], bound to *value.
void bind_sweep(fem_Param& p, const char* name, double max, int n, double* value)
{
    p.set_name(name);
    p.set_min(0.0);
    p.set_max(max);
    p.set_num_samples(n);
    p.sampling("equal-spaced", nullptr, 0);
    p.is_bound = true;
    p.value_ptr = value;
}

} // namespace

TEST(SolutionAllocation, ArraysByProblemType)
{
    auto mesh = mesh_fixtures::make_rectangle(2, 1); // 6 points, 9 edges
    const struct {
        int type;
        bool imag, link, link_imag;
        int components;
    } cases[] = {
        {0, false, true, false, 1},  {1, false, true, false, 1},   {2, false, false, false, 1},
        {3, true, false, false, 1},  {5, true, true, true, 1},     {7, true, false, false, 1},
        {11, false, true, false, 1}, {12, false, true, false, 1},  {15, false, false, false, 2},
        {16, true, false, false, 2}, {17, false, false, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        fem2d_Solution s;
        s.solution_vector_allocation(mesh.get(), c.type, nullptr);
        EXPECT_EQ(s.num_points, 6);
        EXPECT_EQ(s.num_edges, 9);
        EXPECT_EQ(s.num_components, c.components);
        EXPECT_NE(s.nodal_values, nullptr);
        EXPECT_NE(s.nodal_source, nullptr);
        EXPECT_NE(s.edge_source, nullptr);
        EXPECT_EQ(s.edge_values, nullptr); // not created by the allocation
        EXPECT_EQ(s.nodal_values_imag != nullptr, c.imag);
        EXPECT_EQ(s.nodal_source_imag != nullptr, c.imag);
        EXPECT_EQ(s.edge_source_imag != nullptr, c.imag);
        EXPECT_EQ(s.link_edge_values != nullptr, c.link);
        EXPECT_EQ(s.link_edge_values_imag != nullptr, c.link_imag);
        // The mesh points at this solution's arrays, null ones included.
        EXPECT_EQ(mesh->points->solution, s.nodal_values);
        EXPECT_EQ(mesh->points->solution_imag, s.nodal_values_imag);
        EXPECT_EQ(mesh->points->source_imag, s.nodal_source_imag);
        EXPECT_EQ(mesh->edges->source, s.edge_source);
        EXPECT_EQ(mesh->edges->link_values, s.link_edge_values);
        EXPECT_EQ(mesh->edges->link_values_imag, s.link_edge_values_imag);
        const int n = c.components * 6;
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(s.nodal_values[i], 0.0);
        mesh->points->solution = mesh->points->source = mesh->points->solution_imag = nullptr;
        mesh->points->source_imag = nullptr;
    }
}

TEST(SolutionAllocation, SecondAllocationKeepsArraysAndZeroesAllButLinkValues)
{
    auto mesh = mesh_fixtures::make_rectangle(1, 1);
    fem2d_CircuitList circuits;
    auto* g = new fem2d_Circuit;
    g->index = 4; // an index beyond the count still has its slot
    circuits.add_domain_circuit(g);
    circuits.count = 2;
    fem2d_Solution s;
    s.solution_vector_allocation(mesh.get(), 5, &circuits);
    double* nodal = s.nodal_values;
    double* link = s.link_edge_values;
    nodal[2] = 1.0;
    link[1] = 2.0;
    s.link_edge_values_imag[1] = 3.0;
    s.circuit_values[4] = 4.0;
    s.solution_vector_allocation(mesh.get(), 5, &circuits);
    EXPECT_EQ(s.nodal_values, nodal);
    EXPECT_EQ(s.link_edge_values, link);
    EXPECT_EQ(nodal[2], 0.0);
    EXPECT_EQ(link[1], 2.0);
    EXPECT_EQ(s.link_edge_values_imag[1], 3.0);
    EXPECT_EQ(s.circuit_values[4], 0.0);
    EXPECT_EQ(circuits.values, s.circuit_values);
    EXPECT_EQ(circuits.values_imag, nullptr); // only problem type 3 has imaginary circuit values
    s.solution_vector_delete();
    s.solution_vector_delete(); // harmless twice
    EXPECT_EQ(s.nodal_values, nullptr);
    circuits.values = circuits.values_third = nullptr;
    circuits.delete_domain_circuits();
}

TEST(SolutionAllocation, ResizeKeepsTheLeadingValues)
{
    auto small = mesh_fixtures::make_rectangle(1, 1); // 4 points, 5 edges
    auto large = mesh_fixtures::make_rectangle(2, 1); // 6 points, 9 edges
    fem2d_Solution s;
    s.solution_vector_allocation(small.get(), 0, nullptr);
    for (int i = 0; i < 4; ++i)
        s.nodal_values[i] = i + 1.0;
    s.edge_source[4] = 5.0;
    s.resize_to_mesh(large.get(), 4, 5);
    EXPECT_EQ(large->points->solution, s.nodal_values);
    EXPECT_EQ(s.nodal_values[3], 4.0);
    EXPECT_EQ(s.nodal_values[5], 0.0);
    EXPECT_EQ(s.edge_source[4], 5.0);
    EXPECT_EQ(s.edge_source[8], 0.0);
    small->points->solution = small->points->source = nullptr;
    small->edges->source = small->edges->link_values = nullptr;
}

TEST(SolutionAllocation, TimeLevelsShareTheSourcesOfTheLevelBeforeUntilOneIsWritten)
{
    auto mesh = mesh_fixtures::make_rectangle(2, 1); // 6 points, 9 edges
    for (const int type : {2, 3}) {                  // real and complex sources
        SCOPED_TRACE(type);
        const bool complex = type == 3;
        auto* head = new fem2d_Solution;
        head->solution_vector_allocation(mesh.get(), type, nullptr);
        for (int i = 0; i < 6; ++i)
            head->nodal_source[i] = i + 1.0;
        for (int i = 0; i < 9; ++i)
            head->edge_source[i] = 10.0 + i;
        head->nodal_values[0] = 7.0;

        fem2d_Solution* one = planix_detail::append_time_level(head, mesh.get(), type, nullptr);
        fem2d_Solution* two = planix_detail::append_time_level(one, mesh.get(), type, nullptr);
        EXPECT_EQ(head->next, one);
        EXPECT_EQ(two->linked, one);
        for (const fem2d_Solution* level : {one, two}) {
            EXPECT_EQ(level->nodal_source, head->nodal_source);
            EXPECT_EQ(level->edge_source, head->edge_source);
            EXPECT_EQ(level->nodal_source_imag, head->nodal_source_imag);
            EXPECT_EQ(level->edge_source_imag != nullptr, complex);
            ASSERT_NE(level->nodal_values, head->nodal_values);
            EXPECT_EQ(level->nodal_values[0], 0.0);
        }
        // The mesh solves into the newest level with the shared sources.
        EXPECT_EQ(mesh->points->solution, two->nodal_values);
        EXPECT_EQ(mesh->points->source, head->nodal_source);
        EXPECT_EQ(mesh->edges->source, head->edge_source);

        // A write through a level gives it its own copy first.
        one->scale_edge_solution(2.0);
        ASSERT_NE(one->edge_source, head->edge_source);
        EXPECT_EQ(one->edge_source[3], 26.0);
        EXPECT_EQ(head->edge_source[3], 13.0);
        EXPECT_EQ(two->edge_source[3], 13.0);
        // A new allocation gives a level zeroed sources of its own and
        // leaves the shared ones as they were.
        two->solution_vector_allocation(mesh.get(), type, nullptr);
        ASSERT_NE(two->nodal_source, head->nodal_source);
        EXPECT_EQ(two->nodal_source[2], 0.0);
        EXPECT_EQ(head->nodal_source[2], 3.0);

        // The chain is freed head first, as the solution list does: the
        // levels never free what they share (the sanitizer build checks).
        delete head;
        delete one;
        delete two;
    }
    // A level on another mesh than its predecessor gets its own arrays.
    auto other = mesh_fixtures::make_rectangle(1, 1);
    fem2d_Solution head;
    head.solution_vector_allocation(other.get(), 2, nullptr);
    const std::unique_ptr<fem2d_Solution> level(
        planix_detail::append_time_level(&head, mesh.get(), 2, nullptr));
    EXPECT_NE(level->nodal_source, head.nodal_source);
    EXPECT_EQ(level->num_points, 6);
    EXPECT_EQ(mesh->points->source, level->nodal_source);
    head.next = nullptr;
    other->points->solution = other->points->source = nullptr;
    other->edges->source = nullptr;
}

TEST(SolutionList, LabelsRunAsAnOdometerFirstParameterFastest)
{
    double speed = 0.0, angle = 0.0;
    fem_Param a, unused, b;
    bind_sweep(a, "speed", 20.0, 3, &speed);
    bind_sweep(b, "angle", 90.0, 2, &angle);
    unused.set_num_samples(5); // not bound: takes no part
    const std::vector<fem_Param*> params = {&a, &unused, &b};
    fem2d_SolutionList list;
    list.allocate_labels(params);
    list.allocate_labels(params); // a second call does not multiply again
    ASSERT_EQ(list.num_solutions, 6);
    ASSERT_EQ(list.num_sampled, 2);
    const int expected[6][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}};
    for (int r = 0; r < 6; ++r) {
        EXPECT_EQ(list.labels[r][0], expected[r][0]) << r;
        EXPECT_EQ(list.labels[r][1], expected[r][1]) << r;
    }
    list.update_params(5, params);
    EXPECT_EQ(speed, 20.0);
    EXPECT_EQ(angle, 90.0);
    EXPECT_THROW(list.update_params(6, params), yException2D);

    fem2d_SolutionList empty;
    empty.allocate_labels({});
    EXPECT_EQ(empty.num_solutions, 1);
    EXPECT_EQ(empty.labels, nullptr);
    fem2d_SolutionList none;
    none.allocate_labels({&unused});
    EXPECT_EQ(none.num_solutions, 1);
    EXPECT_EQ(none.num_sampled, 0);
}

TEST(SolutionOperations, PhaseRotationAndSmallOperations)
{
    auto mesh = mesh_fixtures::make_rectangle(1, 1);
    fem2d_Solution s;
    s.solution_vector_allocation(mesh.get(), 3, nullptr);
    s.nodal_values[1] = 1.0;
    s.nodal_values_imag[2] = 2.0;
    s.multiply_with_phase(0.0);
    EXPECT_EQ(s.nodal_values[1], 1.0);
    EXPECT_EQ(s.nodal_values_imag[2], 2.0);
    s.multiply_with_phase(std::numbers::pi / 2);
    // (1, 0) -> (0, -1); (0, 2) -> (2, 0); cos(pi/2) is 6e-17, not 0.
    EXPECT_NEAR(s.nodal_values[1], 0.0, 1e-15);
    EXPECT_NEAR(s.nodal_values_imag[1], -1.0, 1e-15);
    EXPECT_NEAR(s.nodal_values[2], 2.0, 1e-15);
    EXPECT_NEAR(s.nodal_values_imag[2], 0.0, 1e-15);

    fem2d_Solution next;
    next.solution_vector_allocation(mesh.get(), 3, nullptr);
    next.linked = &s;
    s.edge_source[0] = 4.0;
    next.edge_source[1] = 7.0;
    next.copy_src();
    EXPECT_EQ(next.edge_source[0], 4.0);
    EXPECT_EQ(next.edge_source[1], 7.0); // zero entries of the linked source leave it
    next.scale_edge_solution(0.5);
    EXPECT_EQ(next.edge_source[0], 2.0);
    next.scale_edge_solution(0.0); // a zero factor changes nothing
    EXPECT_EQ(next.edge_source[0], 2.0);
    next.copy_linked_nodal_values();
    EXPECT_NEAR(next.nodal_values[2], 2.0, 1e-15);
    next.reset_nodal_solution();
    EXPECT_EQ(next.nodal_values[2], 0.0);
    const double values[5] = {1, 2, 3, 4, 5};
    next.copy_edge_values(values);
    EXPECT_EQ(next.edge_source[4], 5.0);
}
