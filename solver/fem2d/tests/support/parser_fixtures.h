// Files and problems for the problem-reader tests: a private temporary
// folder, the fixtures of tests/data, and a problem (system, mesh, reader)
// loaded with the unit-square mesh.
#pragma once

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Parser.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>

namespace parser_fixtures {

// A fresh folder under the system's temporary folder, removed with its files.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes text to name inside the folder; returns the full path.
    std::string write(const std::string& name, const std::string& text) const;

private:
    std::filesystem::path path_;
};

// The text of a file of tests/data.
std::string data_text(const std::string& name);
std::string data_path(const std::string& name);
nlohmann::json data_json(const std::string& name);

// A system, a mesh and a reader bound to both; the mesh holds the unit
// square of tests/data/square.prbmsh. Reports of the reader are quiet.
struct Problem {
    Problem();
    ~Problem();

    // read_json on the given problem.
    void read(const nlohmann::json& problem);

    std::unique_ptr<Fem2d_Sys> system;
    Fem2d_Mesh mesh;
    fem2d_Parser parser;
};

} // namespace parser_fixtures
