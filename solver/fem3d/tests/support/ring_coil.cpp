/*
 * Turns one CoilCase into a pair of files, a ring mesh and the problem text that goes with it.
 * Both are made from the same case, so the air domain appears in the mesh and in the text
 * together. Optional parts of the text are built first as strings that stay empty when not wanted,
 * then everything is joined in one expression.
 */
#include "ring_coil.h"
#include "ring_mesh.h"

#include <cstdio>
#include <fstream>

namespace voluna_test {

std::string coil_json(const CoilCase& c)
{
    std::string bc;
    for (int side = 1; side <= 4; ++side)
        bc += std::string(side > 1 ? ",\n" : "") +
              R"(      {"Dirichlet": {"geo_type": "p", "geo_id": )" + std::to_string(side) +
              R"(, "name": "w", "v_type": "scalar const", "value": 0.0}})";
    const std::string eddy = c.eddy ? "true" : "false";
    // A zero phase leaves the key out altogether; otherwise 17 digits keep the double exact.
    char phase[64] = "";
    if (c.phase != 0.0)
        std::snprintf(phase, sizeof phase, R"(, "phase": %.17g)", c.phase);
    // Only the "qmst" code gets a time block; for the others the string stays empty and the solver
    // entry holds just its type.
    char time[200] = "";
    if (c.code == "qmst")
        std::snprintf(time, sizeof time,
                      R"(, "time": {"apply": true, "dt": %.17g, "steps": %d, "initial value": 0})",
                      c.dt, c.steps);
    // The code serves as the problem type and as the name of the section below, so the two agree.
    // The domain count follows air, 3 or 2, while both materials are listed either way. A
    // non-empty second must be a whole source item: it goes ahead of the main one and raises the
    // count to 2.
    return R"({"title": "ring", "Unit": "m", "ProblemType": ")" + c.code + R"(", "Frequency": 50,
  "Domain": {"num": )" +
           std::string(c.air ? "3" : "2") + R"(, "items": [
    {"id": 1, "name": "a", "materialID": 1, "is_force": false, "is_eddycurrent": )" +
           eddy + R"(},
    {"id": 2, "name": "b", "materialID": 1, "is_force": false, "is_eddycurrent": )" +
           eddy + R"(})" +
           (c.air ? R"(,
    {"id": 3, "name": "air", "materialID": 2, "is_force": false, "is_eddycurrent": false})"
                  : "") +
           R"(]},
  "Material": {"num": 2, "items": [{"name": "carbon", "id": 1, "mu_r": )" +
           c.ring + R"(, "sigma": )" + c.sigma + R"(},
     {"name": "air", "id": 2, "mu_r": )" +
           c.around + R"(, "sigma": 0.0}]},
  ")" + c.code +
           R"(": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct")" +
           time + R"(}},
    "Boundary Condition": {"num": 4, "items": [
)" + bc + R"(]},
    "Source": {"num": )" +
           std::string(c.second.empty() ? "1" : "2") + R"(, "items": [)" +
           (c.second.empty() ? "" : c.second + ", ") + R"({")" + c.source +
           R"(": {"name": "ring", "value": )" + c.value + R"(, "v_type": ")" + c.v_type +
           R"(", "geo_type": ")" + c.geo_type + R"(", "geo_id": )" + c.terminals +
           R"(, "dom_id": 1, "num_turns": 1)" + phase + R"(}}]}}})";
}

void write_coil_case(const std::string& base, const CoilCase& c)
{
    // The text's unit is "m", for which the reader scales the mesh by 1e-3, so 1000 in the file is
    // 1 m in the solve.
    write_ring_prbmsh(base + ".prbmsh", 1000.0, 2000.0, 1000.0, c.nr, c.nphi, c.nz, false,
                      c.air ? 500.0 : 0.0, c.prisms, c.reversed, c.prism_layers);
    std::ofstream(base + ".json") << coil_json(c);
}

} // namespace voluna_test
