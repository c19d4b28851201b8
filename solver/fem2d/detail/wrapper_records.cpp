/*
 * Guards and result steps placed around an evaluation. The two checks throw before a record is
 * touched, reshape then sizes the record, and once the triangles have added their contributions
 * divide_by_weights turns the sums into means. Nothing is kept between calls.
 */
#include "detail/wrapper_records.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "FieldQuantityValue.h"
#include "yException2D.h"

#include <cstddef>

namespace planix_detail {

namespace {
constexpr int kMissingArgumentType = 11;
constexpr int kMissingArgumentCode = 5;
} // namespace

void require_problem(const Fem2d_Sys* system, const Fem2d_Mesh* mesh, const char* member)
{
    if (!system || !mesh || !mesh->points || !mesh->edges || !mesh->triangles || !mesh->domains)
        throw yException2D(kMissingArgumentType, kMissingArgumentCode,
                           "%s: no problem system or mesh is loaded", member);
}

void require_arguments(const fem2d_Solution* solution, const KOR::FieldQuantityValue* record,
                       const char* member)
{
    if (!solution)
        throw yException2D(kMissingArgumentType, kMissingArgumentCode, "%s: no solution given",
                           member);
    if (!record)
        throw yException2D(kMissingArgumentType, kMissingArgumentCode, "%s: no result record given",
                           member);
}

void reshape(KOR::FieldQuantityValue& record, int m, int n)
{
    record.clear();
    record.Init(m, n);
}

void divide_by_weights(double* value, const std::vector<double>& weight)
{
    // A sum of 6 with weight 3 becomes 2; a zero weight is passed over, as 0 / 0 would store a
    // NaN. An empty weight vector leaves value untouched.
    for (std::size_t i = 0; i < weight.size(); ++i)
        if (weight[i] > 0.0)
            value[i] /= weight[i];
}

} // namespace planix_detail
