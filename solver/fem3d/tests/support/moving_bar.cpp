/*
 * Puts together the moving bar's problem text from small JSON pieces. condition makes one item,
 * section wraps items with their count, and moving_bar_json sets both into a fixed frame. The
 * pieces are joined as plain text without escaping, so each argument must already be valid JSON
 * where it lands.
 */
#include "moving_bar.h"

#include <sstream>

namespace voluna_test {

std::string condition(const char* kind, int panel)
{
    return std::string(R"({")") + kind + R"(": {"geo_type": "p", "geo_id": )" +
           std::to_string(panel) + R"(, "name": "c)" + std::to_string(panel) +
           R"(", "v_type": "scalar const", "value": 0.0}})";
}

// The count is taken from the list, so it can't drift from the items; an empty list gives num 0
// and an empty array.
std::string section(const std::vector<std::string>& items)
{
    std::string out;
    for (const std::string& item : items)
        out += (out.empty() ? "" : ", ") + item;
    return R"({"num": )" + std::to_string(items.size()) + R"(, "items": [)" + out + "]}";
}

std::string moving_bar_json(double sigma, double h0, const std::string& motion_item)
{
    std::ostringstream json;
    // Seventeen significant digits let sigma and h0 come back from the text as the same doubles.
    json.precision(17);
    json << R"({"title": "moving", "Unit": "mm", "ProblemType": "qms", "Frequency": 50,
  "Domain": {"num": 1, "items": [{"id": 1, "name": "bar", "materialID": 1, "is_force": false, "is_eddycurrent": true}]},
  "Material": {"num": 1, "items": [{"name": "copper", "id": 1, "mu_r": 1.0, "sigma": )"
         << sigma << R"(}]},
  "Motion": {"num": 1, "items": [)"
         << motion_item << R"(]},
  "qms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": )"
         << section({condition("Dirichlet", 1), condition("Dirichlet", 5),
                     condition("Dirichlet", 6), condition("floating", 5), condition("floating", 6)})
         << R"(,
    "Source": {"num": 1, "items": [{"MagneticFieldIntensity": {"name": "h0", "value": [0, )"
         << h0 << R"(, 0], "v_type": "vector const", "geo_type": "d", "geo_id": 1}}]}}})";
    return json.str();
}

} // namespace voluna_test
