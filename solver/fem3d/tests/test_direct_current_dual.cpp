// The dual (edge) formulation of steady current against the ring of
// rectangular section a <= r <= b, height h, driven through its cut by a
// "Current" source on a cross-section: R = 2 pi / (sigma h ln(b/a)) within
// 2 %, J_phi = sigma V / (2 pi r) = I / (h r ln(b/a)) in the cells within
// 3 %, and the nodal run on the same ring opened at the seam brackets the
// closed form with the dual one. Also the refused elimination entry.
#include "mesh_reading.h"
#include "ring_mesh.h"
#include "temp_folder.h"

#include "CFem3dRunWrapper.h"
#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_LinEqn.h"
#include "Fem_Matrix.h"
#include "FieldQuantityValue.h"
#include "fem3d_Basis.h"
#include "fem3d_BndcdList.h"
#include "fem3d_DirectCurrent.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeLink.h"
#include "fem3d_EdgeList.h"
#include "fem3d_ElectroDynamic.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Hexa_Basis.h"
#include "fem3d_Panel.h"
#include "fem3d_PanelList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Prism_Basis.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_SourceList.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double kA = 1.0, kB = 2.0, kHeight = 0.5, kSigma = 2.0;

// The ring with two conducting domains of one material and the system of
// a steady-current run.
class RingProblem {
public:
    // With an air gap the ring sits in a layer of insulating air (domain 3),
    // identified as the problem reader does for the given problem type (a
    // steady-current problem leaves the air out, a magnetostatic one keeps it).
    RingProblem(const std::string& path, bool split, double air_gap = 0.0, int identified_as = 1)
        : sys(0)
    {
        voluna_test::write_ring_prbmsh(path, kA, kB, kHeight, 8, 48, 2, split, air_gap);
        mesh = voluna_test::read_prbmsh_file(path);
        mesh->scaling_factor = 1.0;
        mesh->elements->calc_volume();
        if (mesh->domains == nullptr)
            mesh->domains = new fem3d_DomainList;
        sys.problem_type = 1;
        sys.use_direct_solver = true;
        std::strcpy(sys.dual_solution_name, (path + ".dual").c_str());
        sys.tetra_table = new fem3d_Basis;
        sys.prism_table = new fem3d_Prism_Basis;
        sys.hexa_table = new fem3d_Hexa_Basis;
        sys.bndcd_list = new fem3d_BndcdList;
        sys.solution_list = new fem3d_SolutionList;
        sys.solution_list->head = sys.solution_list->tail = new fem3d_Solution;
        material_ = std::make_unique<fem_Material>(3);
        material_->set_conduc(kSigma);
        for (int id : {1, 2}) {
            auto* d = new fem3d_Domain;
            d->id = id;
            d->conductor_flag = true;
            d->set_material(material_.get());
            mesh->domains->add_domain(d);
            domains.push_back(d);
        }
        if (air_gap > 0.0) {
            air_ = std::make_unique<fem_Material>(3);
            air_->set_conduc(0.0);
            auto* d = new fem3d_Domain;
            d->id = 3;
            d->set_material(air_.get());
            mesh->domains->add_domain(d);
            testing::internal::CaptureStdout();
            mesh->elements->element_domain_identification(mesh->domains, identified_as, false);
            testing::internal::GetCapturedStdout();
        }
        for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
            fem3d_Domain* d = mesh->domains->get_domain_by_id(el->domain_id);
            el->domain = d;
            el->conductor = el->domain_id != 3;
            if (d->first_element == nullptr)
                d->first_element = el;
        }
        if (mesh->panels == nullptr)
            mesh->panels = new fem3d_PanelList;
        fem3d_PanelList::build_panel_list(mesh->panels, mesh->facets, 0);
        // The sides as the problem reader links them: one conductor group.
        for (fem3d_Panel* p = mesh->panels->head; p; p = p->next)
            for (int side = 0; side < 2; ++side)
                if (p->first_facet && p->first_facet->elem[side]) {
                    p->side_domain[side] = p->first_facet->elem[side]->domain;
                    p->side_index[side] = p->side_domain[side]->id;
                }
    }

    void drive(double current)
    {
        auto* source = new fem_Source(3);
        source->set_type(1);
        source->set_value(current);
        source->set_panel_id(5);
        sys.source_list = new fem3d_SourceList;
        sys.source_list->sources.push_back(source); // the system's list owns it
        for (fem3d_Panel* p = mesh->panels->head; p; p = p->next)
            if (p->id == 5)
                p->source = source;
        testing::internal::CaptureStdout();
        sys.bndcd_list->build_terminal_list(&sys, mesh.get());
        testing::internal::GetCapturedStdout();
    }

    int solve()
    {
        fem3d_DirectCurrent dc;
        testing::internal::CaptureStdout();
        try {
            const int status = dc.fem3d_direct_current(&sys, mesh.get());
            printed = testing::internal::GetCapturedStdout();
            return status;
        } catch (...) {
            printed = testing::internal::GetCapturedStdout();
            throw;
        }
    }

    // The summed domain losses: the dissipated power I^2 R (dual) or
    // V^2 / R (nodal).
    double power() const { return domains[0]->energy + domains[1]->energy; }

    Fem3d_Sys sys;
    std::unique_ptr<Fem3d_Mesh> mesh;
    std::vector<fem3d_Domain*> domains;
    std::string printed;

private:
    std::unique_ptr<fem_Material> material_, air_;
};

using Vec = std::array<double, 3>;

Vec sub(const fem3d_Point* p, const fem3d_Point* q)
{
    return {p->x - q->x, p->y - q->y, p->z - q->z};
}

Vec cross(const Vec& u, const Vec& v)
{
    return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

double dot(const Vec& u, const Vec& v)
{
    return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
}

// curl T in a tetrahedron from the edge circulations: sum over its edges
// (a -> b) of x_e 2 grad(l_a) x grad(l_b), the barycentric gradients found
// from the vertices alone.
Vec cell_current(const fem3d_Element& el, const double* edge_values)
{
    const fem3d_Point* const* v = el.vertices;
    std::array<Vec, 4> grad;
    for (int i = 0; i < 4; ++i) {
        const fem3d_Point* o[3];
        for (int k = 0, n = 0; k < 4; ++k)
            if (k != i)
                o[n++] = v[k];
        Vec g = cross(sub(o[1], o[0]), sub(o[2], o[0]));
        const double s = dot(g, sub(v[i], o[0]));
        for (double& c : g)
            c /= s;
        grad[i] = g;
    }
    const auto local = [&](const fem3d_Point* p) {
        for (int i = 0; i < 4; ++i)
            if (v[i] == p)
                return i;
        return -1;
    };
    Vec J = {0.0, 0.0, 0.0};
    for (int k = 0; k < el.n_edges; ++k) {
        const fem3d_Edge* e = el.edges[k];
        const Vec c = cross(grad[local(e->p[0])], grad[local(e->p[1])]);
        for (int d = 0; d < 3; ++d)
            J[d] += 2.0 * edge_values[e->id] * c[d];
    }
    return J;
}

// The largest relative error of the cells' J_phi against the ring's
// I / (h r ln(b/a)) (the sign of the first cell's).
double worst_ring_current_error(const Fem3d_Mesh& mesh, double I)
{
    double worst = 0.0;
    int sign = 0;
    for (const fem3d_Element* el = mesh.elements->head; el; el = el->next) {
        Vec c = {0.0, 0.0, 0.0};
        for (int i = 0; i < 4; ++i) {
            c[0] += el->vertices[i]->x / 4;
            c[1] += el->vertices[i]->y / 4;
        }
        const double r = std::hypot(c[0], c[1]);
        const Vec J = cell_current(*el, mesh.edges->solution);
        const double J_phi = (-c[1] * J[0] + c[0] * J[1]) / r;
        if (sign == 0)
            sign = J_phi > 0 ? 1 : -1;
        const double exact = sign * I / (kHeight * r * std::log(kB / kA));
        worst = std::max(worst, std::fabs(J_phi - exact) / std::fabs(exact));
    }
    return worst;
}

TEST(DirectCurrentDual, RingDrivenThroughItsCutMatchesTheClosedForm)
{
    const double I = 3.0;
    const double R = 2.0 * std::numbers::pi / (kSigma * kHeight * std::log(kB / kA));
    ombrelix_test::TempFolder folder;
    RingProblem dual((folder.path() / "ring.prbmsh").string(), false);
    dual.sys.formulation = 1;
    dual.drive(I);
    ASSERT_EQ(dual.solve(), 0) << dual.printed;
    // One equation: the panel's cut carries the current.
    EXPECT_NE(dual.printed.find(" eqn_size = 1 \n"), std::string::npos) << dual.printed;
    const double R_dual = dual.power() / (I * I);
    EXPECT_NEAR(R_dual, R, 0.02 * R) << dual.printed;
    const double worst = worst_ring_current_error(*dual.mesh, I);
    EXPECT_LT(worst, 0.03);

    // The wrapper's J of the dual solution is the same cell field, and E
    // is J / sigma.
    {
        CFem3dRunWrapper w;
        struct Borrowed {
            CFem3dRunWrapper& w;
            ~Borrowed()
            {
                w.system = nullptr;
                w.mesh = nullptr;
            }
        } borrowed{w};
        w.system = &dual.sys;
        w.mesh = dual.mesh.get();
        fem3d_Solution* s = dual.sys.solution_list->head;
        KOR::FieldQuantityValue J, E;
        ASSERT_EQ(w.evaluate_field_edj(s, &J, 6, 0.0, 0.0), 0);
        ASSERT_EQ(w.evaluate_field_edj(s, &E, 0, 0.0, 0.0), 0);
        for (const fem3d_Element* el = dual.mesh->elements->head; el; el = el->next) {
            const Vec c = cell_current(*el, dual.mesh->edges->solution);
            const double scale = std::sqrt(dot(c, c));
            for (int k = 0; k < 3; ++k) {
                ASSERT_NEAR(J.values[static_cast<long>(k) * J.m + el->id], c[k], 1e-9 * scale)
                    << el->id;
                ASSERT_NEAR(E.values[static_cast<long>(k) * E.m + el->id], c[k] / kSigma,
                            1e-9 * scale)
                    << el->id;
            }
        }
    }

    // The nodal run on the ring opened at the seam, V = I R across it.
    RingProblem primal((folder.path() / "open_ring.prbmsh").string(), true);
    const double V = I * R;
    for (auto [ref, value] : {std::pair{5, 0.0}, std::pair{6, V}}) {
        auto* d = new fem3d_Dirichlet;
        d->id = ref;
        d->value = value;
        primal.sys.bndcd_list->dirichlet.append(d);
    }
    ASSERT_EQ(primal.solve(), 0) << primal.printed;
    const double R_primal = V * V / primal.power();
    std::printf("R %.6g, dual %.6g, nodal %.6g, worst J_phi %.3g\n", R, R_dual, R_primal, worst);
    EXPECT_LE(R_primal, R);
    EXPECT_GE(R_dual, R);
}

// The same ring with a layer of air around its section: the dual lives on
// the conductor alone, so the air changes neither the resistance nor the
// current (the conductor's mesh is the same cell for cell). Whether the
// caller's domain identification left the air out (a steady-current run)
// or kept it (the current-source stage of a magnetostatic run), the solve
// leaves it out and gives the caller's flags back.
TEST(DirectCurrentDual, RingInAirGivesTheResistanceOfTheRingAlone)
{
    const double I = 3.0;
    const double R = 2.0 * std::numbers::pi / (kSigma * kHeight * std::log(kB / kA));
    ombrelix_test::TempFolder folder;
    RingProblem bare((folder.path() / "ring.prbmsh").string(), false);
    bare.sys.formulation = 1;
    bare.drive(I);
    ASSERT_EQ(bare.solve(), 0) << bare.printed;
    const double R_bare = bare.power() / (I * I);
    for (const int identified_as : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "air identified for problem type " << identified_as);
        RingProblem air((folder.path() / "ring_in_air.prbmsh").string(), false, 0.25,
                        identified_as);
        air.sys.formulation = 1;
        air.drive(I);
        ASSERT_EQ(air.solve(), 0) << air.printed;
        EXPECT_NE(air.printed.find(" eqn_size = 1 \n"), std::string::npos) << air.printed;
        int air_elements = 0;
        for (const fem3d_Element* el = air.mesh->elements->head; el; el = el->next)
            if (el->domain_id == 3) {
                ++air_elements;
                EXPECT_EQ(el->excluded, identified_as == 1 ? 1 : 0) << el->id;
                EXPECT_EQ(el->reserved_flag, 0) << el->id;
            }
        EXPECT_GT(air_elements, 0);
        // The same conductor cells and the same cut current: equal up to the
        // iterative solver's tolerance (the cut surfaces may differ, the
        // field does not).
        const double R_air = air.power() / (I * I);
        EXPECT_NEAR(R_air, R_bare, 1e-8 * R_bare);
        EXPECT_NEAR(R_air, R, 0.02 * R);
    }
}

} // namespace

namespace {

// The elimination of x[2] from a 3 x 3 symmetric system: the pattern
// holds the upper entries of rows as given (row, column) pairs.
struct SmallSystem {
    Fem_Matrix m;
    explicit SmallSystem(const std::vector<std::array<int, 2>>& upper)
    {
        m.initiation(3, static_cast<int>(upper.size()));
        int k = 0;
        for (int r = 0; r < 3; ++r) {
            m.row_start[r] = k;
            for (const auto& [i, j] : upper)
                if (i == r)
                    m.col_index[k++] = j;
        }
        m.row_start[3] = k;
        const double A[3][3] = {{4, 1, 2}, {1, 5, 1}, {2, 1, 6}};
        for (int r = 0; r < 3; ++r) {
            m.diagonal[r] = A[r][r];
            m.rhs[r] = r + 1.0;
            for (int p = m.row_start[r]; p < m.row_start[r + 1]; ++p)
                m.terms[p] = A[r][m.col_index[p]];
        }
    }
    ~SmallSystem() { m.matrix_clear(); }
};

} // namespace

// x2 = 0.7 leaves the other rows with its column moved to their right-hand
// sides and its own row x2 = 0.7; a second term whose entry is not in the
// pattern stops the elimination, naming the equation.
TEST(DirectCurrentDual, ConstraintEliminationMovesTheColumnOrRefuses)
{
    fem3d_DirectCurrent dc;
    auto* eq = new Fem_LinEqn(1);
    eq->dof[0] = 2;
    eq->coeff[0] = 1.0;
    eq->rhs = 0.7;
    dc.constraint_equations.push_back(eq);
    {
        SmallSystem s({{0, 1}, {0, 2}, {1, 2}});
        dc.eliminate_constraints(s.m);
        EXPECT_EQ(s.m.get_mat_value(0, 2), 0.0);
        EXPECT_EQ(s.m.get_mat_value(1, 2), 0.0);
        EXPECT_EQ(s.m.get_mat_value(0, 1), 1.0);
        EXPECT_DOUBLE_EQ(s.m.rhs[0], 1.0 - 2.0 * 0.7);
        EXPECT_DOUBLE_EQ(s.m.rhs[1], 2.0 - 0.7);
        EXPECT_EQ(s.m.diagonal[2], 1.0);
        EXPECT_EQ(s.m.rhs[2], 0.7);
    }
    auto* two = new Fem_LinEqn(2);
    two->dof[0] = 2;
    two->dof[1] = 1;
    two->coeff[0] = 1.0;
    two->coeff[1] = 0.5;
    two->rhs = 0.7;
    delete dc.constraint_equations[0];
    dc.constraint_equations[0] = two;
    {
        SmallSystem s({{0, 2}, {1, 2}}); // (0, 1) is not stored
        testing::internal::CaptureStdout();
        try {
            dc.eliminate_constraints(s.m);
            ADD_FAILURE() << "no refusal";
        } catch (const yException3D& e) {
            EXPECT_NE(std::string(e.message).find("constraint equation 1 (dof 2)"),
                      std::string::npos)
                << e.message;
            EXPECT_NE(std::string(e.message).find("(0, 1)"), std::string::npos) << e.message;
        }
        testing::internal::GetCapturedStdout();
    }
    delete dc.constraint_equations[0];
    dc.constraint_equations.clear();
}

// The current-density stage after a dual solve: the panel's 3 A through
// (b - a) h = 0.5 m^2 become 6 A/m^2 along phi in every conducting cell, as
// a "CurrentDensity" source on both domains, which the removal takes away.
TEST(DirectCurrentDual, UniformCurrentDensityFollowsTheComputedCurrent)
{
    const double I = 3.0;
    ombrelix_test::TempFolder folder;
    RingProblem p((folder.path() / "ring.prbmsh").string(), false);
    p.sys.formulation = 1;
    p.drive(I);
    fem3d_DirectCurrent dc;
    testing::internal::CaptureStdout();
    ASSERT_EQ(dc.fem3d_direct_current(&p.sys, p.mesh.get()), 0);
    dc.uniforming_current_density();
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(p.sys.source_list->sources.size(), 2u);
    const fem_Source* added = p.sys.source_list->sources.back();
    EXPECT_EQ(added->type(), 4);
    for (const fem3d_Domain* d : p.domains)
        ASSERT_EQ(d->sources.back(), added);
    const double J = I / ((kB - kA) * kHeight);
    int sign = 0;
    for (const fem3d_Element* el = p.mesh->elements->head; el; el = el->next) {
        double c[2] = {0.0, 0.0};
        for (int i = 0; i < 4; ++i) {
            c[0] += el->vertices[i]->x / 4;
            c[1] += el->vertices[i]->y / 4;
        }
        const double r = std::hypot(c[0], c[1]);
        const double x = added->local_x[el->id], y = added->local_y[el->id],
                     z = added->local_z[el->id];
        EXPECT_NEAR(std::sqrt(x * x + y * y + z * z), J, 1e-9 * J) << el->id;
        const double J_phi = (-c[1] * x + c[0] * y) / r;
        if (sign == 0)
            sign = J_phi > 0 ? 1 : -1;
        EXPECT_GT(sign * J_phi, 0.9 * J) << el->id;
    }
    dc.delete_uniforming_current_density();
    EXPECT_EQ(p.sys.source_list->sources.size(), 1u);
    for (const fem3d_Domain* d : p.domains)
        EXPECT_TRUE(d->sources.empty());
    EXPECT_EQ(dc.current_density_x, nullptr);
}

namespace {

// The divergence-free electrodynamic edge formulation, which the driver
// does not run, reached through a subclass.
class DivergenceFree : public fem3d_ElectroDynamic {
public:
    using fem3d_ElectroDynamic::vector_potential_divgcfree_solver;
};

} // namespace

// The divergence-free quasi-electrostatic edge formulation on the ring at
// omega eps = sigma (the impedivity 1 / (sigma + j omega eps) half real,
// half imaginary): the "Current" source fixes the cut at I through one
// equation whose terms are the source edge's cut dofs in their order, and
// J = curl T is the steady ring's J_phi = I / (h r ln(b/a)) within 3 %
// whatever the impedivity, in phase with I.
TEST(ElectroDynamicDual, RingDrivenThroughItsCutCarriesTheClosedFormCurrent)
{
    const double I = 3.0, eps_r = 1e6;
    const double eps = eps_r * 8.854187817e-12;
    const double frequency = kSigma / eps / (2.0 * std::numbers::pi);
    ombrelix_test::TempFolder folder;
    RingProblem ring((folder.path() / "ring.prbmsh").string(), false);
    ring.sys.problem_type = 5;
    ring.sys.frequency = frequency;
    ring.domains[0]->material->set_permit(eps_r);
    ring.drive(I);
    DivergenceFree ed;
    ed.fem3d_sys = &ring.sys;
    ed.fem3d_mesh = ring.mesh.get();
    ed.frequency = frequency;
    ed.fem3d_solution = ring.sys.solution_list->head;
    ed.fem3d_solution->solution_vector_allocation(ring.mesh.get(), 5);
    testing::internal::CaptureStdout();
    ed.vector_potential_divgcfree_solver();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find(" eqn_size = 1 \n"), std::string::npos) << printed;
    EXPECT_TRUE(ed.constraint_equations.empty());
    EXPECT_EQ(ed.complex_solution, nullptr);
    const double worst = worst_ring_current_error(*ring.mesh, I);
    EXPECT_LT(worst, 0.03);
}
