// The quantities a result request may name, per problem type and model
// dimension: the field table (with its groups of vector, magnitude and
// complex-magnitude names), the names each dimension allows, the formulation
// rules and the global quantities. A request outside these lists would solve
// and then leave nothing to publish, so the compile refuses it.
#include "ResultQuantityCatalog.h"

#include "JsonHelpers.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

namespace kor::solverinput {

namespace {

using Names = std::vector<std::string>;

// Works out which quantity names a problem may request. Field names come from the table row of the
// problem type, in the column for the dimension, and must then pass the dimension's allowed list
// and the formulation rules; global names are put together from the type and dimension alone. The
// name groups here are copied into function-local tables on the first call, so that call must come
// after these constants are initialized. Types are matched in lowercase and names in exact case.
const Names kE = {"E_Field", "Mag_E", "ComplexMag_E"};
const Names kD = {"D_Field", "Mag_D", "ComplexMag_D"};
const Names kH = {"H_Field", "Mag_H", "ComplexMag_H"};
const Names kB = {"B_Field", "Mag_B", "ComplexMag_B"};
const Names kJ3 = {"J_Field", "Mag_J", "ComplexMag_J"};
// The 2-D group differs from kJ3 only by Jz, so using the wrong one would offer Jz in 3-D or lose
// it in 2-D.
const Names kJ2 = {"J_Field", "Jz", "Mag_J", "ComplexMag_J"};
const Names kM = {"Displacement_Field", "Strain", "Stress", "von_Mises_Stress"};

// Keeps the order of the parts and does not remove duplicates, so a name listed in two parts would
// be offered twice.
Names join(std::initializer_list<Names> parts)
{
    Names out;
    for (const Names& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// All types in a row share both columns. An empty column means that those types offer no field
// quantity in that dimension.
struct FieldRow {
    Names types;
    Names twoD, threeD;
};

const std::vector<FieldRow>& fieldTable()
{
    // Built once on first use. A type should stand in one row only, because fieldQuantityOptions
    // appends the names of each row that matches.
    static const std::vector<FieldRow> rows = {
        {{"es", "qes"}, join({{"Potential"}, kE, kD}), join({{"Potential"}, kE, kD})},
        {{"qest"}, join({{"Potential"}, kE, kD}), {}},
        {{"sc"},
         join({{"Potential"}, kE, kD, kJ2, {"Loss"}}),
         join({{"Potential"}, kE, kD, kJ3, {"Loss"}})},
        {{"ms"},
         join({{"A_Field"}, kH, kB, kJ2, {"Loss"}}),
         join({{"Magnetic_Scalar_Potential"}, kH, kB, kJ3, {"Loss", "nodeForce"}})},
        {{"qms"},
         join({{"A_Field"}, kH, kB, kJ2, {"Loss"}}),
         join({{"Potential", "Magnetic_Scalar_Potential"}, kH, kB, kE, kD, kJ3, {"Loss"}})},
        {{"qmst"},
         join({{"A_Field"}, kH, kB, kE, kJ2, {"Loss"}}),
         join({{"Potential", "Magnetic_Scalar_Potential"}, kH, kB, kE, kD, kJ3, {"Loss"}})},
        {{"hcs", "hct"}, {"Temperature"}, {"Temperature"}},
        {{"elst"}, kM, join({kM, {"nodeForce"}})},
        {{"eldt", "fvbr"}, kM, kM},
        {{"ma"}, {}, kM},
        {{"pzef"}, {}, {"Displacement_Field"}},
    };
    return rows;
}

// A second filter on top of the table: a new field name must be added to both or it is not
// offered. Tracing, for example, is allowed in 3-D but stands in no table row, so it never reaches
// the options. Dimensions other than 3 get the 2-D list.
const Names& allowedFields(std::int64_t dimension)
{
    static const Names twoD = join({{"Potential", "Temperature", "A_Field"},
                                    kH,
                                    kB,
                                    kE,
                                    kD,
                                    {"J_Field", "Jz", "Mag_J", "ComplexMag_J", "Loss"},
                                    kM});
    static const Names threeD =
        join({{"nodeForce", "Potential", "Magnetic_Scalar_Potential", "Temperature"},
              kH,
              kB,
              kE,
              kD,
              kJ3,
              {"Loss"},
              kM,
              {"Tracing", "Mag_ParticleDrvingForce", "Mag_ParticleDrag"}});
    return dimension == 3 ? threeD : twoD;
}

bool among(const std::string& name, const Names& names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string lower(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return out;
}

// The formulation rules: complex magnitudes of harmonic problems only; in
// 2-D no temperature outside the primal form and no vector potential of an
// in-plane field or a dual form; in 3-D the scalar potentials of their own
// forms only.
bool keptByFormulation(const std::string& name, const QuantityModel& m)
{
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    if (name.rfind("ComplexMag_", 0) == 0 && m.ProblemType != "qes" && m.ProblemType != "qms")
        return false;
    if (m.Dimension == 2) {
        // An empty formulation keeps Temperature; the name is dropped only when a formulation is
        // stated and is not "primal".
        if (name == "Temperature" && !m.Formulation.empty() && m.Formulation != "primal")
            return false;
        if (name == "A_Field" && (m.InplaneE || m.Formulation == "dual"))
            return false;
    }
    // Without a stated formulation both potentials stay. For a 3-D qms problem, "primal" keeps
    // Potential and drops Magnetic_Scalar_Potential, "dual" does the reverse, and any other text
    // drops both.
    if (m.Dimension == 3 && !m.Formulation.empty()) {
        if (name == "Potential" && m.Formulation != "primal")
            return false;
        if (name == "Magnetic_Scalar_Potential" && m.Formulation != "dual")
            return false;
    }
    return true;
}

// The two lists differ in one entry each: qest has globals only in 2-D and ma only in 3-D. A type
// in neither, such as pzef, has none.
bool hasGlobals(const std::string& type, std::int64_t dimension)
{
    static const Names twoD = {"es",   "sc",  "ms",  "qms",  "qmst", "qes",
                               "qest", "hcs", "hct", "elst", "fvbr", "eldt"};
    static const Names threeD = {"es",  "sc",  "ms",   "qms",  "qmst", "qes",
                                 "hcs", "hct", "elst", "fvbr", "eldt", "ma"};
    return among(type, dimension == 3 ? threeD : twoD);
}

} // namespace

// Only temp, force and torque are matched without regard to case. Any other name comes back
// trimmed with its case kept, so "mag_b" stays as it is and will not match "Mag_B".
std::string normalizeQuantity(std::string_view name)
{
    const std::string trimmed(trimUnicodeSpace(name));
    const std::string key = lower(trimmed);
    if (key == "temp")
        return "Temperature";
    if (key == "force")
        return "Force";
    if (key == "torque")
        return "Torque";
    return trimmed;
}

// Expects a lowercase problem type, as quantityModel supplies. An unknown type matches no row and
// gives an empty list; otherwise the order of the table is kept.
std::vector<std::string> fieldQuantityOptions(const QuantityModel& model)
{
    Names out;
    for (const FieldRow& row : fieldTable()) {
        if (!among(model.ProblemType, row.types))
            continue;
        for (const std::string& name : model.Dimension == 3 ? row.threeD : row.twoD)
            if (among(name, allowedFields(model.Dimension)) && keptByFormulation(name, model))
                out.push_back(name);
    }
    return out;
}

// For "es" in 3-D this gives energy, Force, Torque, nodeForce, Core_Loss and Total_Core_Loss. In
// 2-D the same type also gets Flux, Total_Core_Loss_BrBt and EMF.
std::vector<std::string> globalQuantityOptions(std::int64_t dimension,
                                               const std::string& problemType)
{
    const std::string& t = problemType;
    if (!hasGlobals(t, dimension))
        return {};
    const bool mechanical = among(t, {"es", "sc", "ms", "qms", "qmst"});
    const bool ohmic = among(t, {"sc", "ms", "qms", "qmst"});
    // In 2-D flux goes with the force quantities; in 3-D es and sc keep the forces but lose Flux.
    const bool flux = dimension == 2 ? mechanical : among(t, {"ms", "qms", "qmst"});
    Names out;
    if (ohmic)
        out.push_back("Total_OhmLoss");
    out.push_back("energy");
    if (mechanical)
        out.insert(out.end(), {"Force", "Torque", "nodeForce"});
    if (flux)
        out.push_back("Flux");
    // These are added for each type that has globals at all, including thermal ones such as hct,
    // and do not depend on the flags above.
    out.insert(out.end(), {"Core_Loss", "Total_Core_Loss"});
    if (dimension == 2)
        out.push_back("Total_Core_Loss_BrBt");
    if (dimension == 2 && mechanical)
        out.push_back("EMF");
    return out;
}

} // namespace kor::solverinput
