// The system record: names and log for a base path, the integral tables of
// its formulation, paths it refuses, parameter look-up, formulation switch
// and views made by copying.
#include "Fem3d_Sys.h"
#include "fem3d_Basis.h"
#include "fem3d_Prism_Basis.h"
#include "fem_Param.h"
#include "temp_folder.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// Runs the initiation with stdout captured and returns what it printed. If initiation_sys throws,
// the last line is not reached and the capture stays open, so a caller that expects an exception
// has to end the capture itself before calling this again.
std::string initiate(Fem3d_Sys& sys, const std::string& path)
{
    testing::internal::CaptureStdout();
    sys.initiation_sys(path.c_str());
    return testing::internal::GetCapturedStdout();
}

TEST(Fem3dSys, InitiationDerivesNamesWritesTheLogAndFillsTheTables)
{
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "case").string();
    Fem3d_Sys sys(1);
    const std::string printed = initiate(sys, base);
    // The same line is expected twice on success; when the log cannot be created, only the first
    // one appears, ahead of the error.
    EXPECT_EQ(printed, "  file_prbmsh_name: " + base + "\n  file_prbmsh_name: " + base + "\n");
    EXPECT_EQ(std::string(sys.project_folder), folder.path().string() + "/");
    EXPECT_EQ(std::string(sys.case_name()), base);
    EXPECT_EQ(std::string(sys.primal_solution_name), base + "_primal_solution");
    EXPECT_EQ(std::string(sys.dual_solution_name), base + "_dual_solution");
    std::ifstream log(base + ".log");
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_EQ(text.str(), "case name: " + base + "\n\n");
    // The record holds no open log once initiation returns, so the text read back above is the
    // whole file.
    EXPECT_EQ(sys.log_file, nullptr);
    // Formulation 1: the primal tetrahedron blocks stay zero, the prism's
    // dual set is filled.
    EXPECT_EQ(sys.tetra_table->node_node[0][0], 0.0);
    EXPECT_NE(sys.tetra_table->face_face[0][0][2][2], 0.0);
    EXPECT_NE(sys.prism_table->face_face[0][0][2][2], 0.0);
    EXPECT_EQ(sys.prism_table->grad_grad[0][0][0][0], 0.0);
}

TEST(Fem3dSys, ProjectFolderOfRelativeAndBackslashPaths)
{
    ombrelix_test::TempFolder folder;
    // The bare name "case" puts its log in the current directory, hence the move into the
    // temporary folder. Being declared after folder, this object is destroyed before it.
    ombrelix_test::WorkingFolder here(folder.path());
    // The folder keeps its trailing separator, and a path without a separator gives an empty
    // folder.
    const struct {
        std::string path, folder;
    } cases[] = {{"case", ""}, {"C:\\x\\case", "C:\\x\\"}};
    for (const auto& c : cases) {
        Fem3d_Sys sys(0);
        initiate(sys, c.path);
        EXPECT_EQ(std::string(sys.project_folder), c.folder);
    }
    // Initiation writes a/b/case.log, so both directories have to exist first.
    std::filesystem::create_directories(folder.path() / "a" / "b");
    Fem3d_Sys sys(0);
    initiate(sys, "a/b/case");
    EXPECT_EQ(std::string(sys.project_folder), "a/b/");
}

TEST(Fem3dSys, RefusesALongPathAndAnUncreatableLog)
{
    Fem3d_Sys sys(0);
    // 5 + 240 = 245 characters.
    const std::string long_path = "/tmp/" + std::string(240, 'x');
    try {
        initiate(sys, long_path);
        FAIL() << "accepted";
    } catch (const yException3D& e) {
        // Ends the capture the exception left open; GoogleTest allows only one stdout capture at a
        // time, and the next initiate starts another.
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(e.type, 3);
        EXPECT_EQ(e.code, 1050021);
    }
    try {
        initiate(sys, "/no/such/folder/case");
        FAIL() << "accepted";
    } catch (const yException3D& e) {
        EXPECT_EQ(
            testing::internal::GetCapturedStdout(),
            "  file_prbmsh_name: /no/such/folder/case\nUnable to open the output file *.log !\n");
        EXPECT_EQ(e.type, 3);
        EXPECT_EQ(e.code, 1050026);
        EXPECT_EQ(e.message, "Unable to open the output file *.log !");
    }
}

TEST(Fem3dSys, ParametersFormulationSwitchAndCopies)
{
    auto sys = std::make_unique<Fem3d_Sys>(2);
    // "time2" goes in first so that a look-up matching only the prefix would return 1 for "time"
    // instead of 2.
    for (const char* name : {"time2", "time"}) {
        auto* p = new fem_Param;
        p->set_name(name);
        p->id = static_cast<int>(sys->parameters.size()) + 1;
        sys->parameters.push_back(p);
    }
    EXPECT_EQ(sys->find_parameter_by_name("time"), 2);
    EXPECT_EQ(sys->find_parameter_by_name("tim"), -1);
    // Formulation 2 is left as it is; the switch only swaps 0 and 1.
    sys->switched_formu();
    EXPECT_EQ(sys->formulation, 2);
    sys->formulation = 0;
    sys->switched_formu();
    EXPECT_EQ(sys->formulation, 1);
    sys->switched_formu();
    EXPECT_EQ(sys->formulation, 0);
    {
        const Fem3d_Sys view(*sys); // shares the parameters, releases none
        EXPECT_EQ(view.parameters[1], sys->parameters[1]);
    }
    // The view has been destroyed by now, so this look-up reads parameters that must have outlived
    // it.
    EXPECT_EQ(sys->find_parameter_by_name("time2"), 1);
    Fem3d_Sys empty(0);
    EXPECT_EQ(empty.find_parameter_by_name("time"), -1);
}

} // namespace
