/*
 * Turns a solved work folder into its published result: the inventory lists the VTK files, which
 * are merged into one grid and described in a JSON report. Neither output is committed until both
 * are written, the grid first.
 */
#include "FinalizeResult.h"

#include "ResultGrid.h"
#include "SolveInventory.h"
#include "WorkFolder.h"

#include <iostream>

namespace pyvista_tool {

void finalizeResult(const std::string& workFolder)
{
    WorkFolder work(workFolder);
    const SolveInventory inventory = readSolveInventory(work);
    OutputFile vtu = work.createOutput("result.vtu");
    const FinalizedResult result = writeCanonicalResult(work, inventory.VtkFiles, vtu);
    OutputFile report = work.createOutput("result_finalize.json");
    report.write(encodeFinalizationReport(result));
    vtu.commit();
    report.commit();
    std::cout << "wrote output/result.vtu (" << result.Fields.size() << " arrays, dimension " << result.Dimension
              << ") and output/result_finalize.json\n";
}

}  // namespace pyvista_tool
