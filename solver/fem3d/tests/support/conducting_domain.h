// Domains of a hand-built test problem: each with a material of its own.
#pragma once

#include <memory>
#include <vector>

class Fem3d_Mesh;
class fem_Material;

namespace voluna_test {

// Adds domain id to mesh's domain list with a material of mu0 and
// conductivity sigma (a conductor when sigma > 0), kept in materials; the
// mesh's elements of that id join it. name, when given, names the domain.
void add_conducting_domain(Fem3d_Mesh& mesh, int id, double sigma,
                           std::vector<std::unique_ptr<fem_Material>>& materials,
                           const char* name = nullptr);

} // namespace voluna_test
