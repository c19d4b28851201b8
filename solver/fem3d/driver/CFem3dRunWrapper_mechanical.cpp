// The wrapper's mechanical field queries: displacement, strain and stress
// tensors and von Mises stress at the points of an elastic or
// piezoelectric solution (the tensors averaged over the tetrahedra around
// each point, in SI: metres, 1, Pa). Point records are indexed by point
// id, columns in the record's column-major layout.
#include "CFem3dRunWrapper.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "FieldQuantityValue.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"

#include "driver/detail/wrapper_fields.h"
#include "mesh/detail/id_rows.h"
#include "results/detail/point_tensors.h"

#include <cstdio>

namespace {

namespace vd = voluna::detail;

constexpr short kElasticity = 8;
constexpr int kRangeCode = 1051000;

// Type 0: the displacements (columns 0 to 2 of `columns`); 1 and 2: the
// strain and stress tensors row by row; 3: the von Mises stress.
int mechanical_field(Fem3d_Mesh& mesh, const fem3d_Solution& solution,
                     KOR::FieldQuantityValue& record, int type, bool piezo)
{
    if (type < 0 || type > 3) {
        std::printf("Error:the range of type is 0-3.\n");
        return kRangeCode;
    }
    const int n = vd::point_id_span(mesh);
    const int stride = fem3d_Point::get_max_num_dof();
    const double* u = solution.nodal;
    if (type == 0) {
        vd::shape_record(record, n, piezo ? 4 : 3);
        for (const fem3d_Point* p = mesh.points->head; p; p = p->next)
            for (int c = 0; c < 3; ++c)
                record.values[static_cast<long>(c) * n + p->id] = u ? u[stride * p->id + c] : 0.0;
        return 0;
    }
    const vd::PointTensors t = vd::point_tensors(mesh, u, kElasticity, false, piezo);
    vd::shape_record(record, n, type == 3 ? 1 : 9);
    for (const fem3d_Point* p = mesh.points->head; p; p = p->next) {
        const std::size_t at = 6 * static_cast<std::size_t>(p->id);
        if (type == 3) {
            record.values[p->id] = vd::von_mises(&t.stress[at]);
            continue;
        }
        double rows[9];
        vd::tensor_rows(type == 1 ? &t.strain[at] : &t.stress[at], rows);
        for (int c = 0; c < 9; ++c)
            record.values[static_cast<long>(c) * n + p->id] = rows[c];
    }
    return 0;
}

} // namespace

int CFem3dRunWrapper::evaluate_field_elastic(fem3d_Solution* solution,
                                             KOR::FieldQuantityValue* record, int type)
{
    if (mesh)
        mesh->require_facets();
    return mechanical_field(*mesh, *solution, *record, type, false);
}

int CFem3dRunWrapper::evaluate_field_piezo(fem3d_Solution* solution,
                                           KOR::FieldQuantityValue* record, int type)
{
    if (mesh)
        mesh->require_facets();
    return mechanical_field(*mesh, *solution, *record, type, true);
}
