/*
 * Fills materials and solution records from outside data. One function walks the mesh's domain
 * list and gives each nonlinear material the same B-H table and spline; the other opens a file,
 * hands it to the record's edge or nodal reader and reports what cannot be opened.
 */
#include "magnetic/detail/stored_inputs.h"

#include "Fem2d_Mesh.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Solution.h"
#include "fem_Material.h"
#include "yException2D.h"

#include <cstdio>

namespace planix::magnetic {

namespace {

constexpr int kLoadErrorType = 10;
constexpr int kLoadErrorCode = 4;
constexpr int kReluctivityOverB = 1;

} // namespace

fem_Material* apply_bh_curve(Fem2d_Mesh* mesh, const double* b, const double* h, int n)
{
    fem_Material* first = nullptr;
    for (fem2d_Domain* d = mesh->domains->head; d; d = d->next) {
        if (!d->is_nonlinear() || !d->material)
            continue;
        // Room for n points comes first, then the values, then the spline, which is built from the
        // finished table. A material shared by several domains is simply filled again with the
        // same points.
        d->material->BH_table_allocate(n);
        for (int i = 0; i < n; ++i) {
            d->material->H_set_value(i, h[i]);
            d->material->B_set_value(i, b[i]);
        }
        d->material->build_spline_BH_interpolation_function(kReluctivityOverB);
        if (!first)
            first = d->material;
    }
    return first;
}

void load_record_solution(const char* owner, const char* which, const char* path,
                          fem2d_Solution* record, Fem2d_Mesh* mesh, bool edge_values)
{
    if (!record)
        throw yException2D(kLoadErrorType, kLoadErrorCode, "%s: no solution record to load into",
                           owner);
    // A null or empty path takes the same refusal as a failed open.
    std::FILE* f = path && *path ? std::fopen(path, "r") : nullptr;
    if (!f)
        throw yException2D(kLoadErrorType, kLoadErrorCode,
                           "%s: cannot open the %s solution file \"%s\"", owner, which,
                           path ? path : "");
    struct Close {
        std::FILE* f;
        ~Close() { std::fclose(f); }
    } close{f};
    if (edge_values)
        record->read_edge_solution(f, mesh);
    else
        record->read_nodal_solution(f, mesh);
}

} // namespace planix::magnetic
