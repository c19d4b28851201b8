// ombrelix-pyvista-tool: the post-processing tool that the backend runs on
// a publication or derivation work folder, and on a mesh or result file for
// its previews. Exit codes: 0 done, 1 the command failed, 2 usage, 3 a
// requested solver table ("Table", "DataTable"), which this build cannot
// publish.
#include "Derive.h"
#include "FinalizeResult.h"
#include "Preview.h"
#include "SolveInventory.h"
#include "WorkFolder.h"

#include <exception>
#include <iostream>
#include <string>

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNotAvailable = 3;

constexpr const char* kUsage =
    "usage: ombrelix-pyvista-tool finalize-result|derive <work folder>\n"
    "       ombrelix-pyvista-tool preview [--surface-only | --vector-mode point|cell|smooth | "
    "--threshold <spec>] <source>";
constexpr const char* kResultNotAvailable = "solver tables are not available in this build";

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "derive" && argc == 3) {
        try {
            pyvista_tool::derive(argv[2]);
            return 0;
        } catch (const std::exception& e) {
            std::cerr << "derive: " << e.what() << "\n";
            return kExitFailed;
        }
    }
    if (command == "preview") {
        try {
            pyvista_tool::preview(pyvista_tool::parsePreviewArgs({argv + 2, argv + argc}));
            return 0;
        } catch (const pyvista_tool::UsageError& e) {
            std::cerr << e.what() << "\n" << kUsage << "\n";
            return kExitUsage;
        } catch (const std::exception& e) {
            std::cerr << "preview: " << e.what() << "\n";
            return kExitFailed;
        }
    }
    if (command != "finalize-result" || argc != 3) {
        std::cerr << kUsage << "\n";
        return kExitUsage;
    }
    try {
        pyvista_tool::finalizeResult(argv[2]);
        return 0;
    } catch (const pyvista_tool::NotAvailable& e) {
        std::cerr << kResultNotAvailable << "\n" << e.what() << "\n";
        return kExitNotAvailable;
    } catch (const std::exception& e) {
        std::cerr << "finalize-result: " << e.what() << "\n";
        return kExitFailed;
    }
}
