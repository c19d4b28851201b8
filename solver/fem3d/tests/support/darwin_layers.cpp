/*
 * Returns one fixed problem text whose references 1 to 6 are the sides of the box mesh and whose
 * domain ids 1 and 2 must be the mesh's lower and upper layer.
 */
#include "darwin_layers.h"

namespace voluna_test {

std::string darwin_layers_json()
{
    // At 10 kHz omega eps is about 2.2e-6 S/m in the lower layer and 1.1e-6 in the upper, against
    // sigma of 1e-6 and 5e-6, so conduction and displacement currents both shape the divider. Each
    // num equals the length of its items list.
    return R"({"title": "layers", "Unit": "mm", "ProblemType": "*darwin",
        "Frequency": 1e4,
        "Domain": {"num": 2, "items": [
            {"id": 1, "name": "lower", "materialID": 1, "is_force": false, "is_eddycurrent": true},
            {"id": 2, "name": "upper", "materialID": 2, "is_force": false, "is_eddycurrent": true}]},
        "Material": {"num": 2, "items": [{"name": "one", "id": 1, "sigma": 1e-6, "eps_r": 4},
                                         {"name": "two", "id": 2, "sigma": 5e-6, "eps_r": 2}]},
        "*darwin": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
          "Boundary Condition": {"num": 6, "items": [
            {"Dirichlet": {"geo_type": "p", "geo_id": 5, "name": "ElecScalP_v_ground", "v_type": "scalar const", "value": 0.0}},
            {"Dirichlet": {"geo_type": "p", "geo_id": 6, "name": "ElecScalP_v_plate", "v_type": "scalar const", "value": 1.0}},
            {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "MagVecP_A_1", "v_type": "scalar const", "value": 0.0}},
            {"Dirichlet": {"geo_type": "p", "geo_id": 2, "name": "MagVecP_A_2", "v_type": "scalar const", "value": 0.0}},
            {"Dirichlet": {"geo_type": "p", "geo_id": 3, "name": "MagVecP_A_3", "v_type": "scalar const", "value": 0.0}},
            {"Dirichlet": {"geo_type": "p", "geo_id": 4, "name": "MagVecP_A_4", "v_type": "scalar const", "value": 0.0}}]}}})";
}

} // namespace voluna_test
