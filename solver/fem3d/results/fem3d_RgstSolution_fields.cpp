// Element field text files: per element the values at its four input-mesh
// points, from the nodal solution or from per-point averages that a field
// pass left in the record's arrays.
#include "fem3d_RgstSolution.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "ISolverProgress.h"
#include "fem3d_Domain.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_PointList.h"
#include "yException3D.h"

#include <cstdio>

namespace {

[[noreturn]] void not_available(const char* what)
{
    throw yException3D(11, 0, "%s: not available in this build", what);
}

bool in_domain(const fem3d_Element& e, const fem3d_Domain* domain)
{
    return e.active && !e.excluded && (domain == nullptr || e.domain == domain);
}

// Divides the averaged values by their weights where a weight is set.
void normalise(double* values, const double* weights, int n)
{
    for (int i = 0; values && weights && i < n; ++i)
        if (weights[i] != 0.0)
            values[i] /= weights[i];
}

} // namespace

void fem3d_RgstSolution::register_one_form_field(short, double, int)
{
    not_available("the one-form element field file");
}

void fem3d_RgstSolution::register_one_form_field(short, double, int, int, double)
{
    not_available("the one-form element field file");
}

void fem3d_RgstSolution::register_two_form_field(short, double, int)
{
    not_available("the two-form element field file");
}

void fem3d_RgstSolution::register_two_form_field(short, double, int, int, double)
{
    not_available("the two-form element field file");
}

void fem3d_RgstSolution::register_scalar_field(fem3d_Domain* domain)
{
    if (file == nullptr || mesh == nullptr || element_points == nullptr)
        throw yException3D(10, 4, "element field file %s: not open or no element points", file_name.c_str());
    const int n = mesh->points->count;
    normalise(nodal_values, weights, n);
    const auto at = [&](int p) { return p >= 0 && p < n && nodal_values ? nodal_values[p] : 0.0; };
    for (const fem3d_Element* e = mesh->elements->head; e; e = e->next) {
        if (!in_domain(*e, domain) || e->id < 0 || e->id >= element_rows_)
            continue;
        const int* q = element_points[e->id];
        std::fprintf(file, "%d %e %e %e %e\n", e->id, at(q[0]), at(q[1]), at(q[2]), at(q[3]));
    }
}

void fem3d_RgstSolution::register_vector_field(fem3d_Domain* domain)
{
    if (file == nullptr || mesh == nullptr || element_points == nullptr)
        throw yException3D(10, 4, "element field file %s: not open or no element points", file_name.c_str());
    const int n = mesh->points->count;
    for (double* a : {vector_x, vector_y, vector_z})
        normalise(a, weights, n);
    const auto at = [&](const double* a, int p) { return p >= 0 && p < n && a ? a[p] : 0.0; };
    for (const fem3d_Element* e = mesh->elements->head; e; e = e->next) {
        if (!in_domain(*e, domain) || e->id < 0 || e->id >= element_rows_)
            continue;
        const int* q = element_points[e->id];
        std::fprintf(file, "%d", e->id);
        for (int k = 0; k < 4; ++k)
            std::fprintf(file, " %e %e %e", at(vector_x, q[k]), at(vector_y, q[k]), at(vector_z, q[k]));
        std::fputs("\n", file);
    }
}

void fem3d_RgstSolution::register_scalar_potential()
{
    if (file == nullptr || mesh == nullptr || mesh->points == nullptr || mesh->elements == nullptr)
        throw yException3D(10, 4, "element field file %s: not open or no mesh", file_name.c_str());
    if (sys && sys->progress)
        sys->progress->setMessage("Registering field ...");
    allocate_element();
    mesh->read_original_mesh(element_points);
    const int n = mesh->points->count;
    const double* nodal = mesh->points->solution;
    const auto at = [&](int p) { return p >= 0 && p < n && nodal ? nodal[p] : 0.0; };
    for (const fem3d_Element* e = mesh->elements->head; e; e = e->next) {
        if (!e->active || e->id < 0 || e->id >= element_rows_)
            continue;
        const int* q = element_points[e->id];
        std::fprintf(file, "%d %e %e %e %e\n", e->id, at(q[0]), at(q[1]), at(q[2]), at(q[3]));
    }
    close_field_file();
}
