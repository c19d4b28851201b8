/*
 * Composes the JSON problem documents of a conducting slab and writes its brick mesh. The magnetic
 * document is streamed piece by piece from the parameter struct; the magneto-thermal one starts
 * from that finished text and edits it by search and replace. The two are therefore tied: key
 * names and spacing in the first text must match the strings searched for in the second. The panel
 * and domain numbers in the conditions and sources must be those of the written mesh.
 */
#include "transient_slab.h"

#include "box_mesh.h"

#include <numbers>
#include <sstream>

namespace voluna_test {

double slab_time_constant()
{
    constexpr double kMu0 = 1.2566370614359e-6;
    // With the constants given, 72.9 * 1e-4 / 9.87 is about 7.4e-4 s. It uses kSlabSigma, so a
    // case that sets its own sigma has another time constant.
    return kMu0 * kSlabSigma * kSlabThickness * kSlabThickness /
           (std::numbers::pi * std::numbers::pi);
}

std::string transient_slab_json(const TransientSlab& c)
{
    std::ostringstream s;
    // Seventeen significant digits let each double be read back exactly.
    s.precision(17);
    s << R"({"title": "slab", "Unit": ")" << c.unit << R"(", "ProblemType": ")" << c.code
      << R"(", "Frequency": )" << c.frequency << R"(,
  "Domain": {"num": 1, "items": [{"id": 1, "name": "copper", "materialID": 1, "is_force": false, "is_eddycurrent": true}]},
  "Material": {"num": 1, "items": [{"name": "copper", "id": 1, "mu_r": )"
      << c.mu_r << R"(, "sigma": )";
    // Pasted without quotes, as mu_r is, so the string may hold a number or a whole JSON object.
    if (c.sigma.empty())
        s << kSlabSigma;
    else
        s << c.sigma;
    s << R"(}]},
  ")" << c.code
      << R"(": {"Problem Description": {"Formulation": ")" << c.formulation
      << R"(", "Solver": {"type": "direct", "time": {"apply": true, "dt": )" << c.dt
      << R"(, "steps": )" << c.steps << R"(, "initial value": 0}}},
    "Boundary Condition": {"num": 4, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 3, "name": "y0", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 4, "name": "y1", "v_type": "scalar const", "value": 0.0}},
      {"floating": {"geo_type": "p", "geo_id": 3, "name": "f0", "v_type": "scalar const", "value": 0.0}},
      {"floating": {"geo_type": "p", "geo_id": 4, "name": "f1", "v_type": "scalar const", "value": 0.0}}]},
    "Source": {"num": )"
      << (c.magnet.empty() ? 1 : 2) << R"(, "items": [{")" << c.source
      << R"(": {"name": "h", "value": [")" << c.field
      << R"(", "0", "0"], "v_type": "vector expression", "geo_type": "d", "geo_id": 1}})";
    if (!c.magnet.empty())
        s << R"(, {"PermanentMagnet": {"name": "m", "value": )" << c.magnet
          << R"(, "v_type": "vector const", "geo_type": "d", "geo_id": 1}})";
    s << "]}}}";
    return s.str();
}

std::string magneto_thermal_slab_json(const TransientSlab& c, double heat_dt, int heat_steps,
                                      double initial)
{
    TransientSlab field = c;
    // Set before the text is made, because the first replacement looks for this code as a section
    // key.
    field.code = "mp-qmst-hct";
    std::string doc = transient_slab_json(field);
    // Replaces the first match only. If the text is absent, find gives npos and replace throws
    // std::out_of_range, so a mismatch can't pass silently.
    const auto replace = [&doc](const std::string& from, const std::string& to) {
        doc.replace(doc.find(from), from.size(), to);
    };
    // The colon and brace in the searched text tell the section key from the earlier "ProblemType"
    // value, which holds the same code.
    replace(R"("mp-qmst-hct": {)",
            R"("coupling": true, "coupling_info": {"type": "weak", "analysis": ["qmst", "hct"]},
  "qmst": {)");
    replace(R"("sigma": )", R"("k": 1e6, "rho": 1, "Cp": 1, "sigma": )");
    std::ostringstream heat;
    heat.precision(17);
    heat
        << R"(, "hct": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct",
        "time": {"apply": true, "dt": )"
        << heat_dt << R"(, "steps": )" << heat_steps << R"(, "initial value": )" << initial
        << R"(}}}, "Boundary Condition": {"num": 0, "items": []}}})";
    // The last character is the document's closing brace; the heat section takes its place and
    // ends with a brace that closes the document again.
    doc.replace(doc.size() - 1, 1, heat.str());
    return doc;
}

void write_transient_slab_prbmsh(const std::string& path, const TransientSlab& c)
{
    // For 20 layers h is 0.5 mm, giving a column of 1 x 1 x 10 mm made of cubes.
    const double h = 1e3 * kSlabThickness / c.layers;
    write_bar_prbmsh(path, 2, 2, c.layers, 2.0 * h, 2.0 * h, 1e3 * kSlabThickness);
}

} // namespace voluna_test
