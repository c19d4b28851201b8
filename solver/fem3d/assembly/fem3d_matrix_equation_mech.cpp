// Mechanical assembly: the elastic stiffness of three displacement
// components per point, the mass matrix of the dynamic and modal analyses,
// the surface loads of the facets' panels, the body loads of the domains
// and the nodal forces of a coupled sub-problem; the piezoelectric
// stiffness, coupling and dielectric blocks of four unknowns per point.
//
// Units: the unknowns are displacements in mesh units (the nodal map
// multiplies them by L, metres per unit), so the stiffness is L^2 K_e of
// the mesh-unit kernel and the mass L^4 rho M_e (the kernel's coefficient
// carries one L); the loads are newtons: a traction (Pa) times its facet
// share in m^2, a total force spread over its panel's area, a body force
// density (N/m^3) or an acceleration (m/s^2, times the density) times the
// nodal integrals in m^3. Piezoelectric potentials are in volts and their
// rows are charges divided by L: the coupling blocks take L, the
// dielectric block 1, so the matrix stays symmetric.
#include "fem3d_matrix_equation.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_Domain.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_MatchingPoint.h"
#include "fem3d_Panel.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_elementary_matrix.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "yException3D.h"

#include "detail/error_codes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

namespace vd = voluna::detail;

// Source kinds.
constexpr int kSurfaceTraction = 15;
constexpr int kForce = 16;
constexpr int kAcceleration = 18;
constexpr int kTotalForce = 19;
constexpr short kDensity = 3;
constexpr double kExpressionTime = 0.11;

constexpr int kElst = 15;
constexpr int kFvbr = 16;
constexpr int kEldt = 17;
constexpr int kModal = 19;
constexpr int kSuperposition = 20;
constexpr int kSpectrum = 21;
constexpr int kPiezoUnknowns = 4;

// Only tetrahedra have elastic kernels: any other kind is refused by name.
void require_tetrahedron(const fem3d_Element* el)
{
    if (el->kind == 0)
        return;
    const char* kind = el->kind == 1 ? "prism" : "hexahedron";
    std::printf("Error: the %s element %d (domain %d) has no elastic kernel; mechanical domains "
                "take tetrahedra\n",
                kind, el->id, el->domain_id);
    throw yException3D(vd::kProblemType, vd::kIncompatibleCode,
                       "the %s element %d of domain %d: mechanical problems take tetrahedra only",
                       kind, el->id, el->domain_id);
}

double matching_factor(const fem3d_Point* p)
{
    return p->master ? p->master->sign() : 1.0;
}

// The traction of a panel source in Pa: a total force is spread over the
// panel's area (area in mesh units, L metres per unit).
double traction_of(const fem_Source* s, const fem3d_Panel* panel, int c, double L)
{
    const double v = s->value(c);
    if (s->type() != kTotalForce)
        return v;
    const double area = panel->area * L * L;
    return area > 0.0 ? v / area : 0.0;
}

} // namespace

// Every kept element, refused unless a tetrahedron, with its element matrix
// of material code: step(el, em).
template <class Step> void fem3d_matrix_equation::mech_tetrahedron_walk(short code, Step step)
{
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (el->excluded)
            continue;
        require_tetrahedron(el);
        fem3d_elementary_matrix em(code, el, 0.0, elm_mtx, unit_scale, 1);
        attach_table(em, el);
        step(el, em);
    }
}

void fem3d_matrix_equation::nodal_element_matrix_assembly_mech()
{
    mech_tetrahedron_walk(material_code, [this](fem3d_Element* el, fem3d_elementary_matrix& em) {
        nodal_element_add_to_equation_mech(el, em, nullptr);
    });
}

void fem3d_matrix_equation::nodal_element_add_to_equation_mech(fem3d_Element* el,
                                                               fem3d_elementary_matrix& em, double*)
{
    Fem_Matrix& m = *matrix;
    const double L = unit_scale;
    const int type = sys->problem_type;
    const int d = el->vertices[0]->n_dof;
    const int stride = fem3d_Point::get_max_num_dof();
    em.nodal_elastic_stiffness_matrix();
    auto known = [&](const fem3d_Point* p, int e) {
        return node_value ? node_value[stride * p->id + e] / L : 0.0;
    };
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < d; ++c) {
            const int row = el->vertices[i]->dof_no[c];
            if (row < 0)
                continue;
            for (int k = 0; k < 4; ++k)
                for (int e = 0; e < d; ++e)
                    m.mat_store(row, el->vertices[k]->dof_no[e],
                                L * elm_mtx[i * d + c][k * d + e] * L, known(el->vertices[k], e));
        }
    // The stress stiffness of the prestress (Pa at the element's centre)
    // takes the stiffness's own L^2.
    if (type == kModal && sys->is_coupled) {
        em.nodal_stress_stiffness_matrix(el->get_center_point());
        for (int i = 0; i < 4; ++i)
            for (int c = 0; c < d; ++c) {
                const int row = el->vertices[i]->dof_no[c];
                if (row < 0)
                    continue;
                for (int k = 0; k < 4; ++k)
                    for (int e = 0; e < d; ++e)
                        m.mat3_store(row, el->vertices[k]->dof_no[e],
                                     L * elm_mtx[i * d + c][k * d + e] * L, 0.0);
            }
    }
    add_mechanical_loads(sys, unit_scale, el, em, m.rhs, m.rhs2, m.rhs3);
}

void fem3d_matrix_equation::mechanical_loads(double* rhs, double* rhs2, double* rhs3)
{
    mech_tetrahedron_walk(material_code, [&](fem3d_Element* el, fem3d_elementary_matrix& em) {
        add_mechanical_loads(sys, unit_scale, el, em, rhs, rhs2, rhs3);
    });
    add_point_forces(rhs);
}

void fem3d_matrix_equation::add_mechanical_loads(const Fem3d_Sys* sys, double unit_scale,
                                                 fem3d_Element* el, fem3d_elementary_matrix& em,
                                                 double* rhs, double* rhs2, double* rhs3)
{
    const double L = unit_scale;
    const int type = sys->problem_type;
    const int d = el->vertices[0]->n_dof;
    const double L2 = L * L;
    const bool static_load = type == kElst || type == kEldt;
    const bool harmonic_load =
        type == kFvbr || type == kModal || type == kSuperposition || type == kSpectrum;
    for (int f = 0; f < 4 && f < el->n_facets && (static_load || harmonic_load); ++f) {
        const fem3d_Facet* facet = el->facets[f];
        const fem3d_Panel* panel = facet ? facet->terminal : nullptr;
        fem_Source* s = panel ? panel->source : nullptr;
        if (s == nullptr)
            continue;
        const double share = em.facet_area[f] * L2 / 3.0;
        if (static_load && (s->type() == kSurfaceTraction || s->type() == kTotalForce)) {
            if (s->is_expr())
                s->update_time_space(kExpressionTime, nullptr);
            for (int p = 0; p < 3; ++p)
                for (int c = 0; c < 3 && c < d; ++c) {
                    const int row = facet->points[p]->dof_no[c];
                    if (row < 0)
                        continue;
                    const double load = traction_of(s, panel, c, L) * share;
                    if (rhs3)
                        rhs3[row] += load;
                    if (!s->is_expr())
                        rhs[row] += load;
                }
        }
        if (harmonic_load && s->type() == kSurfaceTraction) {
            const double phase = s->s_phase() * std::numbers::pi / 180.0;
            for (int p = 0; p < 3; ++p)
                for (int c = 0; c < d; ++c) {
                    const int row = facet->points[p]->dof_no[c];
                    if (row < 0)
                        continue;
                    rhs[row] += s->value(c) * std::cos(phase) * share;
                    if (rhs2)
                        rhs2[row] += s->value(c) * std::sin(phase) * share;
                }
        }
    }
    fem3d_Domain* domain = el->domain;
    if (domain == nullptr || (type != kElst && type != kFvbr))
        return;
    const double L3 = L2 * L;
    bool integrals = false;
    for (const fem_Source* s : domain->sources) {
        if (s == nullptr)
            continue;
        double factor = 0.0;
        if (s->type() == kForce)
            factor = 1.0;
        else if (s->type() == kAcceleration && type == kElst && domain->material)
            factor = domain->material->get_material(kDensity);
        else
            continue;
        if (!integrals) {
            em.nodal_integral_vector();
            integrals = true;
        }
        const double phase = type == kFvbr ? s->s_phase() * std::numbers::pi / 180.0 : 0.0;
        for (int i = 0; i < 4; ++i) {
            const fem3d_Point* p = el->vertices[i];
            for (int c = 0; c < d && c < 3; ++c) {
                const int row = p->dof_no[c];
                if (row < 0)
                    continue;
                const double load =
                    factor * em.result[i][0] * L3 * s->value(c) * matching_factor(p);
                rhs[row] += load * std::cos(phase);
                if (type == kFvbr && rhs2)
                    rhs2[row] += load * std::sin(phase);
            }
        }
    }
}

void fem3d_matrix_equation::nodal_element_inertial_matrix_assembly_mech(double)
{
    mech_tetrahedron_walk(kDensity, [this](fem3d_Element* el, fem3d_elementary_matrix& em) {
        nodal_element_tm_add_to_equation_mech(el, em, 0.0);
    });
}

void fem3d_matrix_equation::nodal_element_tm_add_to_equation_mech(fem3d_Element* el,
                                                                  fem3d_elementary_matrix& em,
                                                                  double)
{
    Fem_Matrix& m = *matrix;
    const double L = unit_scale;
    const int d = el->vertices[0]->n_dof;
    em.nodal_mass_matrix();
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < d && c < 3; ++c) {
            const int row = el->vertices[i]->dof_no[c];
            if (row < 0)
                continue;
            for (int k = 0; k < 4; ++k)
                m.mat2_store(row, el->vertices[k]->dof_no[c], L * L * L * elm_mtx[i][k], 0.0);
        }
}

void fem3d_matrix_equation::nodal_forces_add_to_rhs(double)
{
    add_point_forces(matrix->rhs);
}

void fem3d_matrix_equation::add_point_forces(double* rhs)
{
    if (!sys->is_coupled)
        return;
    for (fem3d_Point* p = mesh->points->head; p; p = p->next)
        for (int c = 0; c < 3 && c < p->n_dof; ++c)
            if (p->force[c] != 0.0 && p->dof_no[c] >= 0)
                rhs[p->dof_no[c]] += p->force[c] / unit_scale;
}

void fem3d_matrix_equation::nodal_element_matrix_assembly_piezo()
{
    const int stride = fem3d_Point::get_max_num_dof();
    double known[4 * kPiezoUnknowns];
    mech_tetrahedron_walk(material_code, [&](fem3d_Element* el, fem3d_elementary_matrix& em) {
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < kPiezoUnknowns; ++c)
                known[kPiezoUnknowns * k + c] =
                    node_value ? node_value[stride * el->vertices[k]->id + c] : 0.0;
        nodal_element_add_to_equation_piezo(el, em, known);
    });
}

void fem3d_matrix_equation::nodal_element_matrix_assembly_piezo_tran(double)
{
    nodal_element_matrix_assembly_piezo();
}

namespace {

// The tractions of the element's facets on their corners' displacement
// rows (d components a point): a constant one into rhs and rhs3, an
// expression's at t = 0.11 into rhs3 alone (when set).
void add_piezo_tractions(fem3d_Element* el, const fem3d_elementary_matrix& em, double L, int d,
                         double* rhs, double* rhs3)
{
    for (int f = 0; f < 4 && f < el->n_facets; ++f) {
        const fem3d_Facet* facet = el->facets[f];
        const fem3d_Panel* panel = facet ? facet->terminal : nullptr;
        fem_Source* s = panel ? panel->source : nullptr;
        if (s == nullptr || s->type() != kSurfaceTraction)
            continue;
        if (s->is_expr())
            s->update_time_space(kExpressionTime, nullptr);
        const double share = em.facet_area[f] * L * L / 3.0;
        for (int p = 0; p < 3; ++p)
            for (int c = 0; c < 3 && c < d; ++c) {
                const int row = facet->points[p]->dof_no[c];
                if (row < 0)
                    continue;
                const double load = s->value(c) * share;
                if (rhs3)
                    rhs3[row] += load;
                if (!s->is_expr())
                    rhs[row] += load;
            }
    }
}

} // namespace

void fem3d_matrix_equation::nodal_element_add_to_equation_piezo(fem3d_Element* el,
                                                                fem3d_elementary_matrix& em,
                                                                double* known)
{
    Fem_Matrix& m = *matrix;
    const double L = unit_scale;
    const int d = std::min(el->vertices[0]->n_dof, kPiezoUnknowns);
    em.nodal_piezo_matrix();
    // Local row of component c of vertex i: displacements 3 i + c, the
    // potential 12 + i; the blocks' length factors by the two components.
    const auto local = [](int i, int c) { return c < 3 ? 3 * i + c : 12 + i; };
    const auto factor = [L](int c, int e) { return (c < 3 ? L : 1.0) * (e < 3 ? L : 1.0); };
    // Known displacements in mesh units, potentials in volts.
    const auto value = [known, L](int k, int e) {
        return known ? known[kPiezoUnknowns * k + e] / (e < 3 ? L : 1.0) : 0.0;
    };
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < d; ++c) {
            const int row = el->vertices[i]->dof_no[c];
            if (row < 0)
                continue;
            for (int k = 0; k < 4; ++k)
                for (int e = 0; e < d; ++e)
                    m.mat_store(row, el->vertices[k]->dof_no[e],
                                factor(c, e) * elm_mtx[local(i, c)][local(k, e)], value(k, e));
        }
    add_piezo_tractions(el, em, L, d, m.rhs, m.rhs3);
}

void fem3d_matrix_equation::piezo_loads(double* rhs)
{
    mech_tetrahedron_walk(material_code, [&](fem3d_Element* el, fem3d_elementary_matrix& em) {
        add_piezo_tractions(el, em, unit_scale, std::min(el->vertices[0]->n_dof, kPiezoUnknowns),
                            rhs, nullptr);
    });
}

void fem3d_matrix_equation::nodal_element_inertial_matrix_assembly_piezo()
{
    mech_tetrahedron_walk(kDensity, [this](fem3d_Element* el, fem3d_elementary_matrix& em) {
        nodal_element_tm_add_to_equation_piezo(el, em);
    });
}

void fem3d_matrix_equation::nodal_element_tm_add_to_equation_piezo(fem3d_Element* el,
                                                                   fem3d_elementary_matrix& em)
{
    Fem_Matrix& m = *matrix;
    const double L3 = unit_scale * unit_scale * unit_scale;
    em.nodal_mass_matrix();
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 3 && c < el->vertices[0]->n_dof; ++c) {
            const int row = el->vertices[i]->dof_no[c];
            if (row < 0)
                continue;
            for (int k = 0; k < 4; ++k)
                m.mat2_store(row, el->vertices[k]->dof_no[c], L3 * elm_mtx[i][k], 0.0);
        }
}
