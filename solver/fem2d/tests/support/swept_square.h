// A 1 m square magnetostatic problem (air, A fixed on the bottom and top
// sides) whose "Parametric" section sweeps the sides' values, and the binding
// of its first parameter to the top side's A and its second to the bottom's.
#pragma once

#include "Fem2d_Sys.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem_Param.h"

#include <cstddef>
#include <sstream>
#include <string>

namespace swept_square {

inline std::string sweep_item(const char* name, int id, double lo, double hi, int samples)
{
    std::ostringstream s;
    s.precision(17);
    s << R"({"name": ")" << name << R"(", "id": )" << id << R"(, "range": [)" << lo << ", " << hi
      << R"(], "num_samples": )" << samples << R"(, "sampling_type": "equal-spaced"})";
    return s.str();
}

// "sweeps" is the section's items, n_sweeps their count.
inline std::string problem(const std::string& sweeps, int n_sweeps)
{
    return R"({"title": "square", "version": "v1.1", "Unit": "m",
  "Domain": {"num": 1, "items": [
    {"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "air", "id": 1, "mu_r": 1.0}]},
  "Parametric": {"num": )" +
           std::to_string(n_sweeps) + R"(, "items": [)" + sweeps + R"(]},
  "ProblemType": "ms",
  "ms": {
    "Problem Description": {"Formulation": {"type": "primal"}, "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "bottom", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 3, "name": "top", "v_type": "scalar const", "value": 0.0}}]}
  }
})";
}

inline void bind_sides(Fem2d_Sys& sys)
{
    fem2d_Dirichlet* bottom = sys.bndcd_list->dirichlet_head;
    double* targets[2] = {&bottom->next->value_, &bottom->value_};
    for (std::size_t i = 0; i < sys.parameters.size() && i < 2; ++i) {
        sys.parameters[i]->is_bound = true;
        sys.parameters[i]->value_ptr = targets[i];
    }
}

} // namespace swept_square
