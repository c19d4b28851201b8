// DOF records: a new record holds room for 50 columns, the first its row.
#include "fem3d_Dof.h"

namespace {

constexpr int kInitialColumns = 50;

}  // namespace

fem3d_Dof::fem3d_Dof(int row_) : row(row_), col(new int[kInitialColumns])
{
    col[0] = row_;
}

fem3d_Dof::~fem3d_Dof()
{
    delete[] col;
}
