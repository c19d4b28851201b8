// The dense blocks of a panel pair through bem_Matrix::build_operator.
#include "bem_PanelInteraction.h"

#include "bem_Matrix.h"
#include "yException3D.h"

#include "../detail/error_codes.h"

namespace vd = voluna::detail;

namespace {

bem_Layout layout_of(int x) { return x != 0 ? bem_Layout{1, 0, 0} : bem_Layout{0, 0, 1}; }

}  // namespace

bem_PanelInteraction::~bem_PanelInteraction()
{
    delete P;
    delete Q;
    delete local;
    delete shared;
}

void bem_PanelInteraction::build_dense_blocks(int f1, int f2, int a)
{
    const bem_Layout t = test_side != 0 ? layout_of(f2) : layout_of(f1);
    delete P;
    delete Q;
    delete local;
    P = Q = local = nullptr;
    P = new bem_Matrix;
    P->build_operator(first_mesh, second_mesh, true, false, t, layout_of(f2), a);
    Q = new bem_Matrix;
    if (a == 1)
        Q->build_operator(first_mesh, second_mesh, false, false, t, layout_of(f1), a);
    else
        Q->build_operator(second_mesh, first_mesh, false, true, layout_of(f1), t, a);
    if (local_term != 0 && first_mesh == second_mesh) {
        local = new bem_Matrix;
        local->dense = 0;
        local->build_operator(first_mesh, second_mesh, true, true, t, layout_of(f1), a);
    }
}

void bem_PanelInteraction::build_fmm_blocks(int, int, int)
{
    throw yException3D(vd::kLaterBuildType, vd::kLaterBuildCode,
                       "the fast-multipole panel-pair blocks: not available in this build");
}
