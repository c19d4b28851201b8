// The response-spectrum analysis: the spectrum read first, K, M and the
// mass of the unit z motion on the displacement numbering, the lowest
// modes of the shared modal basis, their participation factors and the
// square-root-of-sum-of-squares combination into every record.
//
// Units: the unknowns are mesh units, so phi gamma S / lambda with S in
// metres and e a translation of one mesh unit per metre of S gives metres
// with no length factor.
#include "fem3d_SpectrumAnalysis.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_DofList.h"
#include "fem3d_ElementList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "yException3D.h"

#include "detail/error_codes.h"
#include "formulations/mechanics/mechanical_frame.h"
#include "formulations/mechanics/modal_basis.h"
#include "formulations/solve/linear_solve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <numbers>
#include <string>
#include <vector>

namespace {

namespace vd = voluna::detail;

constexpr int kRequested = 21; // eigenvalues asked for (nev)
constexpr int kSubspace = 42;  // Krylov subspace (ncv)
// This also caps the modes that are combined, since mode m is paired with S[m].
constexpr int kSpectrumValues = 20;
constexpr const char* kSpectrumSuffix = "_spectrum.txt";

// S_0 .. S_19 of the spectrum file, read as single-precision numbers.
std::vector<double> read_spectrum(const std::string& path)
{
    std::ifstream in(path);
    if (!in) {
        std::printf("Error: cannot open the spectrum file %s\n", path.c_str());
        throw yException3D(vd::kRunFileType, vd::kRunFileCode, "cannot open the spectrum file %s",
                           path.c_str());
    }
    std::vector<double> s;
    float v = 0.0f;
    // The size is tested before the read, so numbers after the twentieth are ignored. Reading also
    // stops at the first token that is not a number, which then counts as a short file: 19 numbers
    // followed by text are refused.
    while (static_cast<int>(s.size()) < kSpectrumValues && in >> v)
        s.push_back(v);
    if (static_cast<int>(s.size()) < kSpectrumValues) {
        std::printf("Error: the spectrum file %s holds %zu numbers; it needs %d\n", path.c_str(),
                    s.size(), kSpectrumValues);
        throw yException3D(vd::kInputErrorType, vd::kBadInputCode,
                           "the spectrum file %s holds %zu numbers; it needs %d", path.c_str(),
                           s.size(), kSpectrumValues);
    }
    return s;
}

} // namespace

int fem3d_SpectrumAnalysis::fem3d_spectrum_analysis(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    fem3d_sys = sys;
    fem3d_mesh = mesh;
    mesh->elements->element_domain_identification(sys, mesh);
    vd::run_modal_analysis({sys, mesh, sol, in_sweep_}, [this] { scalar_potential_solver(); });
    return 0;
}

int fem3d_SpectrumAnalysis::parametric_analysis(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    fem3d_sys = sys;
    fem3d_mesh = mesh;
    return vd::sweep_modal_analysis({sys, mesh, sol, in_sweep_},
                                    [&] { fem3d_spectrum_analysis(sys, mesh); });
}

void fem3d_SpectrumAnalysis::scalar_potential_solver()
{
    fem3d_DofList dofs(fem3d_sys, fem3d_mesh);
    scalar_potential_variable_management(dofs);
    scalar_potential_solve_equation(dofs, 0);
}

void fem3d_SpectrumAnalysis::scalar_potential_variable_management(fem3d_DofList& dofs)
{
    // The false leaves the edges' numbering as it is; only the points carry unknowns here.
    vd::number_displacements(fem3d_sys, fem3d_mesh, dofs, false);
}

void fem3d_SpectrumAnalysis::scalar_potential_equation_setup(Fem_Matrix* matrix,
                                                             fem3d_DofList& dofs)
{
    vd::set_up_dynamic_stiffness(fem3d_sys, fem3d_mesh, matrix, dofs, fem3d_sys->frequency);
}

void fem3d_SpectrumAnalysis::scalar_potential_solve_equation(fem3d_DofList& dofs, int)
{
    // For a case named beam the file is beam_spectrum.txt. A missing or short file throws here,
    // before the assembly and the eigenvalue solve are paid for.
    const std::vector<double> S =
        read_spectrum(std::string(fem3d_sys->case_name()) + kSpectrumSuffix);
    const int n = dofs.num_dofs;
    num_dofs = n;
    fem3d_PointList& points = *fem3d_mesh->points;
    // r = M e: e moves every point's z unknown by one.
    std::vector<double> e(static_cast<std::size_t>(n), 0.0), r(static_cast<std::size_t>(n));
    // Index 2 is the z unknown. Points with fewer than three unknowns, or whose z has no equation
    // (a negative number), leave e untouched and so add nothing to the unit motion.
    for (const fem3d_Point* p = points.head; p; p = p->next)
        if (p->n_dof > 2 && p->dof_no[2] >= 0)
            e[p->dof_no[2]] = 1.0;
    vd::ModalBasis basis;
    {
        // The matrix lives only in this block, so r, which needs its mass values, is formed inside
        // it; afterwards only r and the basis remain in memory.
        vd::OwnedMatrix matrix;
        scalar_potential_equation_setup(matrix.get(), dofs);
        matrix.get()->mat2_vec(n, e.data(), r.data());
        basis = vd::solve_modal_basis(*matrix.get(),
                                      {"spectrum analysis", kRequested, kSubspace, false, false});
    }
    std::printf("cholesky_timecost:%lf\n", basis.factorisation_seconds);
    std::printf("compute_timecost:%lf\n", basis.iteration_seconds);
    // At most 20 modes are used even when all 21 requested ones converge, and fewer when fewer
    // converge.
    const int listed = std::min(kSpectrumValues, basis.converged);
    vd::list_frequencies(basis, listed, false);
    std::vector<double> gamma(kSpectrumValues, 0.0);
    for (int j = 0; j < listed; ++j) {
        const double* phi = basis.mode(j);
        // gamma_j = phi_j . (M e). There is no division by phi . M phi, so the sum is the
        // participation factor for modes scaled to unit modal mass.
        for (int i = 0; i < n; ++i)
            gamma[j] += phi[i] * r[i];
        // The factor 1000 pi applies to the printed figure alone; the combination uses gamma as
        // summed.
        std::printf(" gama_k %d, %e\n", j, gamma[j] * 1000.0 * std::numbers::pi);
    }
    // sys_int sets both the number of records and the number of modes wanted. With sys_int = 15
    // and 12 converged modes, 12 are combined, the warning is printed and 15 records are still
    // written.
    const int records = fem3d_sys->sys_int > 0 ? fem3d_sys->sys_int : kSpectrumValues;
    const int combined = std::min(records, listed);
    if (combined < records)
        std::printf("Warning: %d modes asked for, %d converged of the %d the spectrum covers; %d "
                    "are combined\n",
                    records, basis.converged, kSpectrumValues, combined);
    // The combination is the same for every record.
    std::vector<double> response(static_cast<std::size_t>(n), 0.0);
    // Contributions are squared before they are added, so their signs are lost and the result is
    // never negative: two modes giving 3 and -4 at an unknown combine to 5.
    for (int m = 0; m < combined; ++m) {
        const double* phi = basis.mode(m);
        const double factor = gamma[m] * S[m] / basis.lambda[m];
        for (int l = 0; l < n; ++l)
            response[l] += (phi[l] * factor) * (phi[l] * factor);
    }
    for (double& v : response)
        v = std::sqrt(v);
    // mode_array only borrows the local response and is cleared again below, before the vector is
    // destroyed.
    mode_array = response.data();
    for (int s = 0; s < records; ++s) {
        for (double v : S)
            std::printf("%f\n", v);
        vd::store_displacements(fem3d_mesh, mode_array, 1.0);
        vd::write_mechanical_vtk(fem3d_sys, fem3d_mesh, s);
        // The next record is chained only after the current one has been stored and written, and
        // not after the last, so no empty record trails the list.
        if (s + 1 < records)
            sol = vd::chain_modal_record(sol, fem3d_mesh, s + 1);
    }
    mode_array = nullptr;
    // This closes the records, so it has to follow the loop that fills them.
    scalar_potential_solution_map();
}

void fem3d_SpectrumAnalysis::scalar_potential_solution_map()
{
    vd::close_modal_records(fem3d_sys, sol);
}
