// The dA/dt runs' dispatch, the elliptic-integral tables and the Cauer
// ladder network (fem3d_CLN): five magnetostatic stages and four induced
// electric-field stages, each fed by the one before, give the ladder
// values R_L = (R0, L1, R1, L2, ..., R4, L5): R0 = 1 / P of the steady
// current's power P, R_2i = 1 / (2 S) of a later stage's loss S and
// L_2i+1 = 2 W of its magnetic energy W. The ladder circuit is
// then stepped in time (one VTK file per step of the reconstructed field)
// and its impedance printed at six frequencies. Edge arrays are by edge id,
// point arrays by point id.
#include "fem3d_Da_Dt.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_BndcdList.h"
#include "fem3d_DirectCurrent.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_EddyCurrent.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_ElementList.h"
#include "fem3d_Energy.h"
#include "fem3d_MagnetoStatic.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_RgstSolution.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_SourceList.h"
#include "fem_Source.h"
#include "yException3D.h"

#include "assembly/detail/unavailable.h"
#include "detail/error_codes.h"
#include "formulations/sources/source_field.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

namespace vd = voluna::detail;

// A plain literal with no conversions, so the dispatcher prints it through "%s" and returns 1
// instead of throwing.
constexpr const char* kIncompatible = " problem definition incompatible\n";
// ladder_value fills this with the stage name, the R_L index and the word "loss" or "energy", in
// that order. It is also used when the sum is infinite or NaN.
constexpr const char* kZeroStage = "dA/dt ladder: stage %s gives R_L[%d] from a zero %s";
// Sizes every stage array, and R_L holds 2 * kStages entries. The step4 printout names ten entries
// by hand and has to follow if this changes.
constexpr int kStages = 5;
// Moduli 0 to 0.999 in steps of 0.001. The 1000.0 literals in the constructor and in table_value
// encode the same step, so all three change together.
constexpr int kTableSize = 1000;
constexpr int kSeriesTerms = 150;
constexpr int kCurrent = 1;
constexpr int kVoltage = 2;
constexpr int kMagnetostatic = 2;
constexpr int kEddyCurrent = 3;
constexpr double kDefaultFrequency = 50.0;
constexpr double kDriveFrequency = 500000.0; // Hz of the ladder's time steps
constexpr double kDriveAmplitude = 16.546783;
constexpr int kStepsPerPeriod = 20;
constexpr double kOmegas[] = {1e2, 1e3, 1e4, 1e5, 1e6, 1e7};

// Rounded to six decimals, as the tables keep them.
double six_decimals(double v)
{
    return std::round(v * 1e6) / 1e6;
}

// A mesh with no domain list sums to zero, which ladder_value then rejects rather than dividing by
// it.
double domain_sum(const Fem3d_Mesh* mesh)
{
    double s = 0.0;
    for (const fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next)
        s += d->energy;
    return s;
}

bool has_coil_or_voltage_sources(const Fem3d_Sys* sys)
{
    // A missing source list and null entries both count as no source. One matching entry is enough
    // to make fem3d_CLN run the steady-current solve.
    if (sys->source_list == nullptr)
        return false;
    for (const fem_Source* s : sys->source_list->sources)
        if (s && (s->type() == kCurrent || s->type() == kVoltage))
            return true;
    return false;
}

void print_reinitiation(const char* what, const Fem3d_Sys* sys)
{
    std::printf("\n Reinititation for %s, fem3d_sys->problem_type=%d\n", what, sys->problem_type);
    std::printf(" fem3d_sys->forumlation=%d\n", sys->formulation);
}

// Solves the n x n tridiagonal (lower = upper) system in place into x.
void solve_tridiagonal(int n, std::vector<double> diag, const std::vector<double>& off,
                       std::vector<double>& x)
{
    // Forward elimination without pivoting, so each pivot must be non-zero. diag is a by-value
    // copy and may be overwritten, while x enters as the right-hand side. With diag (2, 2), off -1
    // and x (1, 0), f is -0.5, diag[1] becomes 1.5 and x[1] becomes 0.5.
    for (int i = 1; i < n; ++i) {
        const double f = off[i - 1] / diag[i - 1];
        diag[i] -= f * off[i - 1];
        x[i] -= f * x[i - 1];
    }
    // Back substitution runs from the last row up, because row i needs the finished x[i + 1]. The
    // example above ends with x[1] = 1/3 and x[0] = (1 + 1/3) / 2 = 2/3.
    for (int i = n - 1; i >= 0; --i)
        x[i] = (x[i] - (i + 1 < n ? off[i] * x[i + 1] : 0.0)) / diag[i];
}

} // namespace

// The stage arrays of one fem3d_CLN run, bound to the object's pointers
// while it lives and unbound (null) when it goes.
struct fem3d_Da_Dt::Stages {
    // The vectors own the memory, and the pointer tables only give the owner the double** view its
    // methods take. Nothing may resize a vector after construction, since the tables hold raw
    // data() addresses.
    fem3d_Da_Dt& owner;
    std::vector<std::vector<double>> a, source, potential, e, steps;
    std::vector<double*> a_ptr, source_ptr, potential_ptr, e_ptr, step_ptr;
    std::vector<double> work, rl, circuit;

    Stages(fem3d_Da_Dt& o, int n_edges, int n_points) : owner(o)
    {
        // Allocates at least one entry per row, so a mesh without edges or points still gets
        // usable pointers. The addresses are collected only after assign has put every row in
        // place.
        const auto make = [](std::vector<std::vector<double>>& v, std::vector<double*>& p,
                             int count, int size) {
            v.assign(static_cast<std::size_t>(count),
                     std::vector<double>(static_cast<std::size_t>(std::max(size, 1))));
            for (auto& a : v)
                p.push_back(a.data());
        };
        make(a, a_ptr, kStages, n_edges);
        make(source, source_ptr, kStages, n_edges);
        make(potential, potential_ptr, kStages, n_points);
        make(e, e_ptr, kStages, n_edges);
        // One row per time step, not per ladder stage. Each row holds a pair of values for every
        // loop, so solve_pure_circuit may be asked for at most kStages steps.
        make(steps, step_ptr, kStages, 2 * kStages);
        work.assign(static_cast<std::size_t>(std::max(n_edges, 1)), 0.0);
        rl.assign(2 * kStages, 0.0);
        circuit.assign(kStages, 0.0);
        owner.a_stages = a_ptr.data();
        owner.source_stages = source_ptr.data();
        owner.potential_stages = potential_ptr.data();
        owner.e_stages = e_ptr.data();
        owner.step_vectors = step_ptr.data();
        owner.work_edge_field = work.data();
        owner.R_L = rl.data();
        owner.circuit_solution = circuit.data();
    }
    // A copy would have its own vectors while the owner still pointed at the first object's, and
    // its destructor would unbind them early.
    Stages(const Stages&) = delete;
    Stages& operator=(const Stages&) = delete;
    ~Stages()
    {
        owner.a_stages = owner.source_stages = owner.potential_stages = owner.e_stages =
            owner.step_vectors = nullptr;
        owner.work_edge_field = owner.R_L = owner.circuit_solution = nullptr;
    }
};

// Sums the power series of both complete elliptic integrals, with c holding the squared product of
// (2n - 1) / (2n). For i = 500, k2 is 0.25 and the first term adds 0.25 * 0.25 = 0.0625 to k_sum.
// At i = 0 both tables hold pi / 2, kept as 1.570796.
fem3d_Da_Dt::fem3d_Da_Dt()
{
    for (int i = 0; i < kTableSize; ++i) {
        const double k2 = (i / 1000.0) * (i / 1000.0);
        double c = 1.0, power = 1.0, k_sum = 1.0, e_sum = 0.0;
        for (int n = 1; n <= kSeriesTerms; ++n) {
            const double ratio = (2.0 * n - 1.0) / (2.0 * n);
            c *= ratio * ratio;
            power *= k2;
            k_sum += c * power;
            e_sum += c * power / (2.0 * n - 1.0);
        }
        k_table[i] = six_decimals(std::numbers::pi / 2.0 * k_sum);
        e_table[i] = six_decimals(std::numbers::pi / 2.0 * (1.0 - e_sum));
    }
}

// The stage pointers are copied as addresses, so both objects refer to the same arrays and neither
// owns them. Only impedance and the two tables are duplicated by value.
fem3d_Da_Dt& fem3d_Da_Dt::operator=(const fem3d_Da_Dt& other)
{
    if (this == &other)
        return *this;
    fem3d_sys = other.fem3d_sys;
    fem3d_mesh = other.fem3d_mesh;
    log_file = other.log_file;
    theta = other.theta;
    time_step = other.time_step;
    circuit_solution = other.circuit_solution;
    impedance[0] = other.impedance[0];
    impedance[1] = other.impedance[1];
    a_stages = other.a_stages;
    source_stages = other.source_stages;
    work_edge_field = other.work_edge_field;
    potential_stages = other.potential_stages;
    R_L = other.R_L;
    step_vectors = other.step_vectors;
    e_stages = other.e_stages;
    std::copy(other.k_table, other.k_table + kTableSize, k_table);
    std::copy(other.e_table, other.e_table + kTableSize, e_table);
    return *this;
}

// The choice rests on the problem type as it stands on entry. Both procedures then overwrite
// sys->problem_type and sys->formulation for their inner solves, so the switch has to read it
// first.
int fem3d_Da_Dt::fem3d_dadt(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    fem3d_sys = sys;
    fem3d_mesh = mesh;
    log_file = sys->log_file;
    switch (sys->problem_type) {
    case kMagnetostatic:
        return fem3d_CLN(sys, mesh);
    case kEddyCurrent:
        return fem3d_humanbrain(sys, mesh);
    default:
        // Every other problem type has no dA/dt procedure, not only 0 and 1.
        std::printf("%s", kIncompatible);
        return 1;
    }
}

// Interpolates linearly between the two neighbouring table entries. For k = 0.2505, x is 250.5 and
// entries 250 and 251 each weigh one half.
double fem3d_Da_Dt::table_value(const double* table, double k) const
{
    // Rounding may take a computed modulus a hair past 1.
    constexpr double kSlack = 1e-12;
    // Written as a negated range test so that a NaN modulus fails it too and throws.
    if (!(k >= 0.0 && k <= 1.0 + kSlack))
        throw yException3D(vd::kInputErrorType, vd::kBadInputCode,
                           "complete elliptic integral: modulus %g outside [0, 1]", k);
    const double x = 1000.0 * std::min(k, 1.0);
    const int lo = static_cast<int>(std::floor(x));
    const int hi = static_cast<int>(std::ceil(x));
    // The table stops at 0.999, so each larger modulus gets the last entry. This also keeps hi
    // inside the array.
    if (hi >= kTableSize)
        return table[kTableSize - 1];
    // On an exact grid point both interpolation weights would be zero and the result would wrongly
    // be 0, so the entry is returned directly.
    if (lo == hi)
        return table[lo];
    return (x - lo) * table[hi] + (hi - x) * table[lo];
}

double fem3d_Da_Dt::ellipke1(double k)
{
    return table_value(k_table, k);
}

double fem3d_Da_Dt::ellipke2(double k)
{
    return table_value(e_table, k);
}

// Returns true only when the caller may go on. On false, status holds the value the caller should
// return. On the uniform path a cancelled solve leaves status untouched, so the caller's initial 0
// stands.
bool fem3d_Da_Dt::source_field(int formulation, bool uniform, int& status)
{
    Fem3d_Sys* sys = fem3d_sys;
    Fem3d_Mesh* mesh = fem3d_mesh;
    fem3d_DirectCurrent dc;
    dc.cuts_per_conductor = formulation == 0 || formulation == 2;
    dc.no_constraint_equations = uniform;
    dc.third_flag = true;
    if (!uniform)
        return vd::solve_source_field(dc, sys, mesh, status) == vd::SourceField::Solved;
    dc.fem3d_sys = sys;
    dc.fem3d_mesh = mesh;
    dc.uniforming_current_density();
    // Stays 0 when sys->no_air_region is set: the solve is skipped and the call still reports
    // success.
    int solved = 0;
    if (sys->no_air_region == 0)
        solved = dc.fem3d_direct_current(sys, mesh);
    // Runs before the cancel and status checks, so the uniforming data is released on each of
    // those returns.
    dc.delete_uniforming_current_density();
    if (dc.cancelled())
        return false;
    status = solved;
    return solved == 0;
}

int fem3d_Da_Dt::fem3d_CLN(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    fem3d_sys = sys;
    fem3d_mesh = mesh;
    log_file = sys->log_file;
    vd::refuse_tensor_expressions(*mesh, "the dA/dt formulation", true,
                                  vd::ConductivityRead::every_domain);
    mesh->elements->scalar_only = 1;
    fem3d_MagnetoStatic ms;
    ms.fem3d_sys = sys;
    ms.fem3d_mesh = mesh;
    ms.log_file = sys->log_file;
    ms.nonlinear_test();
    if (sys->solution_list == nullptr || sys->solution_list->head == nullptr)
        throw yException3D(vd::kInputErrorType, vd::kMissingInputCode,
                           "dA/dt ladder: the system has no solution record");
    fem3d_Solution* first = sys->solution_list->head;
    // Has to come before the stages, because it takes the run's own problem type, which they
    // overwrite.
    first->solution_vector_allocation(mesh, sys->problem_type);
    fem3d_EdgeList& edges = *mesh->edges;
    fem3d_PointList& points = *mesh->points;
    // Never read by name: it exists to bind the owner's pointers. Its destructor unbinds them on
    // every exit below, including early returns and exceptions.
    const Stages stages(*this, edges.count, points.count);
    int status = 0;
    if (has_coil_or_voltage_sources(sys)) {
        if (sys->log_file)
            std::fprintf(sys->log_file, " Calculation of the source field.\n");
        // Saved before the system is switched to the steady-current problem, since source_field
        // picks its conductor cuts from the run's own formulation.
        const int formulation = sys->formulation;
        sys->problem_type = 1;
        sys->formulation = 0;
        mesh->elements->element_domain_identification(sys, mesh);
        vd::print_source_field_lines(sys);
        if (!source_field(formulation, false, status))
            return status;
    }
    std::printf(" fem3d_mesh->scaling_factor=%e\n", mesh->scaling_factor);
    // R_L[index] = 1 / (scale s) of a loss, scale s of an energy.
    const auto ladder_value = [&](const char* stage, int index, double s, bool inverse,
                                  double scale) {
        // Stops the run before a zero or non-finite sum can enter R_L, where it would spoil each
        // later stage. With scale 2, a loss of 2 gives 1 / 4 and an energy of 3 gives 6.
        if (s == 0.0 || !std::isfinite(s))
            throw yException3D(vd::kProblemType, vd::kIncompatibleCode, kZeroStage, stage, index,
                               inverse ? "loss" : "energy");
        R_L[index] = inverse ? 1.0 / (scale * s) : scale * s;
    };
    // R_L[0] = 1 / P of the steady current's whole power P.
    ladder_value("step1", 0, domain_sum(mesh), true, 1.0);
    std::printf("step1,R_L[0]=%e\n", R_L[0]);
    std::copy(points.solution, points.solution + points.count, potential_stages[0]);
    // Turns the nodal potential into edge values, end point minus start point. The unscaled drop
    // starts the electric-field recursion in e_stages[0], and the drop times R_L[0] drives the
    // first magnetostatic stage.
    for (fem3d_Edge* e = edges.head; e; e = e->next) {
        const double drop = points.solution[e->p[1]->id] - points.solution[e->p[0]->id];
        edges.source[e->id] = drop * R_L[0];
        e_stages[0][e->id] = drop;
        source_stages[0][e->id] = 0.0;
    }
    for (int i = 0; i < kStages; ++i) {
        std::printf("step2, N_stage=%d\n", i);
        sys->problem_type = kMagnetostatic;
        sys->formulation = 1;
        mesh->elements->element_domain_identification(sys, mesh);
        print_reinitiation("magnetostatic", sys);
        // The stages keep the problem's solver: an iterative solve of the
        // curl-curl stage has no tree gauge (its ladder values came out
        // 1e13 too large).
        ms.vector_potential_solver(false, false);
        if (ms.cancelled_ || ms.status_ != 0)
            return ms.status_;
        sys->end_time();
        // Adds the previous stage's potential before the energy is integrated and the result
        // stored, so a_stages[i] is a running sum, not the bare solve. Stage 0 has nothing to add.
        if (i > 0)
            for (fem3d_Edge* e = edges.head; e; e = e->next)
                edges.solution[e->id] += a_stages[i - 1][e->id];
        ms.vector_potential_energy_integration();
        ladder_value("step2", 2 * i + 1, domain_sum(mesh), false, 2.0);
        std::printf("step2,R_L[%d]=%e\n", 2 * i + 1, R_L[2 * i + 1]);
        // Dividing by the new inductance prepares the source of the induced-field solve that
        // follows. The undivided potential is what the next stage adds on.
        for (fem3d_Edge* e = edges.head; e; e = e->next) {
            edges.source[e->id] = edges.solution[e->id] / R_L[2 * i + 1];
            a_stages[i][e->id] = edges.solution[e->id];
        }
        // The last stage ends with its inductance. Five inductances and four later resistances,
        // with R_L[0], fill all ten entries.
        if (i == kStages - 1)
            break;
        std::printf("step3, N_stage=%d\n", i);
        sys->problem_type = kEddyCurrent;
        sys->formulation = 1;
        mesh->elements->element_domain_identification(sys, mesh);
        print_reinitiation("EddyCurrent", sys);
        fem3d_EddyCurrent ec;
        ec.fem3d_sys = sys;
        ec.fem3d_mesh = mesh;
        ec.log_file = sys->log_file;
        ec.frequence_ = sys->frequency == 0.0 ? kDefaultFrequency : sys->frequency;
        ec.set_solution(first);
        ec.e_oriented_dadt_solver();
        if (ec.cancelled() || ec.status_ != 0)
            return ec.status_;
        // Takes the potential drop plus the edge source off the previous stage's field. With a
        // field of 5, a drop of 1 and a source of 1, the new field is 3. It also goes into
        // edges.solution ahead of the loss integration.
        for (fem3d_Edge* e = edges.head; e; e = e->next) {
            const double j =
                points.solution[e->p[1]->id] - points.solution[e->p[0]->id] + edges.source[e->id];
            source_stages[i][e->id] = edges.source[e->id];
            e_stages[i + 1][e->id] = e_stages[i][e->id] - j;
            edges.solution[e->id] = e_stages[i + 1][e->id];
        }
        // The nodal values are saved first, then cleared. The edge loop above needs them, so
        // neither line can move up.
        std::copy(points.solution, points.solution + points.count, potential_stages[i]);
        std::fill(points.solution, points.solution + points.count, 0.0);
        fem3d_Energy energy(sys, mesh, 0);
        energy.log_file = sys->log_file;
        energy.elm_mtx_allocation();
        energy.one_form_element_energy_integration(short{1}, 0.0, false, 0.0);
        ladder_value("step3", 2 * i + 2, domain_sum(mesh), true, 2.0);
        std::printf("step3,R_L[%d]=%e\n", 2 * i + 2, R_L[2 * i + 2]);
        // Scales the new field by the resistance just found, which makes it the source of the next
        // pass's magnetostatic solve.
        for (fem3d_Edge* e = edges.head; e; e = e->next)
            edges.source[e->id] = R_L[2 * i + 2] * e_stages[i + 1][e->id];
    }
    std::printf("step4,R_L[0]=%e,R_L[1]=%e,R_L[2]=%e,R_L[3]=%e\n", R_L[0], R_L[1], R_L[2], R_L[3]);
    std::printf("R_L[4]=%e,R_L[5]=%e,R_L[6]=%e,R_L[7]=%e,R_L[8]=%e,R_L[9]=%e\n", R_L[4], R_L[5],
                R_L[6], R_L[7], R_L[8], R_L[9]);
    // Comes after all stages because it needs the complete R_L, and it overwrites sys->frequency,
    // which the induced-field stages read.
    solve_pure_circuit(kStages, R_L, step_vectors, kStages);
    reconstruct_and_write_to_vtk(mesh, kStages, e_stages, step_vectors, kStages);
    // Each pass overwrites impedance, so after the run it holds the pair for the last entry, 1e7.
    for (const double omega : kOmegas) {
        calculate_R_L_bzdon_omega(kStages, omega, R_L, impedance);
        std::printf("omega=%e,R_real=%e,R_imag=%e\n", omega, impedance[0], impedance[1]);
    }
    return 0;
}

// Folds the ladder from its far end: add a resistance in series, then put the inductance before it
// in parallel. out gets the resistance and the equivalent inductance c / omega, so omega must not
// be zero. For n = 2, omega = 1 and rl = (1, 2, 4, 2), d = 4, f = 2 and g = 32 give out = (1.5,
// 1.5).
void fem3d_Da_Dt::calculate_R_L_bzdon_omega(int n, double omega, double* rl, double* out)
{
    double c = omega * rl[2 * n - 1], d = 0.0;
    for (int i = n - 1; i >= 1; --i) {
        d += rl[2 * i];
        // Z = (j f) || (d + j c): f = omega L_i.
        const double f = omega * rl[2 * i - 1];
        const double g = (f + c) * (f + c) + d * d;
        // Needs the old d as well as the old c, so it is held in c_next until d has been updated.
        const double c_next = f * (c * c + d * d + c * f) / g;
        d = d * f * f / g;
        c = c_next;
    }
    out[0] = d + rl[0];
    out[1] = c / omega;
}

void fem3d_Da_Dt::solve_pure_circuit(int n, double* rl, double** v, int steps)
{
    // Loop k carries R_k = rl[2 k] and shares L_k = rl[2 k + 1] with loop
    // k + 1: M[k][k] = L_(k-1) + L_k, M[k][k+1] = -L_k.
    Fem3d_Sys* sys = fem3d_sys;
    sys->frequency = kDriveFrequency;
    // With theta at 1 each step is implicit: the resistances and the drive are taken wholly at the
    // new time.
    theta = 1.0;
    double t = 0.0;
    std::vector<double> m_diag(static_cast<std::size_t>(n)),
        m_off(static_cast<std::size_t>(n), 0.0);
    // With L_0 = 2 and L_1 = 3, the first diagonal entries are 2 and 5 and the coupling between
    // them is -2.
    for (int k = 0; k < n; ++k) {
        m_diag[k] = (k > 0 ? rl[2 * k - 1] : 0.0) + rl[2 * k + 1];
        if (k + 1 < n)
            m_off[k] = -rl[2 * k + 1];
    }
    std::vector<double> previous(static_cast<std::size_t>(n), 0.0), b(static_cast<std::size_t>(n));
    for (int s = 0; s < steps; ++s) {
        // 1 / 500000 / 20 gives 1e-7 s, so the five steps of a ladder run cover a quarter of a
        // period.
        time_step = 1.0 / sys->frequency / kStepsPerPeriod;
        for (int k = 0; k < n; ++k)
            b[k] = (m_diag[k] * previous[k] + (k > 0 ? m_off[k - 1] * previous[k - 1] : 0.0) +
                    (k + 1 < n ? m_off[k] * previous[k + 1] : 0.0)) /
                   time_step;
        t += time_step;
        std::vector<double> u(static_cast<std::size_t>(n), 0.0);
        // Only the first loop is driven. t has already moved on, so the first step sees the
        // amplitude times cos(18 degrees), about 15.74.
        u[0] = kDriveAmplitude * std::cos(2.0 * std::numbers::pi * sys->frequency * t);
        std::printf(" rhs0=%e, rhs=%e\n", n > 1 ? u[1] : 0.0, n > 1 ? b[1] : 0.0);
        for (int k = 0; k < n; ++k)
            b[k] += theta * u[k];
        for (int k = 0; k < n; ++k)
            if (b[k] != 0.0) {
                std::printf(" row=%d, rhs=%e, time=%f\n", k, b[k], t);
                break;
            }
        std::vector<double> diag(static_cast<std::size_t>(n)), off(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k) {
            diag[k] = theta * rl[2 * k] + m_diag[k] / time_step;
            off[k] = m_off[k] / time_step;
        }
        std::vector<double> x = b;
        solve_tridiagonal(n, diag, off, x);
        previous = x;
        if (circuit_solution)
            std::copy(x.begin(), x.end(), circuit_solution);
        // Even slots hold the voltage across R_k, odd slots the current through L_k, which is the
        // difference of the two loops sharing it. The last loop has no neighbour, so its own
        // current is used.
        for (int k = 0; k < n; ++k) {
            v[s][2 * k] = rl[2 * k] * x[k];
            v[s][2 * k + 1] = k + 1 < n ? x[k] - x[k + 1] : x[k];
        }
        std::printf("it=%d,current1=%f  current2=%f  \n", s, x[0], n > 1 ? x[1] : 0.0);
    }
}

// Overwrites points.solution and edges.solution, so the nodal part is zero and each file shows
// only the edge field.
void fem3d_Da_Dt::reconstruct_and_write_to_vtk(Fem3d_Mesh* mesh, int n, double** e, double** v,
                                               int steps)
{
    fem3d_PointList& points = *mesh->points;
    fem3d_EdgeList& edges = *mesh->edges;
    std::fill(points.solution, points.solution + points.count, 0.0);
    for (int s = 0; s < steps; ++s) {
        for (fem3d_Edge* edge = edges.head; edge; edge = edge->next) {
            double sum = 0.0;
            // Weights each stage's field with the voltage across its resistance, the even slots of
            // v. The sum starts at 1, so the steady field e[0] is left out.
            for (int j = 1; j < n; ++j)
                sum += e[j][edge->id] * v[s][2 * j];
            edges.solution[edge->id] = sum;
        }
        fem3d_RgstSolution file(fem3d_sys->case_name(), -1);
        file.sys = fem3d_sys;
        file.mesh = mesh;
        file.open_field_file_vtk(s);
        file.register_mesh_vtk();
        file.register_one_form_field_dc_vtk(short{1}, 1.0, 0);
        file.register_one_form_field_dc_vtk(short{1}, 1.0, 1);
        file.close_field_file();
    }
}
