// A problem read quietly from its files (the base path without extension),
// as the sweep benchmarks start each run.
#pragma once

#include "quiet_stdout.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Parser.h"

#include <memory>
#include <string>

namespace planix_bench {

struct ReadModel {
    std::unique_ptr<Fem2d_Sys> sys;
    std::unique_ptr<Fem2d_Mesh> mesh = std::make_unique<Fem2d_Mesh>();
    explicit ReadModel(const std::string& base) : sys(std::make_unique<Fem2d_Sys>(2, base.c_str()))
    {
        ombrelix_bench::QuietStdout quiet;
        sys->initiation_sys(base.c_str(), false);
        sys->verbose = false;
        fem2d_Parser parser;
        parser.get_input_data(nullptr, sys.get(), mesh.get(), base.c_str(), nullptr);
    }
};

} // namespace planix_bench
