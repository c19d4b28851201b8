// The field-quantity query of the wrapper's post-processing: the dispatch by
// quantity name, the potentials, the E, D, J and H, B evaluators and the
// energy and force globals. Fields are taken at the element centre (of
// every element kind) in SI units: one-form values divided by the length
// scale L, two-form values by L squared. Element records are indexed by
// element id, point records by point id. The current-density magnitudes
// and the nodal ohmic loss give the points on the surface of conductors and
// eddy-current domains interface copies (the virtual points), which the
// field file writes so that each side keeps its own values. A transient
// record's E is the rate of its backward-Euler step, from the record
// before it, and its imposed current densities are those of its time.
#include "CFem3dRunWrapper.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Spline.h"
#include "FieldQuantityValue.h"
#include "ILogger.h"
#include "fem3d_CircuitExtraction.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Energy.h"
#include "fem3d_Force.h"
#include "fem3d_Motion.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_SourceList.h"
#include "fem3d_Tetra.h"
#include "fem3d_elementary_matrix.h"
#include "fem_Circuit_Port.h"
#include "fem_Material.h"
#include "fem_PortParam.h"
#include "fem_Source.h"
#include "yException3D.h"

#include "assembly/detail/source_phasors.h"
#include "detail/error_codes.h"
#include "detail/prefetch.h"
#include "detail/saturation_curve.h"
#include "detail/solution_file.h"
#include "driver/detail/motion_pose.h"
#include "driver/detail/wrapper_fields.h"
#include "mesh/detail/id_rows.h"
#include "mesh/detail/solid_fields.h"
#include "postprocessing/detail/eddy_field.h"
#include "postprocessing/detail/element_forms.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kGlobalKind = 4;
constexpr int kElementVectorKind = 2;
constexpr int kNodalTensorKind = 3;
constexpr int kNodalVectorKind = 6;
constexpr int kMissingArgumentType = 11;
constexpr int kMissingArgumentCode = 5;
constexpr int kQuantityType = 31;
constexpr int kDualFormulationCode = 1051000;
constexpr int kUnsupportedQuantityCode = 1053009;
constexpr int kUnsupportedTypeCode = 1053010;
constexpr short kPermittivity = 0;
constexpr short kConductivity = 1;
constexpr short kPermeability = 2;
constexpr int kBoundaryElementEddy = 13; // "bemmd"
constexpr int kTransient = 4;

enum class Eval {
    Potential,
    ScalarPotential,
    Temp,
    HB,
    EDJ,
    Energy,
    CoreLoss,
    OhmicLoss,
    Mechanical,
    Torque,
    Flux
};

struct QuantityRow {
    const char* name;
    Eval eval;
    int type;    // evaluator type
    bool vector; // sets the element-vector kind
};

// In the order of comparison.
constexpr QuantityRow kQuantities[] = {
    {"Potential", Eval::Potential, 0, false},
    {"Magnetic_Scalar_Potential", Eval::ScalarPotential, 0, false},
    {"Temp", Eval::Temp, 0, false},
    {"H_Field", Eval::HB, 0, true},
    {"Mag_H", Eval::HB, 2, false},
    {"ComplexMag_H", Eval::HB, 4, false},
    {"B_Field", Eval::HB, 1, true},
    {"Mag_B", Eval::HB, 3, false},
    {"ComplexMag_B", Eval::HB, 5, false},
    {"E_Field", Eval::EDJ, 0, true},
    {"Mag_E", Eval::EDJ, 2, false},
    {"ComplexMag_E", Eval::EDJ, 4, false},
    {"D_Field", Eval::EDJ, 1, true},
    {"Mag_D", Eval::EDJ, 3, false},
    {"ComplexMag_D", Eval::EDJ, 5, false},
    {"J_Field", Eval::EDJ, 6, true},
    {"Mag_J", Eval::EDJ, 7, false},
    {"ComplexMag_J", Eval::EDJ, 8, false},
    {"energy", Eval::Energy, 0, false},
    {"Total_Core_Loss", Eval::CoreLoss, 0, false},
    {"Core_Loss", Eval::CoreLoss, 1, false},
    {"Ohmic_Loss", Eval::OhmicLoss, 1, false},
    {"Total_OhmLoss", Eval::OhmicLoss, 0, false},
    {"Displacement_Field", Eval::Mechanical, 0, false},
    {"Strain", Eval::Mechanical, 1, false},
    {"Stress", Eval::Mechanical, 2, false},
    {"von_Mises_Stress", Eval::Mechanical, 3, false},
    {"Torque", Eval::Torque, 0, false},
    {"nodeForce", Eval::Torque, 1, false},
    {"Force", Eval::Torque, 2, false},
    {"Flux", Eval::Flux, 0, false},
};

const QuantityRow* find_quantity(const char* name)
{
    for (const QuantityRow& row : kQuantities)
        if (std::strcmp(row.name, name) == 0)
            return &row;
    return nullptr;
}

bool among(int type, std::initializer_list<int> types)
{
    return std::find(types.begin(), types.end(), type) != types.end();
}

// Whether quantity row serves problem type at phase theta and sample x.
bool serves(const QuantityRow& row, int type, double theta, double x)
{
    switch (row.eval) {
    case Eval::Potential:
        return among(type, {0, 1, 3, 4, 5, 13});
    case Eval::ScalarPotential:
        return among(type, {2, 3, 4});
    case Eval::Temp:
        return among(type, {11, 12});
    case Eval::HB:
        return among(type, {3, 13}) || (among(type, {2, 4}) && theta == 0.0);
    case Eval::EDJ:
        if (row.type == 0 || row.type == 2 || row.type == 4)
            return among(type, {0, 1, 3, 5, 7, 13}) || (type == 4 && theta == 0.0);
        if (row.type == 1 || row.type == 3 || row.type == 5)
            return among(type, {0, 1, 3, 4, 5, 13});
        return among(type, {2, 3, 4, 13}) || (type == 1 && x == 0.0 && theta == 0.0);
    case Eval::Energy:
        return true;
    case Eval::CoreLoss:
        return among(type, {2, 3, 4});
    case Eval::OhmicLoss:
        return among(type, {1, 2, 3, 4, 13});
    case Eval::Mechanical:
        return among(type, {15, 16, 17, 19, 20, 22, 23, 24});
    case Eval::Torque:
        return among(type, {0, 1, 2, 3, 4});
    case Eval::Flux:
        return among(type, {2, 3, 4});
    }
    return false;
}

[[noreturn]] void not_available(const char* what)
{
    throw yException3D(voluna::detail::kLaterBuildType, voluna::detail::kLaterBuildCode,
                       "%s: not available in this build", what);
}

double material_value(const fem3d_Element& el, short code)
{
    if (el.domain == nullptr || el.domain->material == nullptr)
        return 0.0;
    return el.domain->material->get_material(code);
}

// The tensor of code of el's anisotropic material; false where its number
// stands (no material, isotropic, or an expression in T).
bool material_tensor(const fem3d_Element& el, short code, double (&t)[3][3])
{
    fem_Material* m = el.domain ? el.domain->material : nullptr;
    if (m == nullptr || !m->is_anisotropic())
        return false;
    if ((code == kConductivity && m->is_expr_sigma()) || (code == kPermeability && m->is_expr_mu()))
        return false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            t[i][j] = m->get_material(code, i, j);
    return true;
}

// Its reciprocal as the element matrices take it (reciprocal_tensor).
bool material_reciprocal(const fem3d_Element& el, short code, double (&r)[3][3])
{
    double t[3][3];
    if (!material_tensor(el, code, t))
        return false;
    fem3d_elementary_matrix::reciprocal_tensor(&el, code, r);
    return true;
}

// v = t v.
void apply_tensor(const double (&t)[3][3], double* v)
{
    const double w[3] = {v[0], v[1], v[2]};
    for (int i = 0; i < 3; ++i)
        v[i] = t[i][0] * w[0] + t[i][1] * w[1] + t[i][2] * w[2];
}

// x = sigma^-1 x by el's conductivity (tensor or number); 0 without one.
void reciprocal_conductivity(const fem3d_Element& el, voluna::detail::VectorPhasor& x)
{
    double r[3][3];
    if (material_reciprocal(el, kConductivity, r)) {
        apply_tensor(r, x.re);
        apply_tensor(r, x.im);
        return;
    }
    const double sigma = material_value(el, kConductivity);
    for (int k = 0; k < 3; ++k) {
        x.re[k] = sigma > 0.0 ? x.re[k] / sigma : 0.0;
        x.im[k] = sigma > 0.0 ? x.im[k] / sigma : 0.0;
    }
}

double dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The time of a transient record: its place in the solution list times the
// step, the first record holding the state at t = 0.
double record_time(const Fem3d_Sys& sys, const fem3d_Solution* solution)
{
    int place = 0;
    for (const fem3d_Solution* s = sys.solution_list ? sys.solution_list->head : nullptr;
         s && s != solution; s = s->next)
        ++place;
    return place * sys.time_step;
}

// The sources at time t while a query reads their values; their own times
// come back after it.
class SourcesAtTime {
public:
    SourcesAtTime(fem3d_SourceList* list, double t)
    {
        if (list == nullptr)
            return;
        for (fem_Source* s : list->sources)
            if (s) {
                kept_.emplace_back(s, s->time);
                s->update_time_space(t, nullptr);
            }
    }
    ~SourcesAtTime()
    {
        for (const auto& [s, t] : kept_)
            s->update_time_space(t, nullptr);
    }
    SourcesAtTime(const SourcesAtTime&) = delete;
    SourcesAtTime& operator=(const SourcesAtTime&) = delete;

private:
    std::vector<std::pair<fem_Source*, double>> kept_;
};

// The current density J (its two form, mesh units) at the centre of el of
// a magnetic dual solution: the curl of the H field's edge values (the
// gradient part has none; the facets' cut links are no part of H) in a
// conductor or eddy-current domain, 0 around them. The edge values are
// those H and B are shown from: "both" keeps the impressed field beside its
// vector potential.
void magnetic_dual_current(fem3d_Element& el, const fem3d_Solution& s, const Fem3d_Sys& sys,
                           double (&re)[3], double (&im)[3])
{
    if (!voluna::detail::carries_current(&el))
        return;
    const double* edge = sys.formulation == 2 ? s.edge_source : s.edge;
    voluna::detail::element_curl(el, edge, re);
    if (sys.problem_type == 3 || sys.problem_type == 13)
        voluna::detail::element_curl(el, s.edge_imag, im);
}

// A magnetostatic extraction's entry of one record: the real (which 0) or
// imaginary part of the vector potential's pair, the scalar potential's
// ("dual") or their mean ("both"). The formulation is read as the problem
// file numbers it ("dual" 1) unless the run left it exchanged.
double magnetostatic_entry(const Fem3d_Sys& sys, const fem_PortParam& r, int which)
{
    const auto part = [which](std::complex<double> z) { return which == 1 ? z.imag() : z.real(); };
    const int dual = sys.formulation_switched ? 0 : 1;
    if (sys.formulation == 2)
        return 0.5 * (part(r.cvalue) + part(r.cvalue_2));
    return part(sys.formulation == dual ? r.cvalue : r.cvalue_2);
}

using voluna::detail::PointMeans;
using voluna::detail::shape_record;

// The virtual-work torque (type 0), nodal forces (1) or total force (2) of
// solution into record, a harmonic field seen at the evaluators' angle
// (Re(X e^(-j angle))); the Lorentz force of moving conductors is steady.
void virtual_work(Fem3d_Sys& system, Fem3d_Mesh& mesh, fem3d_Solution* solution,
                  KOR::FieldQuantityValue& record, int type, double angle)
{
    mesh.require_facets();
    fem3d_Force force(&system, &mesh);
    force.solution = solution;
    if (type == 0)
        force.set_torque();
    force.determine_force_domain();
    if (force.lorenz())
        force.calculate_force_lorenz();
    else
        force.derivative_of_energy_md(angle, 0, 0.0, false);
    if (type == 0) {
        shape_record(record, 1, 1);
        record.values[0] = force.torque;
    } else if (type == 2) {
        shape_record(record, 1, 3);
        for (int k = 0; k < 3; ++k)
            record.values[k] = force.force[k];
    } else {
        const int n = voluna::detail::point_id_span(mesh);
        shape_record(record, n, 3);
        double** nodal = force.nodal_force();
        for (int k = 0; k < 3; ++k)
            for (int p = 0; p < n; ++p)
                record.values[static_cast<long>(k) * n + p] = nodal[k] ? nodal[k][p] : 0.0;
    }
    force.nodal_force_delete();
}

} // namespace

int CFem3dRunWrapper::getFieldQuantities(fem3d_Solution* solution, const char* name,
                                         KOR::FieldQuantityValue* record, bool write, double x,
                                         double theta, int index, double* coefficients, int step,
                                         int method)
{
    if (mesh && !(system && voluna::detail::query_reads_kept_facets(*system, name)))
        mesh->require_facets();
    if (system == nullptr || mesh == nullptr || solution == nullptr || record == nullptr ||
        name == nullptr)
        throw yException3D(kMissingArgumentType, kMissingArgumentCode,
                           "field quantity: no problem, solution or record");
    const QuantityRow* row = find_quantity(name);
    if (row == nullptr)
        return 1;
    const int type = system->problem_type;
    // Mechanical names on a problem that is neither elastic nor
    // piezoelectric give nothing.
    if (row->eval == Eval::Mechanical && !serves(*row, type, theta, x))
        return 0;
    if (!serves(*row, type, theta, x)) {
        const bool error =
            (row->eval == Eval::HB && (row->type % 2) == 0) ||
            (row->eval == Eval::EDJ && (row->type == 1 || row->type == 3 || row->type == 5));
        std::printf(error ? "Error:the output is not supported for problem type %d.\n"
                          : "Warning:the output is not supported for problem type %d.\n",
                    type);
        return 1;
    }
    // A moving mesh stands in the solution's pose until the query ends.
    const voluna::detail::MotionPose pose(*system, *mesh,
                                          voluna::detail::motion_position(*system, solution));
    // The interface copies of one query end with it, written or not.
    struct VirtualPointsOff {
        CFem3dRunWrapper& w;
        ~VirtualPointsOff() { w.switch_virtual_points(false); }
    } virtual_points_off{*this};
    const bool dual = system->formulation != 0;
    // The Lorentz solve of moving conductors ("qms" with a "lorenz" motion)
    // is a steady field: no phase, and its energy and loss are whole.
    const bool harmonic = type == 3 && !system->lorenz_gauge;
    if (type == 3 && !harmonic)
        theta = 0.0;
    // The energies and losses of a time-harmonic field ("qms", "bemmd") are
    // time averages, the same at every phase.
    const bool averaged = harmonic || type == kBoundaryElementEddy;
    switch (row->eval) {
    case Eval::Potential: {
        const int n = voluna::detail::point_id_span(*mesh);
        shape_record(*record, n, 1);
        if (dual)
            throw yException3D(kQuantityType, kDualFormulationCode,
                               "The quantity is not supported for t-phi formulation!\n");
        const bool harmonic = type == 3 || type == 13;
        for (int p = 0; p < n; ++p) {
            const double re = solution->nodal ? solution->nodal[p] : 0.0;
            const double im = harmonic && solution->nodal_imag ? solution->nodal_imag[p] : 0.0;
            record->values[p] = harmonic ? std::sin(theta) * im + std::cos(theta) * re : re;
        }
        break;
    }
    case Eval::ScalarPotential: {
        if (!dual)
            throw yException3D(kQuantityType, kUnsupportedQuantityCode,
                               "The quantity is not supported for the given problem!\n");
        const int n = voluna::detail::point_id_span(*mesh);
        shape_record(*record, n, 1);
        for (int p = 0; p < n; ++p) {
            const double re = solution->nodal ? solution->nodal[p] : 0.0;
            const double im = type == 3 && solution->nodal_imag ? solution->nodal_imag[p] : 0.0;
            record->values[p] = type == 3 ? std::sin(theta) * im + std::cos(theta) * re : re;
        }
        break;
    }
    case Eval::Temp: {
        if (dual) {
            std::printf("The potential output is not supported for dual formulation!\n");
            return kDualFormulationCode;
        }
        const int n = voluna::detail::point_id_span(*mesh);
        shape_record(*record, n, 1);
        for (int p = 0; p < n; ++p)
            record->values[p] = solution->nodal ? solution->nodal[p] : 0.0;
        break;
    }
    case Eval::HB:
        if (const int status = evaluate_field_hb(solution, record, row->type, theta); status != 0)
            return status;
        break;
    case Eval::EDJ:
        if (const int status = evaluate_field_edj(solution, record, row->type, x, theta);
            status != 0)
            return status;
        break;
    case Eval::Energy:
        evaluate_energy(solution, record, 0, averaged);
        record->kind = kGlobalKind;
        break;
    case Eval::CoreLoss:
        switch (method) {
        case 0:
            evaluate_core_loss(solution, record, coefficients, row->type, false, 0);
            break;
        case 1:
            evaluate_core_loss_steinmetz(solution, record, coefficients, row->type, false, 0);
            break;
        case 2:
            evaluate_core_loss_steinmetz_modified(solution, record, coefficients, row->type, false,
                                                  0);
            break;
        case 3:
            evaluate_core_loss_BP(solution, record, row->type);
            break;
        default:
            throw yException3D(kQuantityType, kUnsupportedTypeCode,
                               "Not supported postprocessing type!");
        }
        if (row->type == 0)
            record->kind = kGlobalKind;
        break;
    case Eval::OhmicLoss:
        evaluate_ohmloss(solution, record, row->type, averaged, x);
        if (row->type == 0)
            record->kind = kGlobalKind;
        break;
    case Eval::Mechanical: {
        const bool piezo = type >= 22 && type <= 24;
        if (const int status = piezo ? evaluate_field_piezo(solution, record, row->type)
                                     : evaluate_field_elastic(solution, record, row->type);
            status != 0)
            return status;
        if (row->type < 3)
            record->kind = row->type == 0 ? kNodalVectorKind : kNodalTensorKind;
        break;
    }
    case Eval::Torque:
        // A static field takes no phase.
        virtual_work(*system, *mesh, solution, *record, row->type, harmonic ? theta : 0.0);
        record->kind = row->type == 1 ? 6 : kGlobalKind;
        break;
    case Eval::Flux:
        evaluate_flux(solution, record, harmonic ? theta : 0.0);
        record->kind = kGlobalKind;
        break;
    }
    if (row->vector)
        record->kind = kElementVectorKind;
    if (write && record->m != 0 && record->n != 0 && record->kind != kGlobalKind) {
        writevtk_FieldQuantity(solution, name, record, index, step);
        write_outline_vtk(solution, name, index, step);
    }
    if (record->kind != kGlobalKind) {
        record->clear();
        record->values = nullptr;
    }
    return 0;
}

void CFem3dRunWrapper::switch_virtual_points(bool on)
{
    virtual_points = on;
    virtual_point_counter = on ? voluna::detail::point_id_span(*mesh) : -1;
    for (fem3d_Point* p = mesh && mesh->points ? mesh->points->head : nullptr; p; p = p->next)
        p->aux_index = -1;
}

int CFem3dRunWrapper::evaluate_field_edj(fem3d_Solution* solution, KOR::FieldQuantityValue* record,
                                         int type, double, double theta)
{
    if (mesh && !(system && voluna::detail::nodal_primal_road(*system)))
        mesh->require_facets();
    if (type < 0 || type > 8) {
        std::printf("Error:the range of type is 0-8.\n");
        return 1051000;
    }
    const int problem = system->problem_type;
    if (system->formulation != 0) {
        if (problem < 0 || (problem > 4 && problem != 13))
            not_available("E, D and J of the dual formulations of magnetic problems");
        // The two form of a magnetic dual solution is its current density.
        if (problem >= 2 && (type == 1 || type == 3 || type == 5))
            not_available("D of the dual formulations of magnetic problems");
        return evaluate_field_edj_dual(solution, record, type, theta);
    }
    // A transient field has no phase.
    if (problem == kTransient)
        theta = 0.0;
    const bool vectors = type == 0 || type == 1 || type == 6;
    const int n_elements = voluna::detail::element_id_span(*mesh);
    const int n_points = voluna::detail::point_id_span(*mesh);
    shape_record(*record, vectors ? n_elements : n_points, vectors ? 3 : 1);
    if (type == 7 || type == 8)
        switch_virtual_points(true);
    PointMeans means(vectors ? 0 : n_points);
    const double L = mesh->scaling_factor;
    const double c = std::cos(theta), s = std::sin(theta);
    const short code = (type == 1 || type == 3 || type == 5) ? kPermittivity
                       : type >= 6                           ? kConductivity
                                                             : -1;
    const fem3d_Element* ahead = voluna::detail::vertex_lookahead_start(mesh->elements->head);
    const bool edge_values = solution->edge != nullptr || solution->edge_imag != nullptr;
    const voluna::detail::PhaseArrays arrays = voluna::detail::phase_arrays(solution, *mesh);
    const fem3d_Solution* previous = problem == kTransient ? solution->previous : nullptr;
    const voluna::detail::PhaseArrays before =
        previous ? voluna::detail::phase_arrays(previous, *mesh) : voluna::detail::PhaseArrays{};
    const SourcesAtTime sources_at(problem == kTransient ? system->source_list : nullptr,
                                   problem == kTransient ? record_time(*system, solution) : 0.0);
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        voluna::detail::prefetch_vertices(ahead, edge_values);
        if (el->kind == 0 && el->tetra)
            el->tetra->volume = el->volume;
        if (virtual_points && el->domain && el->domain->is_conductor())
            voluna::detail::split_current_interface(*el, virtual_point_counter);
        const double f = code >= 0 ? material_value(*el, code) : 1.0;
        // An anisotropic material weighs the field by its tensor.
        double T[3][3];
        const bool tensor = code >= 0 && material_tensor(*el, code, T);
        double U[3] = {0.0, 0.0, 0.0}, V[3] = {0.0, 0.0, 0.0};
        double R[3] = {0.0, 0.0, 0.0}, I[3] = {0.0, 0.0, 0.0};
        const bool eddy = el->domain && el->domain->is_eddycurrent();
        bool density = false; // U and V hold the current density itself
        if (problem == 0 || problem == 1 || problem == 5) {
            voluna::detail::centre_one_form(*el, solution->nodal, nullptr, solution->edge, R);
            if (problem == 5)
                voluna::detail::centre_one_form(*el, solution->nodal_imag, nullptr,
                                                solution->edge_imag, I);
            for (int k = 0; k < 3; ++k) {
                U[k] = -(R[k] * c + I[k] * s);
                V[k] = -(I[k] * c - R[k] * s);
            }
        } else if (problem == 7) {
            // The wave problem's unknowns are the field itself.
            voluna::detail::centre_one_form(*el, solution->nodal, nullptr, solution->edge, R);
            voluna::detail::centre_one_form(*el, solution->nodal_imag, nullptr, solution->edge_imag,
                                            I);
            for (int k = 0; k < 3; ++k) {
                U[k] = R[k] * c + I[k] * s;
                V[k] = I[k] * c - R[k] * s;
            }
        } else if (problem == 2 || problem == 3 || problem == kTransient || problem == 13) {
            const bool harmonic = problem == 3 || problem == 13;
            // The phasor x at the angle, in mesh units of a one form.
            const auto at_angle = [&](const voluna::detail::VectorPhasor& x) {
                for (int k = 0; k < 3; ++k) {
                    U[k] = (x.re[k] * c + x.im[k] * s) * L;
                    V[k] = (x.im[k] * c - x.re[k] * s) * L;
                }
            };
            if (eddy && harmonic) {
                at_angle(voluna::detail::eddy_electric_field(*el, arrays, *system, L));
            } else if (eddy && problem == kTransient) {
                at_angle(voluna::detail::transient_electric_field(
                    *el, arrays, previous ? &before : nullptr, system->time_step, L));
            } else if (!eddy) {
                // A conductor or a stranded coil carries the density of its
                // own sources, as the solve loaded it: J itself, and E =
                // sigma^-1 J (none without conductivity), which D weighs.
                voluna::detail::VectorPhasor J =
                    voluna::detail::imposed_current_density(*el, harmonic);
                density = code == kConductivity;
                if (!density)
                    reciprocal_conductivity(*el, J);
                at_angle(J);
            }
        }
        if (tensor && !density) {
            apply_tensor(T, U);
            apply_tensor(T, V);
        }
        const double magnitude = std::sqrt(dot(U, U));
        const double complex_magnitude = std::sqrt(dot(U, U) + dot(V, V));
        const bool weighted = !density && (type == 1 || type == 3 || type == 5 || type >= 6);
        const double factor = weighted && !tensor ? f / L : 1.0 / L;
        if (vectors) {
            for (int k = 0; k < 3; ++k)
                record->values[static_cast<long>(k) * record->m + el->id] = factor * U[k];
            continue;
        }
        if (magnitude <= 0.0)
            continue;
        double w[8];
        voluna::detail::corner_angles(*el, w);
        means.add(
            *el, factor * (type == 4 || type == 5 || type == 8 ? complex_magnitude : magnitude), w);
    }
    if (!vectors)
        means.store(*record);
    return 0;
}

// The dual (edge) solutions of electrostatics and steady current: the
// flux density D or the current density J is the two form of the edge and
// facet values (curl T plus the links), in mesh units per area; E = D / eps
// or J / sigma (0 where sigma is 0). Electrostatics keeps D = 0 inside
// conductors. The magnetic ones (H = grad phi + h) carry J = curl h in
// their conductors, with its quadrature part in the time-harmonic eddy
// currents, and E = sigma^-1 J.
int CFem3dRunWrapper::evaluate_field_edj_dual(fem3d_Solution* solution,
                                              KOR::FieldQuantityValue* record, int type,
                                              double theta)
{
    if (mesh)
        mesh->require_facets();
    const int problem = system->problem_type;
    const bool magnetic = problem >= 2;
    const bool vectors = type == 0 || type == 1 || type == 6;
    const int n_elements = voluna::detail::element_id_span(*mesh);
    const int n_points = voluna::detail::point_id_span(*mesh);
    shape_record(*record, vectors ? n_elements : n_points, vectors ? 3 : 1);
    if (type == 7 || type == 8)
        switch_virtual_points(true);
    PointMeans means(vectors ? 0 : n_points);
    const double L = mesh->scaling_factor;
    const double c = std::cos(theta), s = std::sin(theta);
    const bool field_e = type == 0 || type == 2 || type == 4;
    const short code = problem == 0 ? kPermittivity : kConductivity;
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (el->kind == 0 && el->tetra)
            el->tetra->volume = el->volume;
        if (virtual_points && el->domain && el->domain->is_conductor())
            voluna::detail::split_current_interface(*el, virtual_point_counter);
        double R[3] = {0.0, 0.0, 0.0}, I[3] = {0.0, 0.0, 0.0};
        // Electrostatics: the conductors (left out of the solve) hold no field.
        const bool conductor =
            el->excluded || el->conductor || (el->domain && el->domain->is_conductor());
        if (magnetic)
            magnetic_dual_current(*el, *solution, *system, R, I);
        else if (problem == 1 || !conductor)
            voluna::detail::centre_two_form(*el, solution->edge, solution->facet, R);
        // The field at the angle; a real one's quadrature part is -R sin(theta).
        double U[3], V[3];
        for (int k = 0; k < 3; ++k) {
            U[k] = R[k] * c + I[k] * s;
            V[k] = I[k] * c - R[k] * s;
        }
        double g = 1.0;
        double r[3][3];
        if (field_e && material_reciprocal(*el, code, r)) {
            apply_tensor(r, U);
            apply_tensor(r, V);
        } else if (field_e) {
            const double m = material_value(*el, code);
            g = m > 0.0 ? 1.0 / m : 0.0;
        }
        const double factor = g / (L * L);
        if (vectors) {
            for (int k = 0; k < 3; ++k)
                record->values[static_cast<long>(k) * record->m + el->id] = factor * U[k];
            continue;
        }
        const double magnitude = std::sqrt(dot(U, U));
        if (magnitude <= 0.0)
            continue;
        const double value =
            type == 4 || type == 5 || type == 8 ? std::sqrt(dot(U, U) + dot(V, V)) : magnitude;
        double w[8];
        voluna::detail::corner_angles(*el, w);
        means.add(*el, factor * value, w);
    }
    if (!vectors)
        means.store(*record);
    return 0;
}

int CFem3dRunWrapper::evaluate_field_hb(fem3d_Solution* solution, KOR::FieldQuantityValue* record,
                                        int type, double theta)
{
    if (mesh)
        mesh->require_facets();
    if (type < 0 || type > 5) {
        std::printf("Error:the range of type is 0-5.\n");
        return 1051000;
    }
    if (system->formulation != 0)
        return evaluate_field_hb_dual(solution, record, type, theta);
    const int problem = system->problem_type;
    const bool vectors = type == 0 || type == 1;
    const int n_elements = voluna::detail::element_id_span(*mesh);
    const int n_points = voluna::detail::point_id_span(*mesh);
    shape_record(*record, vectors ? n_elements : n_points, vectors ? 3 : 1);
    PointMeans means(vectors ? 0 : n_points);
    const double L2 = mesh->scaling_factor * mesh->scaling_factor;
    const double c = std::cos(theta), s = std::sin(theta);
    const bool harmonic = among(problem, {3, 5, 7, 13});
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (!el->active || el->excluded)
            continue;
        const bool nonlinear = el->domain && el->domain->is_nonlinear();
        const double mu = material_value(*el, kPermeability);
        double nu = mu > 0.0 ? 1.0 / mu : 0.0;
        double R[3] = {0.0, 0.0, 0.0}, I[3] = {0.0, 0.0, 0.0};
        voluna::detail::centre_two_form(*el, solution->edge, solution->facet, R);
        if (harmonic)
            voluna::detail::centre_two_form(*el, solution->edge_imag, solution->facet_imag, I);
        double U[3], V[3];
        for (int k = 0; k < 3; ++k) {
            U[k] = R[k] * c + I[k] * s;
            V[k] = I[k] * c - R[k] * s;
        }
        // Saturable iron: the reluctivity the nonlinear solve takes. A static
        // field reads its curve at the element's B; a time-harmonic one holds
        // one reluctivity per element, read from the effective curve (index
        // 1) at the RMS of its complex B, whatever the phase shown.
        if (nonlinear) {
            const int index = harmonic ? 1 : 0;
            const fem_Material* m = el->domain->material;
            const Fem_Spline* curve = m ? m->BH_spline(index) : nullptr;
            if (curve == nullptr)
                throw yException3D(
                    voluna::detail::kInputErrorType, voluna::detail::kMissingInputCode,
                    "domain %d: material %s has no B-H curve %d for its field", el->domain_id,
                    m && m->get_name() ? m->get_name() : "(none)", index);
            const double B =
                harmonic ? std::sqrt((dot(R, R) + dot(I, I)) / 2.0) : std::sqrt(dot(U, U));
            voluna::detail::curve_reluctivity(*curve, B / L2, &nu, nullptr);
        }
        // An anisotropic permeability: H = mu^-1 B by its tensor.
        double r[3][3];
        if (type % 2 == 0 && !nonlinear && material_reciprocal(*el, kPermeability, r)) {
            apply_tensor(r, U);
            apply_tensor(r, V);
            nu = 1.0;
        }
        const double factor = (type % 2 == 0 ? nu : 1.0) / L2;
        if (vectors) {
            for (int k = 0; k < 3; ++k)
                record->values[static_cast<long>(k) * record->m + el->id] = factor * U[k];
            continue;
        }
        const double magnitude =
            type >= 4 ? std::sqrt(dot(U, U) + dot(V, V)) : std::sqrt(dot(U, U));
        means.add(*el, factor * magnitude);
    }
    if (!vectors)
        means.store(*record);
    return 0;
}

// H = grad phi + h at the element centre (h the edges' impressed field:
// their source values in "both", whose edge solution is the vector
// potential; in the t-phi form of "bemmd" the edge values plus the applied
// field of the source values), B = mu H; saturable iron takes B from its
// curve at |H|. The edge values already carry the magnets' magnetisation,
// so H is B / mu as the vector potential shows it.
int CFem3dRunWrapper::evaluate_field_hb_dual(fem3d_Solution* solution,
                                             KOR::FieldQuantityValue* record, int type,
                                             double theta)
{
    if (mesh)
        mesh->require_facets();
    const int problem = system->problem_type;
    const bool vectors = type == 0 || type == 1;
    const int n_elements = voluna::detail::element_id_span(*mesh);
    const int n_points = voluna::detail::point_id_span(*mesh);
    shape_record(*record, vectors ? n_elements : n_points, vectors ? 3 : 1);
    PointMeans means(vectors ? 0 : n_points);
    const double L = mesh->scaling_factor;
    const double c = std::cos(theta), s = std::sin(theta);
    const bool harmonic = among(problem, {3, 5, 7, 13});
    const double* edge = system->formulation == 2 ? solution->edge_source : solution->edge;
    // "bemmd" keeps the applied field apart, in the edges' source values.
    const bool applied = problem == kBoundaryElementEddy && system->formulation == 1;
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (!el->active || el->excluded)
            continue;
        double K = material_value(*el, kPermeability) * L;
        double R[3] = {0.0, 0.0, 0.0}, I[3] = {0.0, 0.0, 0.0};
        voluna::detail::centre_one_form(*el, solution->nodal, nullptr, edge, R);
        if (harmonic)
            voluna::detail::centre_one_form(*el, solution->nodal_imag, nullptr, solution->edge_imag,
                                            I);
        if (applied) {
            double S[3], T[3] = {0.0, 0.0, 0.0};
            voluna::detail::centre_one_form(*el, nullptr, nullptr, solution->edge_source, S);
            if (solution->edge_source_imag)
                voluna::detail::centre_one_form(*el, nullptr, nullptr, solution->edge_source_imag,
                                                T);
            for (int k = 0; k < 3; ++k) {
                R[k] += S[k];
                I[k] += T[k];
            }
        }
        double U[3], V[3];
        for (int k = 0; k < 3; ++k) {
            U[k] = R[k] * c + I[k] * s;
            V[k] = I[k] * c - R[k] * s;
        }
        double magnitude = std::sqrt(dot(U, U));
        const bool nonlinear = el->domain && el->domain->is_nonlinear();
        // An anisotropic permeability: B = mu H by its tensor.
        double T[3][3];
        if (type % 2 == 1 && !nonlinear && material_tensor(*el, kPermeability, T)) {
            apply_tensor(T, U);
            apply_tensor(T, V);
            magnitude = std::sqrt(dot(U, U));
            K = L;
        }
        if (nonlinear) {
            const fem_Material* m = el->domain->material;
            const Fem_Spline* curve = m ? m->BH_spline(0) : nullptr;
            if (curve == nullptr)
                throw yException3D(voluna::detail::kInputErrorType,
                                   voluna::detail::kMissingInputCode,
                                   "domain %d: material %s has no B-H curve for its field",
                                   el->domain_id, m && m->get_name() ? m->get_name() : "(none)");
            const double h = magnitude / L;
            double b = 0.0, slope = 0.0;
            voluna::detail::curve_flux_density(*curve, h, &b, &slope);
            // At zero field the secant is the curve's initial slope.
            K = (h > 0.0 ? b / h : slope) * L;
        }
        const double factor = (type % 2 == 0 ? 1.0 : K / L) / L;
        if (vectors) {
            for (int k = 0; k < 3; ++k)
                record->values[static_cast<long>(k) * record->m + el->id] = factor * U[k];
            continue;
        }
        const double value = type >= 4 ? std::sqrt(dot(U, U) + dot(V, V)) : magnitude;
        means.add(*el, factor * value);
    }
    if (!vectors)
        means.store(*record);
    return 0;
}

void CFem3dRunWrapper::evaluate_energy(fem3d_Solution* solution, KOR::FieldQuantityValue* record,
                                       int, bool harmonic)
{
    if (mesh && !(system && voluna::detail::nodal_primal_road(*system)))
        mesh->require_facets();
    const int problem = system->problem_type;
    const bool dual = system->formulation != 0;
    fem3d_Energy energy(system, mesh, 0);
    energy.solution = solution;
    if (harmonic)
        energy.set_cmplx();
    const auto domain_sum = [&] { return voluna::detail::energy_domain_sum(*mesh); };
    const auto integrate = [&](double phase) {
        if (problem == 2) {
            if (dual) {
                // "both": the record's edge values are the vector
                // potential's; the scalar potential's field takes the
                // impressed edge field beside its nodal values.
                struct EdgeView {
                    fem3d_Solution* s;
                    double* kept;
                    ~EdgeView()
                    {
                        if (s)
                            s->edge = kept;
                    }
                } view{system->formulation == 2 && solution->edge_source ? solution : nullptr,
                       solution->edge};
                if (view.s)
                    solution->edge = solution->edge_source;
                energy.nodal_element_energy_integration(true);
            } else
                energy.edge_element_energy_integration();
        } else if (problem == 3 || problem == 4 || problem == kBoundaryElementEddy) {
            if (dual)
                energy.one_form_element_energy_integration(short{2}, phase, false, 0.0);
            else
                energy.two_form_element_energy_integration(short{2}, phase);
        } else if (problem == 0 && dual) {
            energy.edge_element_energy_integration();
        } else {
            energy.nodal_element_energy_integration(false);
        }
        return domain_sum();
    };
    double value = integrate(0.0);
    if (harmonic)
        value = (value + integrate(std::numbers::pi / 2)) / 2.0;
    if (record->values == nullptr || record->m < 1 || record->n < 1)
        shape_record(*record, 1, 1);
    record->values[0] = value;
}

void CFem3dRunWrapper::evaluate_torque(fem3d_Solution* solution, KOR::FieldQuantityValue* record,
                                       int type, bool)
{
    if (system == nullptr || mesh == nullptr || record == nullptr)
        throw yException3D(kMissingArgumentType, kMissingArgumentCode,
                           "virtual-work force: no problem or record");
    virtual_work(*system, *mesh, solution, *record, type, 0.0);
}

// The matrix as the extraction wrote it, one value per parameter record,
// row by row. which 1 reads an electrostatic run's sensitivity file, and
// picks the imaginary parts of an eddy-current matrix. A magnetostatic
// extraction stores its matrix in the complex block of its pass
// ("_lumped_inductance", "LumpedComplexSolution(1)" of the vector
// potential, "(0)" of the scalar potential, both for "both", whose mean
// is read as the other types' "both"): its real parts are the inductances
// (H), its imaginary parts (which 1) the second values of the pairs.
void CFem3dRunWrapper::evaluate_lumped_parameter(KOR::FieldQuantityValue* record, int, int which)
{
    if (mesh)
        mesh->require_facets();
    const int type = system->problem_type;
    if (type < 0 || type > 3)
        throw yException3D(voluna::detail::kProblemType, voluna::detail::kIncompatibleCode,
                           "lumped parameters: problem type %d has no extraction", type);
    std::string name = system->primal_solution_name;
    if (type == 0)
        name += fem3d_CircuitExtraction::lumped_suffix(0);
    if (type == 0 && which == 1)
        name += "_sensitivity_1st";
    if (type != 0)
        name += fem3d_CircuitExtraction::lumped_suffix(type);
    voluna::detail::OwnedFile file(std::fopen(name.c_str(), "r"));
    if (!file)
        throw yException3D(voluna::detail::kRunFileType, voluna::detail::kRunFileCode,
                           "Unable to open the lumped-solution file %s", name.c_str());
    fem3d_CircuitExtraction extraction;
    extraction.fem3d_sys = system;
    extraction.fem3d_mesh = mesh;
    for (const auto* port = static_cast<fem_Circuit_Port*>(system->port_list); port;
         port = port->next)
        if (port->param_list == nullptr) {
            extraction.ms_md_circuit_param_initiation_with_external_port();
            break;
        }
    extraction.read_lumped_solution(file.get(), system->formulation);
    std::vector<double> values;
    for (auto* port = static_cast<fem_Circuit_Port*>(system->port_list); port; port = port->next)
        for (const fem_PortParam* r = port->param_list; r; r = r->next) {
            if (type == 3)
                values.push_back(which == 1 ? r->cvalue.imag() : r->cvalue.real());
            else if (type == 2)
                values.push_back(magnetostatic_entry(*system, *r, which));
            else
                values.push_back(system->formulation > 1 ? 0.5 * (r->value + r->value_2)
                                                         : r->value);
        }
    if (values.empty())
        throw yException3D(voluna::detail::kProblemType, voluna::detail::kIncompatibleCode,
                           "lumped parameters: the problem has no port with parameter records");
    shape_record(*record, static_cast<int>(values.size()), 1);
    std::copy(values.begin(), values.end(), record->values);
}
