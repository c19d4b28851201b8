// ombrelix-pyvista-tool: the post-processing tool that the backend runs on
// a publication or derivation work folder. Exit codes: 0 done, 1 the
// command failed, 2 usage or a command not available in this build, 3 a
// requested solver table ("Table", "DataTable"), which this build cannot
// publish.
#include "Derive.h"
#include "FinalizeResult.h"
#include "SolveInventory.h"
#include "WorkFolder.h"

#include <exception>
#include <iostream>
#include <string>

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNotAvailable = 3;

constexpr const char* kUsage = "usage: ombrelix-pyvista-tool finalize-result|derive <work folder>";
constexpr const char* kCommandNotAvailable = "not available in this build";
constexpr const char* kResultNotAvailable = "solver tables are not available in this build";

}  // namespace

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
        std::cerr << kCommandNotAvailable << "\n";
        return kExitUsage;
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
