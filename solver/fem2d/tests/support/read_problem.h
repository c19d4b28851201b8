// A run folder holding Kor.prbmsh and Kor.json, read through the problem
// reader the way a run reads them (the reader's output is captured). The
// system goes before the mesh: its solution records own the arrays the
// mesh lists point at.
#pragma once

#include "support/ms_problem_files.h"

#include "temp_folder.h"

#include <functional>
#include <memory>
#include <string>

class Fem2d_Mesh;
class Fem2d_Sys;

namespace ms_files {

class ReadProblem {
public:
    // before_read sees the initiated system before the reader fills it.
    ReadProblem(const Mesh& mesh_file, const std::string& json,
                const std::function<void(Fem2d_Sys&)>& before_read = {});
    ~ReadProblem();
    ReadProblem(const ReadProblem&) = delete;
    ReadProblem& operator=(const ReadProblem&) = delete;

    // The Kor0.korres text of the solution list, as a run's save writes it.
    std::string korres_text();

    ombrelix_test::TempFolder folder;
    std::string base; // the case name: folder / "Kor"
    std::unique_ptr<Fem2d_Sys> sys;
    std::unique_ptr<Fem2d_Mesh> mesh;
};

} // namespace ms_files
