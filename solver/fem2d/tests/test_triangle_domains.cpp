// Triangle list and domains: binding and problem participation, conductor
// flags, reluctivity tables, circuit conductor areas and the flux-density
// extrema of the core-loss evaluation.
#include "support/mesh_fixtures.h"

#include "fem2d_CircuitList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Circuit.h"
#include "fem_Material.h"
#include "fem_Table.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace mesh_fixtures;

namespace {

constexpr double kFieldRounding = 1e-12; // gradients of linear potentials on O(1) triangles

// Four unit-square triangles (0..3), triangle k in domain k + 1.
std::unique_ptr<Fem2d_Mesh> four_domain_mesh(const std::vector<DomainSpec>& domains)
{
    // The rectangle's 2 x 1 cells give four triangles with ids 0..3. The inclusive range k..k puts
    // exactly one triangle in each domain, so a test can address a domain through triangle k. The
    // numbers are set whether or not domains lists a matching entry, which lets a test leave one
    // undefined.
    auto mesh = make_rectangle(2, 1);
    for (int k = 0; k < 4; ++k)
        set_domain_range(*mesh, k, k, k + 1);
    add_domains(*mesh, domains);
    return mesh;
}

// Nodal values of a potential at the mesh's points, by point id.
std::vector<double> sample(const Fem2d_Mesh& mesh, const std::function<double(double, double)>& a)
{
    // The point id is used directly as the index, so the mesh's ids must run from 0 to count - 1
    // without gaps. A larger id would write past the end of v.
    std::vector<double> v(static_cast<std::size_t>(mesh.points->count));
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next)
        v[static_cast<std::size_t>(p->id)] = a(p->x, p->y);
    return v;
}

// A = k y: B = curl A = (k, 0) everywhere.
std::function<double(double, double)> uniform_bx(double k)
{
    // k is captured by value, so the returned function stays valid after this call has ended.
    return [k](double, double y) { return k * y; };
}

// Gives s its own copy of the nodal values a.
void set_nodal(fem2d_Solution& s, const std::vector<double>& a)
{
    // The old array is released before the pointer is overwritten, so the same solution can be
    // given new values repeatedly. nodal_values must therefore be null or come from new[].
    delete[] s.nodal_values;
    s.nodal_values = new double[a.size()];
    std::copy(a.begin(), a.end(), s.nodal_values);
}

// Solutions chained as a time sequence; the list owns them.
struct Sequence {
    // These pointers only give access by index. They dangle once list is destroyed.
    std::vector<fem2d_Solution*> solutions;
    fem2d_SolutionList list;

    // Builds one solution per entry of bx, each with the uniform field (bx[i], 0). bx must not be
    // empty, because back() is taken after the loop.
    Sequence(const Fem2d_Mesh& mesh, const std::vector<double>& bx)
    {
        for (std::size_t i = 0; i < bx.size(); ++i) {
            solutions.push_back(new fem2d_Solution);
            set_nodal(*solutions[i], sample(mesh, uniform_bx(bx[i])));
            if (i > 0) {
                // Both directions are needed: next leads to the later time step and linked to the
                // earlier one. The first solution gets no linked and the last no next, which is
                // how the local-maximum test obtains steps with a missing neighbour.
                solutions[i - 1]->next = solutions[i];
                solutions[i]->linked = solutions[i - 1];
            } else {
                list.first = solutions[i];
            }
        }
        list.last = solutions.back();
        list.num_solutions = static_cast<int>(bx.size());
    }
};

} // namespace

// Each of the four materials lacks a different set of properties, so the rows tell apart exclusion
// by conductivity, by density and by stiffness. For example, heavy_insulator has mass and
// stiffness but no conductivity: type 16 drops it while types 15 and 17 keep it.
TEST(TriangleDomains, ProblemTypeExcludesTheNonParticipatingMaterials)
{
    fem_Material air(2), copper(2), massless_conductor(2), heavy_insulator(2);
    copper.set_conduc(5.8e7);
    copper.set_density(8960.0);
    copper.set_youngs_modulus(1.1e11);
    copper.set_poissons_ratio(0.3);
    massless_conductor.set_conduc(1e6);
    heavy_insulator.set_density(1000.0);
    heavy_insulator.set_youngs_modulus(2e9);
    heavy_insulator.set_poissons_ratio(0.3);
    auto mesh = four_domain_mesh(
        {{1, &air}, {2, &copper}, {3, &massless_conductor}, {4, &heavy_insulator}});
    // Type 11 depends on this flag and not on a material value: triangle 0 is the only one it
    // excludes, although heavy_insulator has no conductivity either.
    mesh->domains->get_domain_by_id(1)->unset_heat();

    const struct {
        int problem_type;
        std::vector<bool> excluded; // triangles 0..3 = domains 1..4
    } cases[] = {
        {0, {false, true, true, false}},   // conductors out of electrostatics
        {1, {true, false, false, true}},   // non-conductors out of steady current
        {2, {false, false, false, false}}, // magnetostatics keeps every region
        {11, {true, false, false, false}}, // no heat computation
        {15, {true, false, true, false}},  // no stiffness
        {16, {true, false, true, true}},   // massless or non-conducting
        {17, {true, false, true, false}},  // massless
    };
    // All cases run on the same mesh, so every call has to rewrite the flags left by the one
    // before. Triangle 1, for instance, is excluded by type 0 and must be included again by type
    // 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.problem_type);
        mesh->triangles->triangle_domain_identification(mesh->domains, c.problem_type);
        int n = 0;
        for (int k = 0; k < 4; ++k) {
            const fem2d_Triangle* t = triangle_by_id(*mesh, k);
            EXPECT_EQ(t->domain, mesh->domains->get_domain_by_id(k + 1));
            EXPECT_EQ(t->excluded, c.excluded[static_cast<std::size_t>(k)]) << "triangle " << k;
            // A bool adds 0 or 1, so n is the number of excluded triangles expected for this row,
            // such as 3 for type 16. Comparing it with excluded_count also shows that the count
            // restarts on each call instead of accumulating.
            n += c.excluded[static_cast<std::size_t>(k)];
        }
        EXPECT_EQ(mesh->triangles->excluded_count, n);
    }
}

TEST(TriangleDomains, UndefinedDomainPrintsAndThrowsAfterBindingTheEarlierTriangles)
{
    fem_Material air(2);
    // Domain 3 is left out, so triangle 2 is the first whose domain number has no match.
    auto mesh = four_domain_mesh({{1, &air}, {2, &air}, {4, &air}});
    testing::internal::CaptureStdout();
    try {
        mesh->triangles->triangle_domain_identification(mesh->domains, 2);
        // The capture has to be ended on this path too, because FAIL returns from the test and
        // would leave stdout redirected.
        testing::internal::GetCapturedStdout();
        FAIL() << "no exception";
    } catch (const yException2D& e) {
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "triangle_domain_identification error! domain not defined.\n");
        EXPECT_EQ(e.type, 1);
        EXPECT_EQ(e.code, 1);
        EXPECT_EQ(e.message, "triangle_domain_identification error! domain not defined.");
    }
    // The pass stops at triangle 2: triangle 1 before it is already bound, while triangle 3 is
    // never reached and keeps its null domain, although domain 4 exists. A caller that catches the
    // exception is left with a partly bound list.
    EXPECT_NE(triangle_by_id(*mesh, 1)->domain, nullptr);
    EXPECT_EQ(triangle_by_id(*mesh, 3)->domain, nullptr);
}

TEST(TriangleDomains, DomainWithoutMaterialIsAnErrorOnlyWhereTheTestNeedsIt)
{
    auto mesh = four_domain_mesh({{1}, {2}, {3}, {4}});
    // Type 2 keeps every region without consulting a material, so it succeeds and binds all four
    // triangles. Type 0 and the conductor flag both depend on conductivity and throw when there is
    // no material to ask.
    EXPECT_NO_THROW(mesh->triangles->triangle_domain_identification(mesh->domains, 2));
    EXPECT_THROW(mesh->triangles->triangle_domain_identification(mesh->domains, 0), yException2D);
    EXPECT_THROW(mesh->triangles->conductor_identification(), yException2D);
}

TEST(TriangleDomains, ConductorFlagFollowsTheMaterialsConductivity)
{
    fem_Material air(2), copper(2);
    copper.set_conduc(5.8e7);
    auto mesh = four_domain_mesh({{1, &air}, {2, &copper}, {3, &copper}, {4, &air}});
    // The flag is reached through each triangle's domain and that domain's material, so the
    // domains must be bound first.
    bind_domains(*mesh);
    mesh->triangles->conductor_identification();
    const bool expected[] = {false, true, true, false};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(triangle_by_id(*mesh, k)->is_conductor, expected[k]) << "triangle " << k;
}

TEST(TriangleReluctivity, TablesOnIncludedNonlinearTrianglesAndTheirSamples)
{
    fem_Material air(2), iron(2);
    iron.set_bhnonlinear();
    iron.set_conduc(1e6);
    auto mesh = four_domain_mesh({{1, &air}, {2, &iron}, {3, &iron}, {4, &air}});
    mesh->domains->identify_domains();
    // Electrostatics excludes the conducting iron of triangle 1 and 2 ...
    mesh->triangles->triangle_domain_identification(mesh->domains, 0);
    // The argument is the number of samples per table. Excluded triangles get no table even when
    // their material is nonlinear, so the identification for the wanted problem type has to run
    // before this call.
    mesh->triangles->init_nu_table_nonlinear_domain(4);
    EXPECT_EQ(triangle_by_id(*mesh, 1)->nu_table, nullptr);
    // ... magnetostatics keeps it.
    mesh->triangles->triangle_domain_identification(mesh->domains, 2);
    mesh->triangles->init_nu_table_nonlinear_domain(4);
    for (int k = 0; k < 4; ++k) {
        fem2d_Triangle* t = triangle_by_id(*mesh, k);
        // The marker -7 cannot come from a table or from the fixed value used below, so a triangle
        // that still holds it was not written.
        t->set_nu(-7.0);
        if (k == 1 || k == 2) {
            ASSERT_NE(t->nu_table, nullptr);
            ASSERT_EQ(t->nu_table->count, 4);
            // Each sample encodes its triangle and index, for example 102 for sample 2 of triangle
            // 1, so a mix-up of either would show in the result.
            for (int i = 0; i < 4; ++i)
                t->nu_table->y_set_value(i, 100.0 * k + i);
        } else {
            EXPECT_EQ(t->nu_table, nullptr);
        }
    }
    // A negative second argument selects the sample at the given index from each triangle's own
    // table: 102 for triangle 1 and 202 for triangle 2. Triangles without a table keep their
    // value.
    mesh->triangles->set_temp_permeability(2, -1.0);
    const double third_sample[] = {-7.0, 102.0, 202.0, -7.0};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(triangle_by_id(*mesh, k)->nu, third_sample[k]) << "triangle " << k;
    // A positive second argument is written as it stands and the tables are not used, so both iron
    // triangles get 500.
    mesh->triangles->set_temp_permeability(2, 500.0);
    const double fixed[] = {-7.0, 500.0, 500.0, -7.0};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(triangle_by_id(*mesh, k)->nu, fixed[k]) << "triangle " << k;
    // With four samples the valid indices are 0..3, so index 4 is the first one out of range.
    EXPECT_THROW(mesh->triangles->set_temp_permeability(4, -1.0), yException2D);
    // A new table replaces the old one (the sanitizer run checks the release).
    mesh->triangles->init_nu_table_nonlinear_domain(2);
    EXPECT_EQ(triangle_by_id(*mesh, 1)->nu_table->count, 2);
}

TEST(TriangleCircuits, RelatedAreaSumsTheTrianglesOfEachCircuitsDomains)
{
    fem_Circuit first, second, unused;
    first.set_next(&second);
    second.set_next(&unused);
    fem2d_CircuitList circuits;
    circuits.head = &first;
    auto mesh = four_domain_mesh({{1}, {2}, {3}, {4}});
    // This moves triangle 1 out of domain 2, which is left without triangles. Domain 1 then covers
    // two triangles, so its circuit tests a sum and not just a single area.
    set_domain_range(*mesh, 1, 1, 1); // domain 1: triangles 0 and 1
    bind_domains(*mesh);
    mesh->domains->get_domain_by_id(1)->set_circuit(&first);
    mesh->domains->get_domain_by_id(3)->set_circuit(&second);
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        t->set_area(); // 0.25 each: the unit square in four
    mesh->triangles->calc_circuits_related_conductor_area(&circuits);
    EXPECT_NEAR(first.related_area, 0.5, kFieldRounding);
    EXPECT_NEAR(second.related_area, 0.25, kFieldRounding);
    // This circuit is in the list but no domain refers to it, so its area is zero. Triangle 3 lies
    // in domain 4, which has no circuit, and adds to none of the three.
    EXPECT_EQ(unused.related_area, 0.0);
    EXPECT_TRUE(circuits.areas_ready);
}

TEST(TriangleFluxExtrema, CalcMaxBKeepsTheLargestOverTheListOnCoreLossTriangles)
{
    auto mesh = four_domain_mesh({{1}, {2}, {3}, {4}});
    bind_domains(*mesh);
    mesh->domains->get_domain_by_id(2)->set_coreloss();
    mesh->domains->get_domain_by_id(3)->set_coreloss();
    // The largest value stands in the middle, so taking only the first or the last solution would
    // fail.
    Sequence seq(*mesh, {1.0, 3.0, 2.0});
    mesh->triangles->Calc_maxB(&seq.list, 2.0);
    const double expected[] = {0.0, 0.75, 0.75, 0.0}; // 3 / 2^2 on the core-loss triangles
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(triangle_by_id(*mesh, k)->max_b, expected[k], kFieldRounding)
            << "triangle " << k;
    // Only raised, never lowered.
    Sequence weaker(*mesh, {0.5});
    // The field of 0.5 at length scale 1 is below the stored 0.75, so the earlier maximum survives
    // a call with a different list.
    mesh->triangles->Calc_maxB(&weaker.list, 1.0);
    EXPECT_NEAR(triangle_by_id(*mesh, 1)->max_b, 0.75, kFieldRounding);
}

TEST(TriangleFluxExtrema, CalcMaxBTestSplitsRadialAndTangentialParts)
{
    // Three separate triangles centred at (4, 0), (0, 4) and (4, 4): polar
    // angles 0, 90 and 45 degrees.
    MeshSpec spec;
    spec.coordinates = {{3, -1}, {3, 1}, {6, 0}, {-1, 3}, {1, 3}, {0, 6}, {3, 3}, {5, 3}, {4, 6}};
    spec.triangles = {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}};
    auto mesh = make_mesh(spec);
    // The spec names no regions, so the triangles carry domain number 0 and this single domain
    // covers all three.
    add_domains(*mesh, {{0}});
    bind_domains(*mesh);
    mesh->domains->head->set_coreloss();

    // A = y - 2x: B = (dA/dy, -dA/dx) = (1, 2).
    std::vector<double> a = sample(*mesh, [](double x, double y) { return y - 2.0 * x; });
    fem2d_Solution s;
    set_nodal(s, a);
    mesh->triangles->Calc_maxB_test(&s, 1.0);
    const double r2 = std::sqrt(2.0);
    // Magnitudes of B = (1, 2) in each triangle's own polar directions. At 90 degrees the radial
    // direction is y, so Br = 2 and Bt = -1, stored as 1. At 45 degrees Br = (1 + 2) / sqrt(2) and
    // Bt = (2 - 1) / sqrt(2).
    const struct {
        double br, bt;
    } polar[] = {{1.0, 2.0}, {2.0, 1.0}, {3.0 / r2, 1.0 / r2}};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const fem2d_Triangle* t = triangle_by_id(*mesh, k);
        EXPECT_NEAR(t->max_b, std::sqrt(5.0), kFieldRounding);
        EXPECT_NEAR(t->aux_doubles[0], 1.0, kFieldRounding); // Bx at the maximum
        EXPECT_NEAR(t->aux_doubles[1], 2.0, kFieldRounding); // By at the maximum
        EXPECT_NEAR(t->aux_doubles[2], 1.0, kFieldRounding); // max |Bx|
        EXPECT_NEAR(t->aux_doubles[3], 2.0, kFieldRounding); // max |By|
        EXPECT_NEAR(t->aux_doubles[4], polar[k].br, kFieldRounding);
        EXPECT_NEAR(t->aux_doubles[5], polar[k].bt, kFieldRounding);
    }

    // A = -3y: B = (-3, 0) is larger: the signed components at the maximum
    // follow, the component maxima only grow.
    a = sample(*mesh, [](double, double y) { return -3.0 * y; });
    set_nodal(s, a);
    // The second call works on the extrema left by the first. |B| = 3 exceeds sqrt(5), about
    // 2.236, so the signed pair is replaced by (-3, 0), while the separate maximum of |By| stays
    // at 2 because the new |By| is 0.
    mesh->triangles->Calc_maxB_test(&s, 1.0);
    const fem2d_Triangle* t0 = triangle_by_id(*mesh, 0);
    EXPECT_NEAR(t0->max_b, 3.0, kFieldRounding);
    EXPECT_NEAR(t0->aux_doubles[0], -3.0, kFieldRounding);
    EXPECT_NEAR(t0->aux_doubles[1], 0.0, kFieldRounding);
    EXPECT_NEAR(t0->aux_doubles[2], 3.0, kFieldRounding);
    EXPECT_NEAR(t0->aux_doubles[3], 2.0, kFieldRounding);
}

TEST(TriangleFluxExtrema, CalcMaxBLocalMaxTakesStrictMaximaInTime)
{
    auto mesh = four_domain_mesh({{1}, {2}, {3}, {4}});
    bind_domains(*mesh);
    mesh->domains->get_domain_by_id(2)->set_coreloss();
    fem2d_Triangle* core = triangle_by_id(*mesh, 1);
    fem2d_Triangle* other = triangle_by_id(*mesh, 0);

    // The solution passed is compared with its neighbours through linked and next and must exceed
    // both. A solution with no neighbours at all counts as a maximum, but one with a single
    // neighbour does not.
    const struct {
        std::vector<double> bx;
        int which;       // solution passed
        double expected; // max_b of the core-loss triangle, from 9 before
    } cases[] = {
        {{1.0, 2.0, 1.0}, 1, 2.0}, // local maximum
        {{1.0, 2.0, 3.0}, 1, 9.0}, // rising: unchanged
        {{1.0, 2.0, 2.0}, 1, 9.0}, // not strict: unchanged
        {{1.0, 2.0}, 1, 9.0},      // one neighbour only: unchanged
        {{4.0}, 0, 4.0},           // alone: set
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "case with " << c.bx.size() << " solutions, expected " << c.expected);
        // Starting from 9, above every field used here, separates an untouched value from a
        // written one. It also shows that this method assigns: the local maximum 2 replaces the
        // larger 9, where Calc_maxB would have kept it.
        core->max_b = 9.0;
        other->max_b = 9.0;
        Sequence seq(*mesh, c.bx);
        mesh->triangles->Calc_maxB_localmax(seq.solutions[static_cast<std::size_t>(c.which)], 1.0);
        EXPECT_NEAR(core->max_b, c.expected, kFieldRounding);
        EXPECT_EQ(other->max_b, 9.0);
    }
}

TEST(TriangleFluxExtrema, SolutionWithoutNodalValuesIsAnError)
{
    auto mesh = four_domain_mesh({{1}, {2}, {3}, {4}});
    bind_domains(*mesh);
    fem2d_SolutionList list;
    list.first = list.last = new fem2d_Solution;
    // No domain here is marked for core loss, so the missing values are reported even when no
    // triangle would need them. The local-maximum call below is given a null solution instead of
    // one without values.
    EXPECT_THROW(mesh->triangles->Calc_maxB(&list, 1.0), yException2D);
    EXPECT_THROW(mesh->triangles->Calc_maxB_test(list.first, 1.0), yException2D);
    EXPECT_THROW(mesh->triangles->Calc_maxB_localmax(nullptr, 1.0), yException2D);
}
