// Construction of the energy evaluator and its element-matrix buffer. The
// six-argument constructor's integration kinds come with the energy
// integrations; until then they are refused with an exception.
#include "fem2d_Energy.h"

#include "yException2D.h"

#include "detail/element_matrix_buffer.h"

#include <cstdio>

namespace {

constexpr const char* kFlagErrorText = " Error:energy computation: flag error\n";
constexpr int kUnavailableType = 0;
constexpr int kUnavailableCode = 0;

[[noreturn]] void integration_unavailable(const char* which)
{
    throw yException2D(kUnavailableType, kUnavailableCode, "%s energy integration: not available in this build\n",
                       which);
}

}  // namespace

fem2d_Energy::fem2d_Energy(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_) : sys(sys_), mesh(mesh_)
{
    elm_mtx_allocation();
}

fem2d_Energy::fem2d_Energy(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_, double angle)
    : sys(sys_), mesh(mesh_), cmplx(true), phase_angle(angle)
{
    elm_mtx_allocation();
}

fem2d_Energy::fem2d_Energy(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_, int kind, double angle, bool cmplx_,
                           fem2d_Solution* /*solution*/)
    : sys(sys_), mesh(mesh_), cmplx(cmplx_), phase_angle(angle), element_type(kind)
{
    if (kind != 0 && kind != 1) {
        std::fputs(kFlagErrorText, stdout);
        return;
    }
    // The buffer would be allocated here for the integration; a throwing
    // constructor runs no destructor, so nothing is allocated yet.
    integration_unavailable(kind == 0 ? "nodal element" : "edge element");
}

fem2d_Energy& fem2d_Energy::operator=(const fem2d_Energy& other)
{
    if (this == &other)
        return *this;
    double** const buffer = planix_detail::copy_element_matrix(other.elm_mtx);
    elm_mtx_delete();
    sys = other.sys;
    mesh = other.mesh;
    elm_mtx = buffer;
    cmplx = other.cmplx;
    phase_angle = other.phase_angle;
    stored_value = other.stored_value;
    stored_index = other.stored_index;
    element_type = other.element_type;
    return *this;
}

fem2d_Energy::~fem2d_Energy()
{
    elm_mtx_delete();
}

void fem2d_Energy::elm_mtx_allocation()
{
    double** const buffer = planix_detail::allocate_element_matrix();
    elm_mtx_delete();
    elm_mtx = buffer;
}

void fem2d_Energy::elm_mtx_delete()
{
    planix_detail::free_element_matrix(elm_mtx);
}
