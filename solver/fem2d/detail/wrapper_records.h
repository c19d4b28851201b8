// Shared steps of the run wrapper's evaluation members: the checks that a
// problem is loaded, reshaping a result record, and the point means of
// per-triangle contributions.
#pragma once

#include <vector>

class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_Solution;
namespace KOR {
class FieldQuantityValue;
}

namespace planix_detail {

// Throws yException2D (11, 5) naming member when the system, the mesh or
// its point, edge, triangle or domain list is missing, or when a solution
// or record argument that the member needs is null.
void require_problem(const Fem2d_Sys* system, const Fem2d_Mesh* mesh, const char* member);
void require_arguments(const fem2d_Solution* solution, const KOR::FieldQuantityValue* record,
                       const char* member);

// The record as an m x n block of zeros; an earlier block is freed first.
void reshape(KOR::FieldQuantityValue& record, int m, int n);

// Point means: value[i] /= weight[i] where weight[i] > 0 (others keep
// their value, 0 for a point no triangle touched).
void divide_by_weights(double* value, const std::vector<double>& weight);

} // namespace planix_detail
