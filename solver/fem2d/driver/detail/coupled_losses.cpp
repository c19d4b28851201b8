// The ohmic loss of a coupled magnetic stage left on the points (see
// coupled_losses.h).
#include "driver/detail/coupled_losses.h"

#include "CFem2dRunWrapper.h"
#include "FieldQuantityValue.h"

namespace planix_detail {

namespace {

constexpr int kOhmicLossDensity = 9; // evaluate_field_edj type: W/m^3 per point

} // namespace

void store_ohmic_loss(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_Solution* solution)
{
    CFem2dRunWrapper evaluation(0, 0, true);
    evaluation.system = sys;
    evaluation.mesh = mesh;
    struct Unbind {
        CFem2dRunWrapper& w;
        ~Unbind()
        {
            w.system = nullptr;
            w.mesh = nullptr;
        }
    } unbind{evaluation};
    KOR::FieldQuantityValue loss;
    evaluation.evaluate_field_edj(solution, &loss, kOhmicLossDensity, true);
}

} // namespace planix_detail
