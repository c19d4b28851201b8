/*
 * Writes a mesh and a problem JSON into a run folder, parses them into a fresh system and mesh,
 * and on request saves the solution list and returns the saved text.
 */
#include "support/read_problem.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Parser.h"
#include "fem2d_RgstSolution.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace ms_files {

ReadProblem::ReadProblem(const Mesh& mesh_file, const std::string& json,
                         const std::function<void(Fem2d_Sys&)>& before_read)
{
    write_prbmsh((folder.path() / "Kor.prbmsh").string(), mesh_file);
    write_text((folder.path() / "Kor.json").string(), json);
    base = (folder.path() / "Kor").string();
    sys = std::make_unique<Fem2d_Sys>(2, base.c_str());
    sys->initiation_sys(base.c_str(), false);
    if (before_read)
        before_read(*sys);
    mesh = std::make_unique<Fem2d_Mesh>();
    fem2d_Parser parser;
    testing::internal::CaptureStdout();
    // gtest allows one stdout capture at a time, so a throwing read must end it too; otherwise the
    // next CaptureStdout aborts the test program.
    try {
        parser.get_input_data(nullptr, sys.get(), mesh.get(), base.c_str(), nullptr);
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    testing::internal::GetCapturedStdout();
}

std::string ReadProblem::korres_text()
{
    fem2d_RgstSolution writer(base.c_str(), sys.get(), mesh.get());
    writer.open_field_file_korres(0, false);
    testing::internal::CaptureStdout();
    writer.register_field_korres(sys->solution_list);
    testing::internal::GetCapturedStdout();
    writer.close_field_file();
    std::ifstream in(folder.path() / "Kor0.korres");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

ReadProblem::~ReadProblem()
{
    // Spelled out because default destruction runs in reverse declaration order, which would free
    // mesh before sys.
    sys.reset();
    mesh.reset();
}

} // namespace ms_files
