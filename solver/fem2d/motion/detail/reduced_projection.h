// The Galerkin projection of a real system onto a reduced-order model's
// real basis, solved into one coordinate row: Kr = Phi^T K Phi and
// fr = Phi^T b, a dense r x r system in coordinate storage (entry p r + q
// at row p, column q) handed to one MUMPS solve.
#pragma once

class Fem2d_Mesh;
class Fem_Matrix;
class fem2d_MOR;

namespace planix_motion {

enum class Storage { symmetric, full_rows, coordinate };

// Projects matrix (n = matrix.dim unknowns, its first right-hand side b)
// and solves into model.real_coords[row]. The basis must have matrix.dim
// entries per vector (yException2D (10, 2) otherwise, or for a row outside
// the model). An empty basis solves nothing. A failed solve throws
// yException2D (11, 0).
void solve_reduced_row(Fem_Matrix& matrix, Storage storage, fem2d_MOR& model, int row);

// The value arrays the mesh's point and edge lists point at, put back when
// the binding goes: a reduced run solves into a record of its own, which it
// frees, and leaves the mesh reading the solution it read before.
class MeshValuesKept {
public:
    explicit MeshValuesKept(Fem2d_Mesh* mesh);
    ~MeshValuesKept();
    MeshValuesKept(const MeshValuesKept&) = delete;
    MeshValuesKept& operator=(const MeshValuesKept&) = delete;

private:
    Fem2d_Mesh* mesh_;
    double* points_[4];
    double* edges_[6];
};

}  // namespace planix_motion
