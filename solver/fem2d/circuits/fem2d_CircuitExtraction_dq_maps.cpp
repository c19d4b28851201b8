// d-q inductance maps of a three-phase permanent-magnet machine in its
// present rotor position. Phase currents come from (id, iq) through the
// Park rows at the fixed angle offset (the rows serve both directions, no
// 2/3 in the sums); a coil's current density is i x turns / parallel
// paths / area x its direction. The full solve (magnets on) gives the
// apparent inductances psi / i; the frozen-permeability solve (magnets
// off, each nonlinear triangle at the permeability of its working point)
// gives Ld and Lq. One stiffness matrix per sweep, restored or factorised
// once; the frozen runs solve their own matrix.
#include "fem2d_CircuitExtraction.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Flux.h"
#include "fem2d_PortList.h"
#include "fem2d_RgstSolution.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem2d_matrix_equation.h"
#include "fem_Circuit_Param.h"
#include "fem_Circuit_Port.h"
#include "fem_Param.h"
#include "fem_Source.h"
#include "fem_Table.h"
#include "yException2D.h"

#include "circuits/detail/motor_coils.h"
#include "circuits/detail/port_solve.h"
#include "detail/error_codes.h"
#include "detail/owned_matrix.h"
#include "detail/path_join.h"
#include "formulations/detail/formulation_steps.h"
#include "magnetic/detail/conductor_blocks.h"
#include "magnetic/detail/distributed_passes.h"
#include "magnetic/detail/magnetostatic_steps.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace {

using planix_circuits::PhaseCoil;

constexpr double kAngleOffset = -90.0; // degrees: the system's Park angle
constexpr int kNewtonStart = 2;        // the linear solve is pass 1
constexpr int kNewtonLast = 20;
constexpr int kNoPotentialType = 11;
constexpr int kNoPotentialCode = 35;
constexpr double kNewtonTolerance = 1e-7; // sum dx^2 / sum x^2
// An axis current below this share of the peak current is taken as none
// (cos 90 degrees is 6e-17, not 0).
constexpr double kZeroAxisShare = 1e-12;
constexpr const char* kLdqHeader = ",speed,I1,angle,torqueVW,Ld,Lq,L1,Pfe_stator,Pfe_rotor,time \n";
constexpr const char* kLdqRow = "%d,3000,%f,%f,%f,%e,%e,0.0,0.0,0.0,0.0\n";
constexpr const char* kPhidLine = "phid=%e ,Iq=%e ,T=Iq*phid=%e \n ";
constexpr const char* kPhiqLine = "phiq=%e ,Id=%e ,Td=Id*phiq=%e \n ";

struct Park {
    double d[3];
    double q[3];
};

// Rows d = cos(theta + o_k) and q = -sin(theta + o_k), o = 0, -120, +120.
Park park_rows(double theta_deg)
{
    const double theta = theta_deg / 180.0 * std::numbers::pi;
    const double offsets[3] = {0.0, -2.0 * std::numbers::pi / 3.0, 2.0 * std::numbers::pi / 3.0};
    Park p{};
    for (int k = 0; k < 3; ++k) {
        p.d[k] = std::cos(theta + offsets[k]);
        p.q[k] = -std::sin(theta + offsets[k]);
    }
    return p;
}

// The samples of a sampled parameter found by exact name.
std::vector<double> grid(const Fem2d_Sys* sys, const char* name)
{
    for (const fem_Param* p : sys->parameters) {
        if (p == nullptr || !planix_circuits::same_name(p->name(), name))
            continue;
        const int n = p->num_samples();
        if (n < 2)
            return {p->thresMin()};
        std::vector<double> v(static_cast<std::size_t>(n));
        for (int j = 0; j < n; ++j)
            v[static_cast<std::size_t>(j)] =
                p->thresMin() + (p->thresMax() - p->thresMin()) / (n - 1) * j;
        return v;
    }
    throw yException2D(planix_detail::kInputErrorType, planix_detail::kBadInputCode,
                       "d-q maps: the problem has no parameter \"%s\"", name);
}

// Every phase coil driven by its phase current of (id, iq).
void set_phase_currents(const std::vector<PhaseCoil>& coils, const Park& park, double id, double iq,
                        double parallel_paths)
{
    for (const PhaseCoil& c : coils) {
        const double i = park.d[c.phase] * id + park.q[c.phase] * iq;
        c.source->set_value(i * c.source->s_turns() / parallel_paths / c.area *
                            c.source->s_direction());
    }
}

struct DqFlux {
    double d = 0.0;
    double q = 0.0;
};

// Park sums of the phase flux linkages psi_k = sum flux / direction / area
// x turns on the field of the mesh. The full and the frozen solves both
// count the turns: the currents carry them, so psi / i scales as N^2.
DqFlux dq_flux(Fem2d_Sys* sys, Fem2d_Mesh* mesh, const std::vector<PhaseCoil>& coils,
               const Park& park)
{
    fem2d_Flux flux(sys, mesh);
    double psi[3] = {0.0, 0.0, 0.0};
    for (const PhaseCoil& c : coils)
        psi[c.phase] += flux.flux_linked_to_conductor_1(c.domain->id) / c.source->s_direction() /
                        c.area * c.source->s_turns();
    DqFlux f;
    for (int k = 0; k < 3; ++k) {
        f.d += park.d[k] * psi[k];
        f.q += park.q[k] * psi[k];
    }
    return f;
}

bool no_axis_current(double i, double peak)
{
    return std::fabs(i) <= kZeroAxisShare * peak;
}

// psi / i, or 0 with a warning when the axis carries no current.
double per_ampere(double psi, double i, double peak, const char* what, double current, double angle)
{
    if (!no_axis_current(i, peak))
        return psi / i;
    std::printf("Warning: no current on the axis of %s at %f A, %f degrees: it is set to 0\n", what,
                current, angle);
    return 0.0;
}

// A C file closed on every way out.
struct File {
    std::FILE* f = nullptr;
    explicit File(const std::string& path) : f(std::fopen(path.c_str(), "w+"))
    {
        if (f == nullptr)
            throw yException2D(planix_detail::kInputErrorType, planix_detail::kFileErrorCode,
                               "d-q maps: cannot write \"%s\"", path.c_str());
    }
    ~File() { std::fclose(f); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
};

// The maps of one sweep, [current][angle] in current-major order.
struct Maps {
    std::size_t n_angles;
    std::vector<double> Ldd, Lqq, Ldd_mid, Lqq_mid, torque, flux_torque;
    Maps(std::size_t n_currents, std::size_t angles)
        : n_angles(angles), Ldd(n_currents * angles), Lqq(Ldd), Ldd_mid(Ldd), Lqq_mid(Ldd),
          torque(Ldd), flux_torque(Ldd)
    {
    }
    std::size_t at(std::size_t i, std::size_t j) const { return i * n_angles + j; }
};

// The magnetostatic state of the sweep: the object, its numbering, the
// stiffness's solve and the machine's data.
struct Sweep {
    Fem2d_Sys* sys;
    Fem2d_Mesh* mesh;
    fem2d_MagnetoStatic& ms;
    fem2d_DofList& dofs;
    const std::vector<PhaseCoil>& coils;
    const Park& park;
    const planix_circuits::WindingState& winding;
    bool nonlinear;
    planix_circuits::StiffnessPortSolve& stiffness;
};

// Rank 0's load of a Newton pass or a frozen solve: the sources as the
// ports' right-hand sides take them, on a right-hand side alone.
void spread_load(Sweep& s, Fem_Matrix* rhs)
{
    planix::magnetic::size_rhs_only(rhs, s.dofs, s.sys);
    fem2d_matrix_equation(s.sys, s.mesh, rhs, &s.dofs, 0, false).rhs_assembly();
}

// Newton passes from the linear field at x; the nonlinear triangles record
// their permeability in slot of mu_table. Spread, every rank assembles each
// pass's Jacobian on the stiffness's passes.
void newton_passes(Sweep& s, int slot)
{
    fem2d_MagnetoStatic& ms = s.ms;
    const int n = ms.num_dofs;
    std::vector<double> delta(static_cast<std::size_t>(n > 0 ? n : 1));
    std::printf("nonlinear iteration=%d\n", kNewtonStart);
    planix::magnetic::DistributedPasses* spread = s.stiffness.spread();
    double err = 1.0;
    for (int index = kNewtonStart; index <= kNewtonLast && err >= kNewtonTolerance; ++index) {
        planix_detail::OwnedMatrix jacobian;
        std::fill(delta.begin(), delta.end(), 0.0);
        if (spread) {
            spread_load(s, jacobian.get());
            spread->solve_newton(index, jacobian->rhs, nullptr, slot, delta.data());
            s.stiffness.refactorise();
        } else {
            planix::formulations::size_matrix(jacobian.get(), s.dofs, s.sys);
            fem2d_matrix_equation equation(s.sys, s.mesh, jacobian.get(), &s.dofs, 0, false);
            equation.set_nl_step(index);
            equation.vector_potential_non_linear_matrix_assembly(-1.0, slot, nullptr);
            equation.rhs_assembly();
            jacobian->matrix_print(s.sys->project_folder);
            planix::formulations::solve_real(s.sys, jacobian.get(), delta.data(), 0);
        }
        double dd = 0.0, xx = 0.0;
        for (int k = 0; k < n; ++k) {
            ms.x[k] += delta[static_cast<std::size_t>(k)];
            dd += delta[static_cast<std::size_t>(k)] * delta[static_cast<std::size_t>(k)];
            xx += ms.x[k] * ms.x[k];
        }
        err = xx > 0.0 ? dd / xx : 0.0;
        ms.vector_potential_solution_map();
        std::printf("iteration %d, error = %e\n", index, err);
    }
    if (ms.solution)
        ms.solution->num_dofs = n;
    ms.vector_potential_solution_map();
}

// The armature alone on the frozen permeabilities of slot (the linear
// materials as they are); the currents are on the coils already. Spread,
// the ranks lift the fixed values (rank 0's load carries none).
void frozen_solve(Sweep& s, int slot)
{
    for (fem2d_Triangle* t = s.mesh->triangles->head; t; t = t->next)
        t->nu_frozen = true;
    planix_detail::OwnedMatrix matrix;
    std::fill(s.ms.x, s.ms.x + s.ms.num_dofs, 0.0);
    planix::magnetic::DistributedPasses* spread = s.stiffness.spread();
    if (spread) {
        spread_load(s, matrix.get());
        spread->solve_frozen(slot, matrix->rhs, s.ms.x);
        s.stiffness.refactorise();
    } else {
        planix::formulations::size_matrix(matrix.get(), s.dofs, s.sys);
        fem2d_matrix_equation equation(s.sys, s.mesh, matrix.get(), &s.dofs, 0, false);
        equation.set_nl_step(1);
        equation.vector_potential_non_linear_matrix_assembly(-1.0, slot, nullptr);
        equation.rhs_assembly();
        planix::formulations::solve_real(s.sys, matrix.get(), s.ms.x, 0);
    }
    matrix.clear();
    s.ms.vector_potential_solution_map();
}

double machine_torque(Sweep& s)
{
    const double T = planix::magnetic::force_domain_torque(s.sys, s.mesh, s.ms.solution);
    return -T * s.sys->sector_number * s.sys->thickness;
}

// One grid point: the full solve, then (formulation 0 or 2) the frozen runs.
void grid_point(Sweep& s, double current, double angle_deg, int slot, Maps& maps, std::size_t cell)
{
    Fem2d_Sys* sys = s.sys;
    for (fem2d_Triangle* t = s.mesh->triangles->head; t; t = t->next)
        t->nu_frozen = false;
    s.winding.magnets_on();
    s.stiffness.start_port();
    const double peak = std::sqrt(2.0) * current;
    const double beta = angle_deg / 180.0 * std::numbers::pi;
    const double id = peak * std::sin(beta), iq = peak * std::cos(beta);
    set_phase_currents(s.coils, s.park, id, iq, sys->parallel_paths);
    s.stiffness.equation().rhs_assembly();
    s.stiffness.solve(s.ms.x);
    s.ms.vector_potential_solution_map();
    if (s.nonlinear)
        newton_passes(s, slot);

    const double u = sys->thickness / s.mesh->unit;
    const DqFlux full = dq_flux(sys, s.mesh, s.coils, s.park);
    maps.Ldd_mid[cell] = per_ampere(full.d, id, peak, "Ld (apparent)", current, angle_deg) * u;
    maps.Lqq_mid[cell] = per_ampere(full.q, iq, peak, "Lq (apparent)", current, angle_deg) * u;
    maps.torque[cell] = machine_torque(s);
    std::printf("torque=%e \n ", maps.torque[cell]);
    const double scale = sys->sector_number * u;
    std::printf(kPhidLine, full.d * scale, iq, full.d * iq * scale);
    std::printf(kPhiqLine, full.q * scale, id, full.q * id * scale);
    maps.flux_torque[cell] = -full.d * iq * scale + full.q * id * scale;
    std::printf("ratio=%e\n",
                maps.torque[cell] != 0.0 ? maps.flux_torque[cell] / maps.torque[cell] : 0.0);

    s.winding.magnets_off();
    if (sys->formulation != 0 && sys->formulation != 2)
        return;
    // Both axis runs carry the full currents: the second repeats the first.
    DqFlux axis[2];
    double frozen_torque = 0.0;
    for (DqFlux& pair : axis) {
        set_phase_currents(s.coils, s.park, id, iq, sys->parallel_paths);
        frozen_solve(s, slot);
        pair = dq_flux(sys, s.mesh, s.coils, s.park);
        frozen_torque = machine_torque(s);
        std::printf("torque=%e \n ", frozen_torque);
    }
    const double c = 2.0 / 3.0 * sys->sector_number / sys->pole_pairs * u;
    const double Ldd = c * per_ampere(axis[0].d, id, peak, "Ld", current, angle_deg);
    const double Ldq = no_axis_current(id, peak) ? 0.0 : c * axis[0].q / id;
    const double Lqd = no_axis_current(iq, peak) ? 0.0 : c * axis[1].d / iq;
    const double Lqq = c * per_ampere(axis[1].q, iq, peak, "Lq", current, angle_deg);
    std::printf("Ldd=%e  Ldq=%e \n ", Ldd, Ldq);
    std::printf("Lqd=%e  Lqq=%e \n ", Lqd, Lqq);
    const double p = sys->pole_pairs;
    std::printf(kPhidLine, axis[1].d * u, iq, axis[1].d * iq * p * u);
    std::printf(kPhiqLine, axis[1].q * u, id, axis[1].q * id * p * u);
    const double flux_torque = (-axis[1].d * iq + axis[1].q * id) * p * u;
    std::printf("ratio=%e\n", frozen_torque != 0.0 ? flux_torque / frozen_torque : 0.0);
    maps.Ldd[cell] = Ldd;
    maps.Lqq[cell] = Lqq;
}

void print_maps(const Maps& maps, const std::vector<double>& currents,
                const std::vector<double>& angles)
{
    std::printf(" \n ");
    for (std::size_t i = 0; i < currents.size(); ++i) {
        for (std::size_t j = 0; j < angles.size(); ++j) {
            const std::size_t c = maps.at(i, j);
            std::printf("angle=%e Ldd=%e Ldd_mid=%e  Lqq=%e  Lqq_mid=%e torque=%e \n ", angles[j],
                        maps.Ldd[c], maps.Ldd_mid[c], maps.Lqq[c], maps.Lqq_mid[c], maps.torque[c]);
        }
        std::printf(" \n ");
    }
    for (std::size_t i = 0; i < currents.size(); ++i) {
        for (std::size_t j = 0; j < angles.size(); ++j) {
            const std::size_t c = maps.at(i, j);
            std::printf("%e %e %e\n ", maps.Ldd[c], maps.Lqq[c], maps.torque[c]);
        }
        std::printf(" \n ");
    }
    for (std::size_t i = 0; i < currents.size(); ++i) {
        for (std::size_t j = 0; j < angles.size(); ++j)
            std::printf("%e\n ", maps.flux_torque[maps.at(i, j)]);
        std::printf(" \n ");
    }
}

// "Ldq.csv" in the project folder, or below it in "motor_optimization"
// for an optimisation run.
void write_ldq(Fem2d_Sys* sys, const Maps& maps, const std::vector<double>& currents,
               const std::vector<double>& angles)
{
    std::string folder = sys->project_folder;
    if (sys->motor_optimization) {
        folder = planix_detail::join_path(sys->project_folder, "motor_optimization");
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
    }
    const File file(planix_detail::join_path(folder.c_str(), "Ldq.csv"));
    std::fputs(kLdqHeader, file.f);
    int row = 0;
    for (std::size_t i = 0; i < currents.size(); ++i)
        for (std::size_t j = 0; j < angles.size(); ++j) {
            const std::size_t c = maps.at(i, j);
            std::fprintf(file.f, kLdqRow, row++, currents[i], angles[j], -maps.torque[c],
                         maps.Ldd[c], maps.Lqq[c]);
        }
}

// The solver on the system's first record, bound to the mesh.
fem2d_Solution* bind_solver(fem2d_MagnetoStatic& ms, Fem2d_Sys* sys, Fem2d_Mesh* mesh)
{
    if (sys->formulation == 1)
        throw yException2D(kNoPotentialType, kNoPotentialCode,
                           "d-q maps: the vector potential is needed (formulation 0 or 2, not 1)");
    fem2d_Solution* record = sys->solution_list ? sys->solution_list->first : nullptr;
    if (record == nullptr)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "d-q maps: the system has no solution record");
    if (mesh->domains && mesh->triangles)
        mesh->triangles->triangle_domain_identification(mesh->domains, sys->problem_type);
    ms.fem2d_sys = sys;
    ms.fem2d_mesh = mesh;
    ms.log_file = sys->log_file;
    ms.solution = record;
    record->solution_vector_allocation(mesh, sys->problem_type, nullptr);
    return record;
}

bool any_nonlinear(const Fem2d_Mesh* mesh)
{
    for (const fem2d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next)
        if (d->is_nonlinear())
            return true;
    return false;
}

// One pass of the vector potential: the numbering, the unknowns and the
// stiffness's solve (factorised once or restored; under mpirun every rank
// may assemble its own triangles' share). Formulation 2's first pass would
// solve nothing, so its second (the one that counts) is the only one run.
class Stiffness {
public:
    Stiffness(fem2d_MagnetoStatic& ms, Fem2d_Sys* sys, Fem2d_Mesh* mesh)
        : dofs(sys, mesh), unknowns_(ms.x), n_(number(ms)), solve(sys, mesh, dofs, K_.get(), true)
    {
    }

    fem2d_DofList dofs;

private:
    planix_detail::OwnedMatrix K_;
    planix::formulations::UnknownsOwner unknowns_;
    int n_;

public:
    planix_circuits::StiffnessPortSolve solve;

private:
    int number(fem2d_MagnetoStatic& ms)
    {
        ms.vector_potential_variable_management(dofs);
        ms.num_dofs = dofs.num_dofs();
        unknowns_.allocate(static_cast<std::size_t>(ms.num_dofs));
        return ms.num_dofs;
    }
};

// The fixed grid of the variant: peak levels sqrt 3 x I and 1 A less, pure
// d and pure q excitations, power-invariant rows at -15 degrees.
constexpr double kLevels[2] = {400.0, 515.0};                  // A
constexpr double kVariantAngles[4] = {30.0, 45.0, 50.0, 80.0}; // degrees
constexpr double kVariantTheta = -15.0;                        // degrees
constexpr double kVariantPaths = 4.0;
constexpr double kVariantTorqueScale = 8.0 * 0.144;
constexpr double kVariantInductanceScale = 8.0 * 4.0;

Park power_invariant_rows(double theta_deg)
{
    const double theta = theta_deg / 180.0 * std::numbers::pi;
    const double offsets[3] = {0.0, -2.0 * std::numbers::pi / 3.0, 2.0 * std::numbers::pi / 3.0};
    const double k = std::sqrt(2.0 / 3.0);
    Park p{};
    for (int i = 0; i < 3; ++i) {
        p.d[i] = k * std::cos(theta + offsets[i]);
        p.q[i] = k * std::sin(theta + offsets[i]);
    }
    return p;
}

// Phase currents row x i on the coils: i / 4 / area x direction, no turns.
void set_variant_currents(const std::vector<PhaseCoil>& coils, const double row[3], double i)
{
    for (const PhaseCoil& c : coils)
        c.source->set_value(row[c.phase] * i / kVariantPaths / c.area * c.source->s_direction());
}

// Park sums of psi_k = sum flux / direction (no area, no turns).
DqFlux variant_flux(Fem2d_Sys* sys, Fem2d_Mesh* mesh, const std::vector<PhaseCoil>& coils,
                    const Park& park)
{
    fem2d_Flux flux(sys, mesh);
    double psi[3] = {0.0, 0.0, 0.0};
    for (const PhaseCoil& c : coils)
        psi[c.phase] += flux.flux_linked_to_conductor_1(c.domain->id) / c.source->s_direction();
    DqFlux f;
    for (int k = 0; k < 3; ++k) {
        f.d += park.d[k] * psi[k];
        f.q += park.q[k] * psi[k];
    }
    return f;
}

// The solved field of port (0 D, 1 Q) as a VTK file of the case.
void write_port_vtk(Fem2d_Sys* sys, Fem2d_Mesh* mesh, int port)
{
    fem2d_RgstSolution vtk(sys->case_name(), 4);
    vtk.sys = sys;
    vtk.mesh = mesh;
    vtk.open_field_file_vtk(port, false);
    vtk.register_mesh_vtk();
    vtk.register_scalar_potential_vtk(-1, 1.0);
    vtk.register_mask_vtk();
    vtk.register_node_force_vtk(-1, 1.0);
    vtk.close_field_file();
}

// The six inductance lines of one angle from the flux pairs [amplitude][port]
// and the axis currents of each amplitude; returns (incremental Ldd,
// apparent Lqq at amplitude 0).
std::pair<double, double> variant_inductances(const DqFlux (&psi)[2][2], const double (&id)[2],
                                              const double (&iq)[2])
{
    const double f = kVariantInductanceScale;
    const double Ldd = (psi[0][0].d - psi[1][0].d) / (id[0] - id[1]) * f;
    const double Ldq = (psi[0][0].q - psi[1][0].q) / (id[0] - id[1]) * f;
    const double Lqd = (psi[0][1].d - psi[1][1].d) / (iq[0] - iq[1]) * f;
    const double Lqq = (psi[0][1].q - psi[1][1].q) / (iq[0] - iq[1]) * f;
    std::printf("Ldd=%e  Ldq=%e \n ", Ldd, Ldq);
    std::printf("Lqd=%e  Lqq=%e \n ", Lqd, Lqq);
    double apparent_Lqq = 0.0;
    for (int k = 0; k < 2; ++k) {
        const double Ldd_k = psi[k][0].d / id[k] * f, Ldq_k = psi[k][0].q / id[k] * f;
        const double Lqd_k = psi[k][1].d / iq[k] * f, Lqq_k = psi[k][1].q / iq[k] * f;
        std::printf("Ldd%d=%e  Ldq%d=%e \n ", k + 1, Ldd_k, k + 1, Ldq_k);
        std::printf("Lqd%d=%e  Lqq%d=%e \n ", k + 1, Lqd_k, k + 1, Lqq_k);
        if (k == 0)
            apparent_Lqq = Lqq_k;
    }
    return {Ldd, apparent_Lqq};
}

} // namespace

void fem2d_CircuitExtraction::inductance_extraction_motorapp_FPM()
{
    Fem2d_Sys* sys = fem2d_sys;
    Fem2d_Mesh* mesh = fem2d_mesh;
    const std::vector<double> currents = grid(sys, "I_effi_map");
    const std::vector<double> angles = grid(sys, "e_angle_effi_map");
    sys->end_time();
    fem2d_MagnetoStatic ms;
    bind_solver(ms, sys, mesh);
    log_file = sys->log_file;
    nonlinear_flag = any_nonlinear(mesh);
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        if (!t->excluded && t->domain && t->domain->is_nonlinear()) {
            delete t->nu_table;
            t->nu_table = new fem_Table;
            t->nu_table->ftable_allocate(static_cast<int>(angles.size()));
        }
    circuit_param_initiation_motorapp_dq_port();
    const planix_circuits::WindingState winding(sys, mesh);
    planix_circuits::give_port_domains_sources(sys, mesh, ports(), true);
    const std::vector<PhaseCoil> coils = planix_circuits::phase_coils(mesh);

    Stiffness stiffness(ms, sys, mesh);
    const Park park = park_rows(kAngleOffset);
    Sweep sweep{
        sys, mesh, ms, stiffness.dofs, coils, park, winding, nonlinear_flag, stiffness.solve};
    Maps maps(currents.size(), angles.size());
    for (std::size_t i = 0; i < currents.size(); ++i)
        for (std::size_t j = 0; j < angles.size(); ++j)
            grid_point(sweep, currents[i], angles[j], static_cast<int>(j), maps, maps.at(i, j));
    print_maps(maps, currents, angles);
    write_ldq(sys, maps, currents, angles);
}

void fem2d_CircuitExtraction::inductance_extraction_motorapp2()
{
    Fem2d_Sys* sys = fem2d_sys;
    Fem2d_Mesh* mesh = fem2d_mesh;
    sys->end_time();
    fem2d_MagnetoStatic ms;
    fem2d_Solution* record = bind_solver(ms, sys, mesh);
    log_file = sys->log_file;
    nonlinear_flag = any_nonlinear(mesh);
    circuit_param_initiation_motorapp_dq_port();
    const planix_circuits::WindingState winding(sys, mesh);
    planix_circuits::give_port_domains_sources(sys, mesh, ports(), true);
    const std::vector<PhaseCoil> coils = planix_circuits::phase_coils(mesh);

    fem2d_RgstSolution korres(sys->case_name(), 4);
    korres.sys = sys;
    korres.mesh = mesh;
    korres.open_field_file_korres(0, false); // the header alone
    Stiffness stiffness(ms, sys, mesh);
    const Park park = power_invariant_rows(kVariantTheta);
    Sweep sweep{
        sys, mesh, ms, stiffness.dofs, coils, park, winding, nonlinear_flag, stiffness.solve};
    double table[2][4][3] = {}; // [level][angle]: Ldd, Lqq, torque
    for (int c = 0; c < 2; ++c)
        for (int a = 0; a < 4; ++a) {
            const double peak[2] = {std::sqrt(3.0) * kLevels[c], std::sqrt(3.0) * kLevels[c] - 1.0};
            const double beta = kVariantAngles[a] / 180.0 * std::numbers::pi;
            double id[2], iq[2];
            DqFlux psi[2][2];
            for (int k = 0; k < 2; ++k) {
                id[k] = peak[k] * std::sin(beta);
                iq[k] = peak[k] * std::cos(beta);
                for (int port = 0; port < 2; ++port) {
                    stiffness.solve.start_port();
                    set_variant_currents(coils, port == 0 ? park.d : park.q,
                                         port == 0 ? id[k] : iq[k]);
                    stiffness.solve.equation().rhs_assembly();
                    stiffness.solve.solve(ms.x);
                    ms.vector_potential_solution_map();
                    if (nonlinear_flag)
                        newton_passes(sweep, record->sample);
                    const fem_Circuit_Port* axis = port == 0 ? ports()->head : ports()->head->next;
                    for (const fem_PortParam* e = axis->param_list; e; e = e->next)
                        sys->end_time();
                    psi[k][port] = variant_flux(sys, mesh, coils, park);
                    write_port_vtk(sys, mesh, port);
                    const double T = planix::magnetic::force_domain_torque(sys, mesh, ms.solution);
                    std::printf("torque=%e \n ", -T);
                    table[c][a][2] = -T * kVariantTorqueScale;
                }
            }
            const auto [Ldd, Lqq] = variant_inductances(psi, id, iq);
            table[c][a][0] = Ldd;
            table[c][a][1] = Lqq;
        }
    korres.close_field_file();
    std::printf(" \n ");
    for (int c = 0; c < 2; ++c) {
        for (int a = 0; a < 4; ++a)
            std::printf("angle=%e Ldd=%e  Lqq=%e torque=%e \n ", kVariantAngles[a], table[c][a][0],
                        table[c][a][1], table[c][a][2]);
        std::printf(" \n ");
    }
    lumped_solution_map(sys->formulation, 0, -2, -2);
}
