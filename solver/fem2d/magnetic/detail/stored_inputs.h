// Inputs the magnetic formulations read from files: a B-H table put into
// every nonlinear material, and a saved solution read into a record.
#pragma once

class Fem2d_Mesh;
class fem2d_Solution;
class fem_Material;

namespace planix::magnetic {

// The n points (h[i], b[i]) as the B-H table of every nonlinear domain's
// material, each with its spline of kind 1 (reluctivity over B) built.
// Returns the first such material (null when there is none).
fem_Material* apply_bh_curve(Fem2d_Mesh* mesh, const double* b, const double* h, int n);

// Reads the file at path into record: its edge values (edge_values) or
// its nodal values. A missing record or a file that cannot be opened
// throws yException2D (10, 4) naming owner and which file; the file is
// closed on every way out.
void load_record_solution(const char* owner, const char* which, const char* path,
                          fem2d_Solution* record, Fem2d_Mesh* mesh, bool edge_values);

} // namespace planix::magnetic
