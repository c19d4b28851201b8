/*
 * Turns a legacy VTK tetrahedral grid into flat per-cell lists and measures how far two such sets
 * of lists differ. read_cells appends to the four vectors of Cells once per cell in grid order, so
 * one index means the same cell in each. cells_spread relies on that order, since it pairs the
 * cells of two files by index alone.
 */
#include "vtk_cells.h"

#include "runnex_runs.h"

#include <gtest/gtest.h>

#include <vtkCell.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkSmartPointer.h>
#include <vtkUnstructuredGrid.h>
#include <vtkUnstructuredGridReader.h>

#include <algorithm>
#include <cmath>

namespace runnex_test {

Cells read_cells(const std::filesystem::path& path, const char* name, bool point_scalars)
{
    Cells cells;
    auto reader = vtkSmartPointer<vtkUnstructuredGridReader>::New();
    reader->SetFileName(path.c_str());
    reader->Update();
    vtkUnstructuredGrid* grid = reader->GetOutput();
    vtkDataArray* values = grid == nullptr ? nullptr
                           : point_scalars ? grid->GetPointData()->GetScalars(name)
                                           : grid->GetCellData()->GetVectors(name);
    vtkDataArray* mask = grid ? grid->GetCellData()->GetScalars("mask") : nullptr;
    if (values == nullptr || mask == nullptr) {
        ADD_FAILURE() << "no " << name << " or mask in " << path;
        return cells;
    }
    for (vtkIdType c = 0; c < grid->GetNumberOfCells(); ++c) {
        vtkCell* cell = grid->GetCell(c);
        double x[4][3];
        Vector mean{0.0, 0.0, 0.0}, centre{0.0, 0.0, 0.0};
        // The grid must hold tetrahedra: four corners are read and each weighs a quarter.
        for (int k = 0; k < 4; ++k) {
            cell->GetPoints()->GetPoint(k, x[k]);
            for (int d = 0; d < 3; ++d)
                centre[d] += x[k][d] / 4.0;
            // Corner values 1, 2, 3 and 6 give 3 in the first component; the other two stay 0.
            if (point_scalars)
                mean[0] += values->GetTuple1(cell->GetPointId(k)) / 4.0;
        }
        if (!point_scalars)
            values->GetTuple(c, mean.data());
        cells.value.push_back(mean);
        cells.centre.push_back(centre);
        cells.domain.push_back(static_cast<int>(mask->GetTuple1(c)));
        cells.volume.push_back(tetrahedron_volume(x));
    }
    return cells;
}

double cells_spread(const Cells& a, const Cells& b, double s)
{
    double largest = 0.0, spread = 0.0;
    for (std::size_t c = 0; c < b.value.size() && c < a.value.size(); ++c)
        for (int d = 0; d < 3; ++d) {
            largest = std::max(largest, std::fabs(b.value[c][d]));
            spread = std::max(spread, std::fabs(a.value[c][d] - s * b.value[c][d]));
        }
    // The divisor leaves s out: a = 2.1, b = 1 and s = 2 give 0.1, not 0.05.
    return spread / largest;
}

} // namespace runnex_test
