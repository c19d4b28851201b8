// The coupled problem's record: releasing its analysis systems without what
// they share with the main system, and its work array.
#include "fem3d_Coupling.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_PointList.h"

#include <algorithm>

// Frees the coupling work array and the analysis systems while what they share with the main
// system survives. note_shared() records the shared pointers and must have run before destruction,
// because the destructor detaches only members that equal those records.
fem3d_Coupling::~fem3d_Coupling()
{
    if (mesh && mesh->points && mesh->points->coupling_value == work)
        mesh->points->coupling_value = nullptr;
    delete[] work;
    work = nullptr;
    for (Fem3d_Sys* s : sub_systems) {
        if (s == nullptr)
            continue;
        if (s->material_list == shared_materials_)
            s->material_list = nullptr;
        if (s->motions == shared_motions_)
            s->motions = nullptr;
        // Matched by pointer, not by id or name, and removed before the delete below so that s no
        // longer holds them.
        std::erase_if(s->parameters, [&](const fem_Param* p) {
            return std::find(shared_params_.begin(), shared_params_.end(), p) !=
                   shared_params_.end();
        });
        delete s;
    }
    sub_systems.clear();
}

void fem3d_Coupling::note_shared(fem_MaterialList* materials, fem3d_MotionList* motions,
                                 const std::vector<fem_Param*>& params)
{
    shared_materials_ = materials;
    shared_motions_ = motions;
    shared_params_ = params;
}

double* fem3d_Coupling::allocate_work(int n)
{
    if (mesh && mesh->points && mesh->points->coupling_value == work)
        mesh->points->coupling_value = nullptr;
    delete[] work;
    // A count of zero or less still gives one element, and the trailing () zeroes the array.
    work = new double[n > 0 ? n : 1]();
    return work;
}
