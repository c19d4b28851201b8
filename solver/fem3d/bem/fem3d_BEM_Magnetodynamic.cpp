// The boundary-element magnetodynamic solve: a later build's. The entry
// first refuses what no build could solve (another problem type, no
// source, no open boundary, a formulation other than a-v and t-phi), each
// with its message where the solve went on or ended out of range; then
// every member of the solve answers "not available in this build". The
// solution-file readers are in _files.cpp.
#include "fem3d_BEM_Magnetodynamic.h"

#include "Fem3d_Sys.h"
#include "fem3d_BndcdList.h"
#include "fem3d_SourceList.h"
#include "yException3D.h"

#include "assembly/detail/unavailable.h"
#include "detail/error_codes.h"

#include <cstdio>

namespace {

constexpr char kSolve[] = "the boundary-element magnetodynamic solve (\"bemmd\")";

constexpr char kIncompatible[] = "Fem bem magnetodynamic solver: problem definition incompatible";
constexpr char kNoOpenBoundary[] = "Error: The open boundary is not set for this solver!\n";
constexpr int kIncompatibleType = 1;
constexpr int kIncompatibleCode = 1;

[[noreturn]] void refuse()
{
    voluna::detail::not_available(kSolve);
}

// What no build of the solve takes, refused before anything is set up.
void check_problem(const Fem3d_Sys* sys)
{
    namespace vd = voluna::detail;
    if (sys == nullptr || (sys->problem_type != 13 && sys->problem_type != 3)) {
        std::printf("Error:%s\n", kIncompatible);
        throw yException3D(kIncompatibleType, kIncompatibleCode, "%s.", kIncompatible);
    }
    if (sys->source_list == nullptr || sys->source_list->sources.empty())
        throw yException3D(vd::kInputErrorType, vd::kMissingInputCode,
                           "the boundary-element magnetodynamic solve needs a source: the problem has none");
    if (sys->bndcd_list == nullptr || sys->bndcd_list->bem.head == nullptr) {
        std::printf("%s", kNoOpenBoundary);
        throw yException3D(vd::kInputErrorType, vd::kMissingInputCode,
                           "the boundary-element magnetodynamic solve needs an open boundary: the problem "
                           "sets none");
    }
    if (sys->formulation != 0 && sys->formulation != 1)
        throw yException3D(vd::kInputErrorType, vd::kBadInputCode,
                           "the boundary-element magnetodynamic solve takes the a-v (0) or t-phi (1) "
                           "formulation, not %d",
                           sys->formulation);
}

} // namespace

int fem3d_BEM_Magnetodynamic::fem3d_bem_magnetodynamic(Fem3d_Sys* s, Fem3d_Mesh* m)
{
    sys = s;
    mesh = m;
    check_problem(sys);
    refuse();
}

void fem3d_BEM_Magnetodynamic::e_oriented_solver() { refuse(); }
void fem3d_BEM_Magnetodynamic::h_oriented_solver() { refuse(); }
void fem3d_BEM_Magnetodynamic::e_oriented_variable_management(fem3d_DofList&) { refuse(); }
void fem3d_BEM_Magnetodynamic::h_oriented_variable_management(fem3d_DofList&) { refuse(); }
void fem3d_BEM_Magnetodynamic::e_oriented_imposed_source_update() { refuse(); }
void fem3d_BEM_Magnetodynamic::h_oriented_imposed_source_update() { refuse(); }
void fem3d_BEM_Magnetodynamic::e_oriented_equation_setup(Fem_Matrix*, fem3d_DofList&) { refuse(); }
void fem3d_BEM_Magnetodynamic::h_oriented_equation_setup(Fem_Matrix*, fem3d_DofList&) { refuse(); }

void fem3d_BEM_Magnetodynamic::e_oriented_global_matrix_assembly(Fem_Matrix*, bem_Matrix*, Fem_Matrix*,
                                                                 fem3d_DofList&, fem3d_DofList*)
{
    refuse();
}

void fem3d_BEM_Magnetodynamic::h_oriented_global_matrix_assembly(Fem_Matrix*, bem_Matrix*, Fem_Matrix*,
                                                                 fem3d_DofList&, fem3d_DofList*)
{
    refuse();
}

void fem3d_BEM_Magnetodynamic::e_oriented_solution_map() { refuse(); }
void fem3d_BEM_Magnetodynamic::h_oriented_solution_map() { refuse(); }
void fem3d_BEM_Magnetodynamic::e_oriented_energy_integration(double) { refuse(); }
void fem3d_BEM_Magnetodynamic::h_oriented_energy_integration(double) { refuse(); }
