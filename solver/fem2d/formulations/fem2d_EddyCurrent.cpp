// Time-harmonic eddy currents: the entry, the parameter sweep, the
// reduced-order solve of one sample (the Galerkin projection onto a
// model's basis) and the stored-solution loaders. The full solves are in
// fem2d_EddyCurrent_solve.cpp.
#include "fem2d_EddyCurrent.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "ILogger.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_CircuitExtraction.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_MOR.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_TriangleList.h"
#include "fem_MSolver.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "fem_SourceList.h"
#include "yException2D.h"

#include "detail/formulation_support.h"
#include "detail/owned_matrix.h"
#include "formulations/detail/formulation_steps.h"
#include "formulations/detail/unused_sources.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

constexpr const char* kIncompatible = "Eddy Current solver: problem definition incompatible";
constexpr int kIncompatibleType = 11;
constexpr int kIncompatibleCode = 3;
constexpr int kNoEdgeSolverType = 2;
constexpr int kNoEdgeSolverCode = 1053001;

// The system flags the entry may change, put back on every way out.
class SystemFlags {
public:
    explicit SystemFlags(Fem2d_Sys* sys)
        : sys_(sys), problem_type_(sys->problem_type), formulation_(sys->formulation),
          storage_(sys->sys_option), direct_(sys->use_direct_solver), kind_(sys->solver_method)
    {
    }
    ~SystemFlags()
    {
        sys_->problem_type = problem_type_;
        sys_->formulation = formulation_;
        sys_->sys_option = storage_;
        sys_->use_direct_solver = direct_;
        sys_->solver_method = kind_;
    }
    SystemFlags(const SystemFlags&) = delete;
    SystemFlags& operator=(const SystemFlags&) = delete;

private:
    Fem2d_Sys* sys_;
    int problem_type_;
    int formulation_;
    decltype(Fem2d_Sys::sys_option) storage_;
    bool direct_;
    int kind_;
};

using cplx = std::complex<double>;

constexpr double kTwoPi = 6.283185307179586;
constexpr int kModelType = 11;
constexpr int kModelCode = 22; // a matrix or model whose sizes do not fit the unknowns

// A model the reduced solve can use: a complex basis and a coordinate row
// for the sample.
void check_model(const fem2d_MOR* model, int sample)
{
    if (!model)
        throw yException2D(kModelType, kModelCode, "Eddy Current solver: no reduced model given");
    if (!model->complex_basis || model->num_basis < 1)
        throw yException2D(kModelType, kModelCode,
                           "Eddy Current solver: the reduced model has no complex basis");
    if (!model->complex_coords || sample < 0 || sample >= model->num_samples)
        throw yException2D(
            kModelType, kModelCode,
            "Eddy Current solver: sample %d has no coordinate row in the reduced model (%d rows)",
            sample, model->complex_coords ? model->num_samples : 0);
}

void require_basis_length(const fem2d_MOR& model, int n)
{
    if (model.num_dofs != n)
        throw yException2D(kModelType, kModelCode,
                           "Eddy Current solver: the reduced basis of %d unknowns does not fit the "
                           "%d unknowns of the "
                           "problem",
                           model.num_dofs, n);
}

// The conductivity terms are assembled without omega; the right-hand sides
// are not scaled. Coordinate storage keeps its diagonal among the entries.
void scale_time_term(Fem_Matrix& a, double omega)
{
    if (!a.coo)
        for (int i = 0; i < a.dim; ++i)
            a.diagonal2[i] *= omega;
    for (int k = 0; k < a.size; ++k)
        a.terms2[k] *= omega;
}

// y = (A1 + i A2) x in the matrix's storage.
void complex_product(Fem_Matrix& a, const cplx* x, cplx* y)
{
    if (a.coo)
        a.mat_vec_COO_complex(x, y);
    else
        a.mat_vec(a.dim, x, y);
}

// sum over k of conj(u_k) v_k.
cplx inner(const cplx* u, const cplx* v, int n)
{
    cplx sum(0.0, 0.0);
    for (int k = 0; k < n; ++k)
        sum += std::conj(u[k]) * v[k];
    return sum;
}

// The Galerkin projection V^H A V c = V^H b onto the model's basis, solved
// in single-precision complex MUMPS into the sample's coordinate row: a
// dense r x r system in coordinate storage, entry i r + j at (i, j).
// Returns the solver's status (0 or 1).
int solve_projected(Fem_Matrix& a, fem2d_MOR& model, int sample)
{
    const int n = a.dim, r = model.num_basis;
    cplx* const* v = model.complex_basis;
    planix_detail::OwnedMatrix held;
    Fem_Matrix& reduced = *held.get();
    reduced.initiation_COO(r, r * r);
    reduced.initiation2_COO(r, r * r);
    std::vector<cplx> w(static_cast<std::size_t>(n));
    for (int j = 0; j < r; ++j) {
        complex_product(a, v[j], w.data());
        for (int i = 0; i < r; ++i) {
            const cplx entry = inner(v[i], w.data(), n);
            const int p = i * r + j;
            reduced.row_index[p] = i;
            reduced.col_index[p] = j;
            reduced.terms[p] = entry.real();
            reduced.terms2[p] = entry.imag();
        }
    }
    for (int k = 0; k < n; ++k)
        w[static_cast<std::size_t>(k)] = cplx(a.rhs[k], a.rhs2[k]);
    for (int i = 0; i < r; ++i) {
        const cplx b = inner(v[i], w.data(), n);
        reduced.rhs[i] = b.real();
        reduced.rhs2[i] = b.imag();
    }
    fem_MSolver solver;
    return solver.Mumpsolver_Complex(&reduced, model.complex_coords[sample], 0, nullptr);
}

} // namespace

int fem2d_EddyCurrent::fem2d_eddy_current(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_)
{
    SystemFlags restore(sys_);
    return run(sys_, mesh_);
}

int fem2d_EddyCurrent::run(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_)
{
    sys = sys_;
    mesh = mesh_;
    output_file = sys->result_stream;
    if (sys->problem_type != 3) {
        std::printf("Eddy Current solver: problem definition incompatible\n");
        if (sys->logger)
            sys->logger->log(kIncompatible);
        throw yException2D(kIncompatibleType, kIncompatibleCode, "%s", kIncompatible);
    }
    planix_detail::refuse_circuits_section(*sys, "Eddy Current solver", "qms");
    sys->complex_valued = true;
    frequency = sys->frequency;
    planix_detail::report_penetration_depths(mesh, frequency);
    mesh->triangles->triangle_domain_identification(mesh->domains, sys->problem_type);
    std::printf("\n Inititation for EddyCurrent, fem2d_sys->problem_type=%d\n", sys->problem_type);
    std::printf(" fem2d_sys->forumlation=%d\n", sys->formulation);
    if (sys->has_ports) {
        fem2d_CircuitExtraction extraction;
        extraction.fem2d_sys = sys;
        extraction.fem2d_mesh = mesh;
        extraction.resistance_inductance_extraction_with_external_port();
        return 0;
    }
    if (!sys->parameter_bound) {
        set_solution();
        solution->solution_vector_allocation(mesh, sys->problem_type, sys->circuit_list);
        solution->next = nullptr;
        sys->solution_list->last = solution;
    }
    const int formulation = sys->formulation;
    if (formulation == 0 || formulation == 2) {
        if (sys->inplane_e) {
            std::printf("Error: the vector potential solver with edge element is not implemented!");
            throw yException2D(kNoEdgeSolverType, kNoEdgeSolverCode,
                               "The vector potential solver with edge element is not implemented!");
        }
        sys->use_direct_solver = true;
        sys->solver_method = 0;
        // Once per run: the samples of a sweep share their sources.
        if (!solution || solution->sample <= 0)
            planix::formulations::warn_unused_domain_sources(*mesh, "eddy-current");
        e_oriented_solver();
    }
    if (formulation == 1 || formulation == 2) {
        if (!sys->inplane_e) {
            std::printf("Error: the h formulation solver with edge element is not implemented!");
            return 1;
        }
        // Nothing here carries an out-of-plane current: the field would
        // come out without it.
        planix::formulations::refuse_domain_currents_h_oriented(*mesh);
        // The conductor current density of a steady solve drives the
        // h-oriented form; problem type and formulation stay 1 through the
        // h-oriented solve (the entry's caller gets them back).
        dc_presolve = planix::formulations::has_current_sources(sys);
        if (dc_presolve)
            planix::formulations::steady_source_solve(sys, mesh, solution);
        h_oriented_solver();
    }
    return 0;
}

int fem2d_EddyCurrent::parametric_analysis(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_)
{
    sys = sys_;
    mesh = mesh_;
    SystemFlags restore(sys);
    fem2d_SolutionList& list = *sys->solution_list;
    list.allocate_labels(sys->parameters);
    fem2d_Solution* s = planix_detail::head_solution(sys);
    // The e-oriented map writes circuit currents: every record needs the arrays.
    s->solution_vector_allocation(mesh, sys->problem_type, sys->circuit_list);
    set_solution(s);
    const bool was_bound = sys->parameter_bound;
    sys->parameter_bound = true;
    struct Unbind {
        Fem2d_Sys* sys;
        bool value;
        ~Unbind() { sys->parameter_bound = value; }
    } unbind{sys, was_bound};
    for (int i = 0; i < list.num_solutions; ++i) {
        s->sample = i;
        std::printf("---------------------------------\n");
        std::printf("Solving with parameters: \n");
        list.update_params(i, sys->parameters);
        if (sys->source_list)
            for (fem_Source* src : sys->source_list->sources)
                if (src && src->type() == 1 && src->is_expr())
                    src->update_time_space(sys->current_time, nullptr);
        // A sample whose formulation is not solved ends the sweep with its status.
        if (const int status = run(sys, mesh); status != 0) {
            s->next = nullptr;
            list.last = s;
            return status;
        }
        if (i + 1 < list.num_solutions) {
            auto* next = new fem2d_Solution();
            s->next = next;
            next->solution_vector_allocation(mesh, sys->problem_type, sys->circuit_list);
            s = next;
            set_solution(s);
        } else {
            s->next = nullptr;
            list.last = s;
        }
    }
    return 0;
}

int fem2d_EddyCurrent::fem2d_eddy_current_mor(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_, fem2d_MOR* model,
                                              int sample)
{
    sys = sys_;
    mesh = mesh_;
    if (sys->problem_type != 3) {
        std::printf("Eddy Current solver: problem definition incompatible\n");
        if (sys->logger)
            sys->logger->log(kIncompatible);
        throw yException2D(kIncompatibleType, kIncompatibleCode, "%s", kIncompatible);
    }
    planix_detail::refuse_circuits_section(*sys, "Eddy Current solver", "qms");
    check_model(model, sample);
    SystemFlags restore(sys);
    output_file = sys->result_stream;
    sys->complex_valued = true;
    frequency = sys->frequency;
    std::printf(" Frequency: %e\n", frequency);
    int status = 0;
    const int formulation = sys->formulation;
    if (formulation == 0 || formulation == 2) {
        if (sys->inplane_e) {
            std::printf("Error: the vector potential solver with edge element is not implemented!");
            throw yException2D(kNoEdgeSolverType, kNoEdgeSolverCode,
                               "The vector potential solver with edge element is not implemented!");
        }
        if (sys->lorentz_motion)
            sys->sys_option = 0;
        fem2d_DofList list(sys, mesh);
        e_oriented_variable_management(list);
        planix_detail::OwnedMatrix full;
        e_oriented_equation_setup(full.get(), list);
        require_basis_length(*model, list.num_dofs());
        scale_time_term(*full.get(), kTwoPi * frequency);
        status = solve_projected(*full.get(), *model, sample);
    }
    if (formulation == 1 || formulation == 2) {
        if (!sys->inplane_e) {
            std::printf("Error: the h formulation solver with edge element is not implemented!\n");
            return 1;
        }
        std::printf("Error: the h formulation solver with nodal element is to be tested!");
    }
    return status;
}

void fem2d_EddyCurrent::set_solution()
{
    solution = planix_detail::head_solution(sys);
}

void fem2d_EddyCurrent::load_primal_solution()
{
    planix_detail::load_complex_primal(sys, mesh, solution, result_file, "Eddy Current solver");
}

void fem2d_EddyCurrent::load_dual_solution()
{
    planix_detail::load_complex_dual(sys, mesh, solution, result_file, "Eddy Current solver");
}
