// Reading meshes in the tests: a .prbmsh text or file into a fresh mesh
// through the problem reader, with the reader's printed lines captured.
#pragma once

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"

#include <memory>
#include <string>

class Fem3d_Sys;

namespace voluna_test {

// The mesh of a .prbmsh text (formulation 0, no system); the reader's
// standard output goes to *printed when given.
std::unique_ptr<Fem3d_Mesh> read_prbmsh_text(const std::string& text,
                                             std::string* printed = nullptr);
std::unique_ptr<Fem3d_Mesh> read_prbmsh_file(const std::string& path,
                                             std::string* printed = nullptr);
// Sum of the tetrahedron volumes after calc_volume.
double total_volume(Fem3d_Mesh& mesh);
// A domain record for every id the elements name, each element linked to
// its domain (what the problem reader's "Domain" section does).
void attach_domains(Fem3d_Mesh& mesh);
// Reads the problem whose files are base + ".prbmsh" and base + ".json"
// into sys (a fresh system) and mesh, as a run's reader does.
void read_problem(const std::string& base, Fem3d_Sys& sys, Fem3d_Mesh& mesh);

} // namespace voluna_test
