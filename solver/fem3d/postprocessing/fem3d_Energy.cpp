// Element energies and losses. Linear elements: W = 1/2 x^T K x (+ the
// coupling and mass terms of the edge side) with the element matrices of
// fem3d_elementary_matrix, which already carry the material coefficient
// and the length scale. Nonlinear elements: the B-H curve integral of the
// constant element field times the element volume in m^3.
#include "fem3d_Energy.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Spline.h"
#include "ISolverProgress.h"
#include "fem3d_Basis.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Hexa_Basis.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Prism_Basis.h"
#include "fem3d_Solution.h"
#include "fem3d_Tetra.h"
#include "fem3d_elementary_matrix.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "yException3D.h"

#include "detail/error_codes.h"
#include "detail/output_file.h"
#include "detail/prefetch.h"
#include "detail/saturation_curve.h"
#include "mesh/detail/id_rows.h"
#include "mesh/detail/solid_fields.h"
#include "postprocessing/detail/element_forms.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using voluna::detail::any_nonzero;
using voluna::detail::at;
using voluna::detail::attach_tables;
using voluna::detail::bh_spline;
using voluna::detail::element_curl;
using voluna::detail::element_one_form;
using voluna::detail::element_volume;
using voluna::detail::form;
using voluna::detail::tetrahedron_of;
using voluna::detail::text_or_empty;

constexpr int kRows = 20;
constexpr int kProblemTypeType = 4;
constexpr int kProblemTypeCode = 1050012;
constexpr int kFlatElementType = 7;
constexpr int kFlatElementCode = 1050013;
constexpr const char* kInvalidType = " Invalide problem type: %d\n";
constexpr int kPermanentMagnet = 6;
constexpr double kMu0 = 1.2566370614359e-6;

[[noreturn]] void invalid_type(int type, bool plain_message)
{
    std::printf(kInvalidType, type);
    if (plain_message)
        throw yException3D(kProblemTypeType, kProblemTypeCode, "Invalid problem type: %d\n", type);
    throw yException3D(kProblemTypeType, kProblemTypeCode, kInvalidType, type);
}

bool has_magnet(const fem3d_Domain* d)
{
    if (d == nullptr)
        return false;
    for (const fem_Source* s : d->sources)
        if (s && s->type() == kPermanentMagnet)
            return true;
    return false;
}

// Field energy of a linear magnet tetrahedron. The assembly loads a magnet
// as curl M beside curl(nu B), so B = mu (H + M) and H = B / mu - M is
// constant: w = mu |H|^2 / 2 V = |B - mu M|^2 / (2 mu) V (J), with the
// magnetisations (A/m) of every magnet source of the domain summed.
double magnet_energy(fem3d_Element& el, const double* edge, double s)
{
    double b[3];
    tetrahedron_of(el, "the magnet energy").curl_field(b, 0.0, 0.0, 0.0, edge, nullptr);
    double m[3] = {0.0, 0.0, 0.0};
    for (const fem_Source* src : el.domain->sources)
        if (src && src->type() == kPermanentMagnet)
            for (int c = 0; c < 3; ++c)
                m[c] += src->value(c);
    const double mu = el.domain->material ? el.domain->material->get_material(short{2}) : kMu0;
    double h2 = 0.0;
    for (int c = 0; c < 3; ++c) {
        const double d = b[c] / (s * s) - mu * m[c];
        h2 += d * d;
    }
    return h2 / (2.0 * mu) * element_volume(el) * s * s * s;
}

// A coefficient that the element matrices evaluate at the element's
// temperature: a conductivity (1) or permeability (2) expression.
bool temperature_expression(const fem_Material& m, short k)
{
    return m.is_expr() && ((k == 1 && m.is_expr_sigma()) || (k == 2 && m.is_expr_mu()));
}

// The coefficient of a first-order tetrahedron of an isotropic material
// whose energy is the plain gradient form; 0 sends it to the element
// matrices (which also set an unset element volume, read by the loss
// densities).
double isotropic_p1_coefficient(const fem3d_Element& el, short k, bool reads_edges)
{
    const fem3d_Domain* d = el.domain;
    if (reads_edges || el.kind != 0 || el.volume == 0.0 || d == nullptr || d->material == nullptr ||
        d->n_mid_edge_dof > 0 || d->material->is_anisotropic() ||
        temperature_expression(*d->material, k))
        return 0.0;
    return d->material->get_material(k);
}

// True when an edge of the list holds a non-zero value.
bool edges_hold_values(const fem3d_EdgeList* edges, const double* values)
{
    if (edges == nullptr || values == nullptr)
        return false;
    for (const fem3d_Edge* e = edges->head; e; e = e->next)
        if (values[e->id] != 0.0)
            return true;
    return false;
}

// V |grad phi|^2 of a first-order tetrahedron (mesh units): the diagonal of
// V g_i . g_j K-form without building the element matrix.
double p1_gradient_energy(const fem3d_Element& el, const double* nodal)
{
    const fem3d_Point* const* v = el.vertices;
    double e[3][3];
    for (int j = 0; j < 3; ++j) {
        e[j][0] = v[j + 1]->x - v[0]->x;
        e[j][1] = v[j + 1]->y - v[0]->y;
        e[j][2] = v[j + 1]->z - v[0]->z;
    }
    const double phi0 = at(nodal, v[0]->id);
    const double dphi[3] = {at(nodal, v[1]->id) - phi0, at(nodal, v[2]->id) - phi0,
                            at(nodal, v[3]->id) - phi0};
    // grad phi = sum_j dphi_j c_j / det with c_1 = e_2 x e_3 and cyclic.
    double grad[3] = {0.0, 0.0, 0.0};
    double det = 0.0;
    for (int j = 0; j < 3; ++j) {
        const double* p = e[(j + 1) % 3];
        const double* q = e[(j + 2) % 3];
        const double c[3] = {p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2],
                             p[0] * q[1] - p[1] * q[0]};
        if (j == 0)
            det = e[0][0] * c[0] + e[0][1] * c[1] + e[0][2] * c[2];
        for (int i = 0; i < 3; ++i)
            grad[i] += dphi[j] * c[i];
    }
    if (det == 0.0)
        throw yException3D(kFlatElementType, kFlatElementCode,
                           "energy of element %d: the element is flat", el.id);
    const double volume = std::fabs(det) / 6.0;
    return volume * (grad[0] * grad[0] + grad[1] * grad[1] + grad[2] * grad[2]) / (det * det);
}

} // namespace

// The value arrays of the six roles (real parts; the loops here use no
// imaginary ones).
struct fem3d_Energy::Arrays {
    const double* nodal;
    const double* nodal_edge;
    const double* edge;
    const double* facet;
    const double* const* pair; // first and second facet-pair values, or null
};

// For one full nodal loop: whether the edge values it would read are all
// zero (checked once; the edge terms then add nothing to any element).
struct fem3d_Energy::EmptyEdges {
    fem3d_Energy& energy;
    EmptyEdges(fem3d_Energy& e, bool include_edges) : energy(e)
    {
        energy.edges_empty_ = include_edges && !edges_hold_values(e.mesh->edges, e.arrays().edge);
    }
    EmptyEdges(const EmptyEdges&) = delete;
    EmptyEdges& operator=(const EmptyEdges&) = delete;
    ~EmptyEdges() { energy.edges_empty_ = false; }
};

fem3d_Energy::fem3d_Energy(Fem3d_Sys* sys_, Fem3d_Mesh* mesh_, int type_)
    : sys(sys_), mesh(mesh_), log_file(sys_ ? sys_->log_file : nullptr), type(type_)
{
    elm_mtx_allocation();
}

fem3d_Energy::~fem3d_Energy()
{
    elm_mtx_delete();
    delete_element();
    delete[] element_energy;
    if (file)
        std::fclose(file);
}

void fem3d_Energy::elm_mtx_allocation()
{
    elm_mtx_delete();
    elm_mtx = voluna::detail::new_rows(kRows);
}

void fem3d_Energy::elm_mtx_delete()
{
    voluna::detail::delete_rows(elm_mtx, kRows);
}

int fem3d_Energy::element_span() const
{
    return voluna::detail::element_id_span(*mesh);
}

void fem3d_Energy::allocate_element()
{
    delete_element();
    const int n = element_span();
    element_ids = voluna::detail::new_corner_rows(n);
    element_rows_ = n;
}

void fem3d_Energy::delete_element()
{
    voluna::detail::delete_corner_rows(element_ids, element_rows_);
}

fem3d_Energy::Arrays fem3d_Energy::arrays() const
{
    if (solution)
        return {solution->nodal, solution->nodal_edge, solution->edge, solution->facet,
                solution->edge_facet[0] ? solution->edge_facet : nullptr};
    return {mesh->points ? mesh->points->solution : nullptr,
            mesh->edges ? mesh->edges->value0 : nullptr,
            mesh->edges ? mesh->edges->solution : nullptr,
            mesh->facets ? mesh->facets->value0 : nullptr,
            mesh->facets ? mesh->facets->solution : nullptr};
}

double fem3d_Energy::nodal_element_energy(short k, fem3d_Element* el, bool include_edges)
{
    const Arrays a = arrays();
    const double s = mesh->scaling_factor;
    double w = 0.0;
    if (el->domain && el->domain->is_nonlinear() && sys->problem_type == 2) {
        double h[3];
        element_one_form(*el, a.nodal, nullptr, include_edges ? a.edge : nullptr, h);
        const double magnitude = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]) / s;
        w = voluna::detail::curve_coenergy(bh_spline(*el, 0), magnitude) * element_volume(*el) * s *
            s * s;
    } else if (const double c = isotropic_p1_coefficient(*el, k, include_edges && !edges_empty_);
               c != 0.0) {
        w = 0.5 * c * s * p1_gradient_energy(*el, a.nodal);
    } else {
        fem3d_elementary_matrix em(k, el, 0.0, elm_mtx, s, 1);
        attach_tables(em, *el, *sys);
        em.nodal_stiffness_matrix();
        const int nb = em.n_nodal;
        double x[kRows] = {};
        for (int i = 0; i < nb && i < kRows; ++i)
            x[i] = i < el->n_vertices ? at(a.nodal, el->vertices[i]->id)
                                      : at(a.nodal_edge, el->edges[i - el->n_vertices]->id);
        double p = form(elm_mtx, x, nb, x, nb);
        if (include_edges) {
            double y[kRows] = {};
            for (int i = 0; i < el->n_edges; ++i)
                y[i] = voluna::detail::local_edge_sign(*el, i) * at(a.edge, el->edges[i]->id);
            if (any_nonzero(y, el->n_edges)) {
                em.nodal_one_form_coupling_matrix();
                p += 2.0 * form(elm_mtx, x, nb, y, el->n_edges);
                em.one_form_mass_matrix();
                p += form(elm_mtx, y, el->n_edges, y, el->n_edges);
            }
        }
        w = 0.5 * p;
    }
    if (element_energy)
        element_energy[el->id] = w;
    return w;
}

double fem3d_Energy::nodal_element_energy_mech(short k, fem3d_Element* el, bool)
{
    const Arrays a = arrays();
    fem3d_elementary_matrix em(k, el, 0.0, elm_mtx, mesh->scaling_factor, 1);
    attach_tables(em, *el, *sys);
    em.nodal_elastic_stiffness_matrix();
    const int m = fem3d_Point::get_max_num_dof();
    const int n = em.rows < kRows ? em.rows : kRows;
    double x[kRows] = {};
    for (int i = 0; i < n; ++i)
        x[i] = at(a.nodal, el->vertices[i / m]->id * m + i % m);
    const double w = 0.5 * form(elm_mtx, x, n, x, n);
    if (element_energy)
        element_energy[el->id] = w;
    return w;
}

double fem3d_Energy::edge_element_energy(short k, fem3d_Element* el)
{
    const Arrays a = arrays();
    const double s = mesh->scaling_factor;
    const int type_now = sys->problem_type;
    const bool nonlinear =
        el->domain && el->domain->is_nonlinear() && (type_now == 2 || type_now == 4);
    if (has_magnet(el->domain) && !nonlinear) {
        const double w = magnet_energy(*el, a.edge, s);
        if (element_energy)
            element_energy[el->id] = w;
        return w;
    }
    double w = 0.0;
    if (nonlinear) {
        // A nonlinear magnet's curve is its own B-H curve: the energy is its
        // integral up to |B|, as for any nonlinear domain.
        double b[3];
        element_curl(*el, a.edge, b);
        const double magnitude = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]) / (s * s);
        w = voluna::detail::curve_energy(bh_spline(*el, 0), magnitude) * element_volume(*el) * s *
            s * s;
    } else {
        const int nfp = el->domain ? el->domain->n_facet_dof : 0;
        const int ne = el->n_edges;
        if (nfp < 0 || nfp > 2 * el->n_facets || ne + nfp > kRows)
            throw yException3D(voluna::detail::kModelRecordType, voluna::detail::kModelRecordCode,
                               "element %d: %d facet-pair unknowns", el->id, nfp);
        fem3d_elementary_matrix em(k, el, 0.0, elm_mtx, s, 2);
        attach_tables(em, *el, *sys);
        em.one_form_stiffness_matrix();
        // Edge values, then the facet-pair values: facet 0 first, facet 0
        // second, facet 1 first, ...
        double x[kRows] = {};
        for (int i = 0; i < ne; ++i)
            x[i] = voluna::detail::local_edge_sign(*el, i) * at(a.edge, el->edges[i]->id);
        for (int m = 0; m < nfp; ++m)
            x[ne + m] = a.pair && a.pair[m % 2] ? a.pair[m % 2][el->facets[m / 2]->id] : 0.0;
        double p = form(elm_mtx, x, ne + nfp, x, ne + nfp);
        double f[kRows] = {};
        for (int i = 0; i < el->n_facets; ++i)
            f[i] = at(a.facet, el->facets[i]->id);
        if (any_nonzero(f, el->n_facets)) {
            em.one_form_curl_two_form_matrix();
            p += 2.0 * form(elm_mtx, x, ne + nfp, f, el->n_facets);
            em.two_form_mass_matrix();
            p += form(elm_mtx, f, el->n_facets, f, el->n_facets);
        }
        w = 0.5 * p;
    }
    if (element_energy)
        element_energy[el->id] = w;
    return w;
}

template <class ElementValue>
void fem3d_Energy::integrate(ElementValue value, bool losses, double loss_factor)
{
    voluna::detail::require_tables(*sys, "energy integration");
    delete[] element_energy;
    element_energy = new double[element_span() + 1]();
    for (fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next)
        d->energy = 0.0;
    sys->tetra_table->set_integration(type);
    sys->prism_table->set_integration(type);
    sys->hexa_table->set_integration(type);
    int counted = 0;
    // A generator's element order need not follow its point order: ask for
    // the vertex records a few elements ahead.
    const fem3d_Element* ahead = voluna::detail::vertex_lookahead_start(mesh->elements->head);
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        voluna::detail::prefetch_vertices(ahead);
        element_energy[el->id] = 0.0;
        if (el->excluded)
            continue;
        ++counted;
        // A steady current's loss is the whole form x^T K x, twice the
        // element value (1/2 x^T K x); an energy is the value itself.
        const double w = value(el);
        const double v = losses ? 2.0 * w : w;
        if (el->domain)
            el->domain->energy += v;
        if (loss_factor != 0.0 && v != 0.0 && el->volume != 0.0)
            el->energy += v / el->volume * loss_factor;
    }
    std::printf(" number of elements integrated = %d\n", counted);
    for (const fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next) {
        const char* material = d->material ? d->material->get_name() : nullptr;
        std::printf(losses ? "   %s %s: losses = %e W\n" : "   %s %s: energy = %e J\n",
                    text_or_empty(d->name()), text_or_empty(material), d->energy);
    }
}

void fem3d_Energy::edge_element_energy_integration()
{
    static constexpr short kByType[] = {0, 1, 2, 2, -1, 0};
    const int t = sys->problem_type;
    if (t < 0 || t > 5 || kByType[t] < 0)
        invalid_type(t, false);
    const short k = kByType[t];
    if (t == 0 && sys->formulation == 1)
        type = 2;
    // A coupled steady current leaves its loss densities (W/m^3) for the
    // heat stage, as the loss loops do.
    const double s = mesh->scaling_factor;
    const double coupled_losses = k == 1 && sys->is_coupled ? 1.0 / (s * s * s) : 0.0;
    integrate([&](fem3d_Element* el) { return edge_element_energy(k, el); }, k == 1,
              coupled_losses);
    delete[] element_energy;
    element_energy = nullptr;
}

void fem3d_Energy::edge_element_loss_integration()
{
    if (sys->problem_type != 1)
        invalid_type(sys->problem_type, false);
    const double s = mesh->scaling_factor;
    integrate([&](fem3d_Element* el) { return edge_element_energy(1, el); }, true,
              1.0 / (s * s * s));
    delete[] element_energy;
    element_energy = nullptr;
}

void fem3d_Energy::nodal_element_energy_integration(bool include_edges)
{
    short k = -1;
    switch (sys->problem_type) {
    case 0:
    case 1:
    case 5:
        k = 0;
        break;
    case 2:
    case 3:
        k = 2;
        break;
    case 11:
    case 12:
        k = 5;
        break;
    case 15:
    case 17:
    case 22:
    case 23:
    case 24:
        k = 8;
        break;
    default:
        invalid_type(sys->problem_type, true);
    }
    const EmptyEdges empty(*this, include_edges);
    integrate(
        [&](fem3d_Element* el) {
            return k == 8 ? nodal_element_energy_mech(k, el, include_edges)
                          : nodal_element_energy(k, el, include_edges);
        },
        false, 0.0);
    if (type > 0) {
        allocate_element();
        register_energy_density();
        delete_element();
    }
    delete[] element_energy;
    element_energy = nullptr;
}

void fem3d_Energy::nodal_element_loss_integration(bool include_edges)
{
    if (sys->problem_type != 1)
        invalid_type(sys->problem_type, false);
    const double s = mesh->scaling_factor;
    const EmptyEdges empty(*this, include_edges);
    integrate([&](fem3d_Element* el) { return nodal_element_energy(1, el, include_edges); }, true,
              1.0 / (s * s * s));
    delete[] element_energy;
    element_energy = nullptr;
}

template <class ElementValue>
void fem3d_Energy::subset_sum(ElementValue value, int n, const long* ids, double* total)
{
    const int span = element_span();
    std::vector<char> marked(span > 0 ? span : 1, 0);
    for (int i = 0; i < n; ++i) {
        if (ids[i] < 0 || ids[i] >= span)
            throw yException3D(voluna::detail::kModelRecordType, voluna::detail::kModelRecordCode,
                               "element id %ld outside 0 .. %d", ids[i], span - 1);
        marked[ids[i]] = 1;
    }
    for (fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next)
        d->energy = 0.0;
    *total = 0.0;
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next)
        if (marked[el->id] && !el->excluded)
            *total += value(el);
}

namespace {

short subset_kind(int problem_type, bool plain_message)
{
    switch (problem_type) {
    case 0:
        return 0;
    case 1:
    case 5:
        return 1;
    case 2:
    case 3:
        return 2;
    default:
        invalid_type(problem_type, plain_message);
    }
}

} // namespace

void fem3d_Energy::edge_element_energy_integration(int n, long* ids, double* total)
{
    const short k = subset_kind(sys->problem_type, true);
    subset_sum([&](fem3d_Element* el) { return edge_element_energy(k, el); }, n, ids, total);
}

void fem3d_Energy::nodal_element_energy_integration(bool include_edges, int n, long* ids,
                                                    double* total)
{
    const short k = subset_kind(sys->problem_type, false);
    subset_sum([&](fem3d_Element* el) { return nodal_element_energy(k, el, include_edges); }, n,
               ids, total);
}

void fem3d_Energy::one_form_element_energy_integration(short k, double theta, int n, long* ids,
                                                       double* total)
{
    subset_sum([&](fem3d_Element* el) { return one_form_element_energy(k, theta, el); }, n, ids,
               total);
    const double omega = loss_omega(k);
    *total *= omega * omega;
}

void fem3d_Energy::two_form_element_energy_integration(short k, double theta, int n, long* ids,
                                                       double* total)
{
    subset_sum([&](fem3d_Element* el) { return two_form_element_energy(k, theta, el); }, n, ids,
               total);
}

void fem3d_Energy::energy_file_name()
{
    const char* suffix = voluna::detail::form_energy_suffix(type);
    std::printf(" type = %s\n", suffix);
    file_name = std::string(sys->case_name()) + suffix + ".sol";
}

void fem3d_Energy::open_energy_file()
{
    energy_file_name();
    file = voluna::detail::open_result_file(file, file_name, "energy");
    write_header();
}

void fem3d_Energy::write_header()
{
    if (file == nullptr)
        throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kMissingInputCode,
                           "the energy file %s is not open", file_name.c_str());
    const char* quantities = nullptr;
    if (type == 1 || type == 5 || type == 7)
        quantities = "Quantities 1 OneFormEnergy\n";
    else if (type == 2 || type == 6 || type == 8)
        quantities = "Quantities 1 TwoFormEnergy\n";
    if (quantities)
        std::fprintf(file, "ElementSolution\nPrbFile %s\n%s", sys->case_name(), quantities);
    std::fprintf(file, "TimeSteps %d\n", time_steps);
}

void fem3d_Energy::close_energy_file()
{
    voluna::detail::close_result_file(file, file_name, "energy");
}

void fem3d_Energy::register_energy_density()
{
    register_energy_density_0();
}

void fem3d_Energy::register_energy_density_0()
{
    if (sys->context && sys->progress) {
        sys->progress->setMessage("Registering energy ...");
        if (sys->progress->isCanceled())
            return;
    }
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next)
        if (el->kind == 0 && el->tetra)
            el->tetra->volume = el->volume;
}
