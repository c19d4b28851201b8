// The surface-magnet test machine read from its run files in a temporary
// folder, as a run leaves system and mesh. Header-only.
#pragma once

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Parser.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem_Source.h"
#include "fem_SourceList.h"

#include "support/parser_fixtures.h"
#include "support/spm_machine.h"

#include <string>

namespace spm_machine {

struct MachineRun {
    parser_fixtures::TempDir dir;
    Fem2d_Sys system{0, (dir.path() / "Kor").string().c_str()};
    Fem2d_Mesh mesh;

    MachineRun(const Settings& s, bool optimize, const Machine& m = {})
    {
        const ms_files::Mesh geometry = spm_machine::mesh(m);
        ms_files::write_prbmsh(dir.write("Kor.prbmsh", ""), geometry);
        dir.write("Kor.json", json(m, geometry, s, optimize));
        system.initiation_sys((dir.path() / "Kor").string().c_str(), false);
        system.verbose = false;
        fem2d_Parser parser;
        parser.get_input_data(nullptr, &system, &mesh, (dir.path() / "Kor").string().c_str(),
                              nullptr);
    }
    std::string file(const std::string& name) const { return (dir.path() / name).string(); }

    // The solution list with one record, as a run leaves it.
    fem2d_Solution* fresh_record()
    {
        delete system.solution_list;
        system.solution_list = new fem2d_SolutionList;
        system.solution_list->first = system.solution_list->last = new fem2d_Solution;
        return system.solution_list->first;
    }
    void switch_currents_off()
    {
        for (fem_Source* s : system.source_list->sources)
            if (s && s->type() == 4)
                s->set_value(0.0);
    }
};

} // namespace spm_machine
