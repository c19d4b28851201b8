/*
 * Turns the outputs of a solve into the published result: an inventory of the solve's files leads
 * to the global values and series, then to the canonical grid, and last to a JSON report on all of
 * them. The records read first are completed with units and moved into the result before the
 * report is encoded. Every output is written before the first one is committed, so a failure while
 * reading or writing comes before any commit.
 */
#include "FinalizeResult.h"

#include "GlobalResults.h"
#include "ResultGrid.h"
#include "SolveInventory.h"
#include "WorkFolder.h"

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace pyvista_tool {

namespace {

// The displacement vector and its magnitude, as the solvers name them.
bool isDisplacement(const std::string& name)
{
    return name == "Displacement_Field" || name == "Mag_Displacement_Field";
}

} // namespace

void finalizeResult(const std::string& workFolder)
{
    WorkFolder work(workFolder);
    const SolveInventory inventory = readSolveInventory(work);
    const auto start = std::chrono::steady_clock::now();
    GlobalResults globals = readGlobalResults(work, inventory.Globals, inventory.Frames);
    std::vector<std::unique_ptr<OutputFile>> seriesFiles;
    int frameSeries = 0;
    for (SeriesRecord& s : globals.Series) {
        if (s.Kind == "field_frames") {
            // The counter advances only for frame series, giving frames_1, frames_2 and so on.
            writeFieldFrames(work, s, "frames_" + std::to_string(++frameSeries), seriesFiles);
            continue;
        }
        // Keeps the part after the last slash: "output/series/global_1.json" becomes
        // "global_1.json".
        seriesFiles.push_back(
            work.createSeriesOutput(s.ValuePath.substr(s.ValuePath.rfind('/') + 1)));
        seriesFiles.back()->write(encodeSeriesValues(s));
    }
    const double seriesMS =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const bool requested = !inventory.Globals.empty() || !inventory.Frames.empty();
    OutputFile vtu = work.createOutput("result.vtu");
    FinalizedResult result = writeCanonicalResult(work, inventory.VtkFiles, requested, vtu);
    // Needs the dimension that writeCanonicalResult has just found.
    result.CoordinateUnit = readCoordinateUnit(work, static_cast<int>(result.Dimension));
    for (FieldRecord& f : result.Fields)
        if (isDisplacement(f.Name))
            f.Unit = kDisplacementUnit;
    for (SeriesRecord& s : globals.Series)
        if (isDisplacement(s.FieldName))
            s.FieldUnit = kDisplacementUnit;
    // The units must be set before these moves, which empty globals.
    result.Globals = std::move(globals.Globals);
    result.Series = std::move(globals.Series);
    if (requested)
        result.TimingsMS["RESULT_SERIES"] = seriesMS;
    OutputFile report = work.createOutput("result_finalize.json");
    report.write(encodeFinalizationReport(result));
    // The report goes last, so it appears only once the other commits have returned.
    for (const auto& file : seriesFiles)
        file->commit();
    vtu.commit();
    report.commit();
    std::cout << "wrote output/result.vtu (" << result.Fields.size() << " arrays, dimension "
              << result.Dimension << "), " << result.Globals.size() << " globals, "
              << result.Series.size() << " series and output/result_finalize.json\n";
}

} // namespace pyvista_tool
