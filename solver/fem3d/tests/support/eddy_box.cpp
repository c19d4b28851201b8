/*
 * Produces problem texts and matching mesh texts for two boxes with a core in air. A problem and
 * its mesh are built separately and meet only through numbers: domain 1 is the core, domain 2 the
 * air, and references 5 and 6 are the fixed z sides. A change to these numbers on one side must be
 * made on the other. The functions share no state and can be called in any order.
 */
#include "eddy_box.h"

#include "box_mesh.h"

namespace voluna_test {

std::string eddy_box_json(bool steps)
{
    // The code is inserted twice, as the ProblemType and as the key of the block with the
    // settings; the two must agree.
    const std::string code = steps ? "qmst" : "qms";
    // Goes inside the Solver object after its type, hence the leading comma; the empty text leaves
    // that object valid.
    const std::string time =
        steps ? R"(, "time": {"apply": true, "dt": 0.01, "steps": 3, "initial value": 0})" : "";
    // The x delimiter is needed because the expression contains a bracket followed by a quote,
    // which would end a plain raw string.
    const std::string field = steps ? R"x(["0.01*(t>0)", "0", "0"], "v_type": "vector expression")x"
                                    : R"([0.01, 0, 0], "v_type": "vector const")";
    return R"({"title": "box", "Unit": "m", "ProblemType": ")" + code + R"(", "Frequency": 1000.0,
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "core", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 2, "name": "air", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "core", "id": 1, "mu_r": 1.0, "sigma": 1e6},
     {"name": "air", "id": 2, "mu_r": 1.0, "sigma": 0.0}]},
  ")" + code +
           R"(": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct")" +
           time + R"(}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 5, "name": "w", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 6, "name": "w", "v_type": "scalar const", "value": 0.0}}]},
    "Source": {"num": 1, "items": [{"FluxDensity": {"name": "b", "value": )" +
           field + R"(,
      "geo_type": "d", "geo_id": 1}}]}}})";
}

// For n = 6 the test 12 < 3 (2 i + 1) < 24 takes i = 2 and 3 (15 and 21). Both bounds are strict,
// so n = 2 (3 and 9 against 4 and 8) gives no conductor at all.
std::string eddy_box_prbmsh_text(int kind, int n)
{
    // A cube is in the middle third when its centre is.
    const auto middle = [n](int i) { return 3 * (2 * i + 1) > 2 * n && 3 * (2 * i + 1) < 4 * n; };
    const auto domain = [middle](int i, int j, int k) {
        return middle(i) && middle(j) && middle(k) ? 1 : 2;
    };
    // The last argument writes the references 5 and 6 that the Dirichlet items name.
    return solid_layers_prbmsh_text(kind, n, 1000.0, domain, true);
}

// Any code other than "qmst" gives the variant without conduction and time steps, and is inserted
// as it stands.
std::string saturable_box_json(const std::string& code)
{
    const bool steps = code == "qmst";
    // The steps' core conducts: its eddy currents delay the field switched on at t = 0.
    const std::string core = steps ? R"("is_eddycurrent": true)" : R"("is_eddycurrent": false)";
    const std::string sigma = steps ? "1e6" : "0.0";
    const std::string time =
        steps ? R"(, "time": {"apply": true, "dt": 0.01, "steps": 2, "initial value": 0})" : "";
    const std::string field = steps ? R"x(["3e5*(t>0)", "0", "0"], "v_type": "vector expression")x"
                                    : R"([3e5, 0, 0], "v_type": "vector const")";
    // The curve starts at 0.150925 T / 100 A/m, about 1200 mu0, and flattens to nearly mu0 in its
    // last interval. num must stay equal to the length of both lists.
    return R"({"title": "box", "Unit": "m", "ProblemType": ")" + code + R"(", "Frequency": 50.0,
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "core", "materialID": 1, "is_force": false, )" +
           core + R"(},
    {"id": 2, "name": "air", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "iron", "id": 1, "sigma": )" +
           sigma + R"(, "mu_r": {"bh_curve": {"num": 12,
       "H": [0, 100, 200, 400, 600, 1000, 1500, 2000, 3000, 5000, 1e4, 1e5],
       "B": [0, 0.150925, 0.290937, 0.515967, 0.670013, 0.847056, 0.956086, 1.01536, 1.07761, 1.13014, 1.1744,
             1.32184]}}},
     {"name": "air", "id": 2, "mu_r": 1.0, "sigma": 0.0}]},
  ")" + code +
           R"(": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct")" +
           time + R"(}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 5, "name": "w", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 6, "name": "w", "v_type": "scalar const", "value": 0.0}}]},
    "Source": {"num": 1, "items": [{"MagneticFieldIntensity": {"name": "h", "value": )" +
           field + R"(,
      "geo_type": "d", "geo_id": 1}}]}}})";
}

std::string saturable_box_prbmsh_text(int n, bool prisms)
{
    const auto middle = [n](int i) { return 3 * (2 * i + 1) > 2 * n && 3 * (2 * i + 1) < 4 * n; };
    // The mesh turns from tetrahedra to prisms at layer n / 2, so prisms adds just the first prism
    // layer: for n = 6 the core has layers 0 to 2, or 0 to 3. The division rounds down, so n = 5
    // gives layers 0 and 1.
    const auto domain = [n, prisms, middle](int i, int j, int k) {
        return middle(i) && middle(j) && (k < n / 2 || (prisms && k == n / 2)) ? 1 : 2;
    };
    return solid_layers_prbmsh_text(3, n, 1000.0, domain, true);
}

} // namespace voluna_test
