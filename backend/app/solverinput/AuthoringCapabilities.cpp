// The package tables of the solver input compiler.
#include "AuthoringCapabilities.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace kor::solverinput {

namespace {

using Strings = std::vector<std::string>;

// Shared lists for the table rows below. Each row copies them, so a change here reaches every
// problem that names the list, which makes it worth checking the rows before adding a kind.
const Strings kB = {"Dirichlet", "Neumann"};
const Strings kThermalB = {"Dirichlet", "Mixed", "Neumann"};
const Strings kM2 = {"BoundaryCurrent", "BoundaryCurrentDensity", "Current",    "CurrentDensity",
                     "Coil2d",          "PermanentMagnet",        "FluxDensity"};
const Strings kM3 = {"Current", "CurrentDensity", "PermanentMagnet", "FluxDensity", "Coil"};
// kM3 plus "Voltage". The rows mp-qms-hct, mp-qmst-hct, qms and qmst use it in 3-D, while ms and
// mp-ms-elst keep to kM3 and so offer no voltage source.
const Strings kM3V = {"Current",     "CurrentDensity", "PermanentMagnet",
                      "FluxDensity", "Voltage",        "Coil"};
const Strings kCharges = {"SurfaceCharge", "SurfaceChargeDensity", "Charge", "ChargeDensity"};
const Strings kHeat = {"Heat_Source", "HeatFlux"};
const Strings kElst = {"Force", "Acceleration", "SurfaceTraction", "TotalForce"};
const Strings kForces = {"Force", "SurfaceTraction"};

// Builds the additions for one dimension. They cover boundaries, ports and circuits but not
// sources, which have their own 2-D and 3-D columns in each row. A row that writes {} in place of
// this call has no additions for that dimension.
authoringCapabilityOverride add(Strings boundaries, Strings ports = {}, Strings circuits = {})
{
    return {std::move(boundaries), std::move(ports), std::move(circuits)};
}

// Rows of the table: code, family, regime, formulations, dimensions,
// boundaries, sources 2-D, 3-D, ports, circuits, initial values, motion,
// additions in 2-D and 3-D. An empty formulation list allows every one.
const Strings kAllFormulations;
// Empty here means 2 and 3, not any number: capabilityAllowsDimension spells that out, so 1 or 4
// is still refused.
const std::vector<std::int64_t> kBothDimensions;
const std::vector<std::int64_t> kOnly2 = {2}, kOnly3 = {3};

authoringCapabilityOverride matchingBoundary()
{
    return add({"matching_boundary"});
}

// The electric problems: electrostatics, quasi-electrostatics, steady currents.
void addElectricRows(std::vector<physicsCapability>& t)
{
    // Rows are filled by position, and several neighbouring columns share a type, so a value in
    // the wrong slot can compile unnoticed. Here the sources match in both dimensions, but the
    // additions do not: 2-D gains matching_boundary, 3-D gains floating.
    t.push_back({"es",
                 "electric",
                 "steady",
                 kAllFormulations,
                 kBothDimensions,
                 kB,
                 kCharges,
                 kCharges,
                 {"C_Port"},
                 {},
                 false,
                 false,
                 matchingBoundary(),
                 add({"floating"})});
    // Takes boundary conditions only: both source columns are empty, and there are no ports,
    // circuits or additions.
    t.push_back({"qes",
                 "electric",
                 "harmonic",
                 {"primal"},
                 kBothDimensions,
                 kB,
                 {},
                 {},
                 {},
                 {},
                 false,
                 false,
                 {},
                 {}});
    // The sources change with the dimension. In 2-D the two current kinds are applied to
    // boundaries, while the 3-D "Current" is applied to domains, as sourceEntityLevel reports.
    t.push_back({"sc",
                 "electric",
                 "steady",
                 kAllFormulations,
                 kBothDimensions,
                 kB,
                 {"BoundaryCurrent", "BoundaryCurrentDensity"},
                 {"Current"},
                 {},
                 {},
                 false,
                 false,
                 matchingBoundary(),
                 {}});
}

// Magnetostatics and the coupled problems that build on a magnetic or
// current field.
void addMagnetostaticAndCoupledRows(std::vector<physicsCapability>& t)
{
    // The row where the two dimensions differ most. In 2-D it adds matching_boundary and the RL
    // circuit, in 3-D it adds bem instead. L_Port stands in the common column and is therefore
    // offered in both.
    t.push_back({"ms",
                 "magnetic",
                 "steady",
                 kAllFormulations,
                 kBothDimensions,
                 kB,
                 kM2,
                 kM3,
                 {"L_Port"},
                 {},
                 false,
                 true,
                 add({"matching_boundary"}, {}, {"RL"}),
                 add({"bem"})});
    // The regime is harmonic, yet initial values are allowed, so that flag cannot be derived from
    // the regime. The 2-D source column is empty because the row is limited to 3-D.
    t.push_back({"mp-qms-hct",
                 "magnetic",
                 "harmonic",
                 kAllFormulations,
                 kOnly3,
                 kB,
                 {},
                 kM3V,
                 {"L_Port"},
                 {},
                 true,
                 false,
                 {},
                 {}});
    // The one row limited to 2-D, and the one whose formulation list is {"both"}. Its 3-D sources
    // are empty for that reason.
    t.push_back({"mp-qms-fvbr",
                 "magnetic",
                 "harmonic",
                 {"both"},
                 kOnly2,
                 kB,
                 kM2,
                 {},
                 {},
                 {},
                 false,
                 false,
                 matchingBoundary(),
                 {}});
    t.push_back({"mp-qmst-hct",
                 "magnetic",
                 "transient",
                 kAllFormulations,
                 kOnly3,
                 kB,
                 {},
                 kM3V,
                 {},
                 {},
                 true,
                 false,
                 {},
                 {}});
    // Filed under the electric family although it is transient and allows initial values; the
    // steady "sc" row allows none.
    t.push_back({"mp-sc-hct",
                 "electric",
                 "transient",
                 {"primal"},
                 kOnly3,
                 kB,
                 {},
                 {"Current"},
                 {},
                 {},
                 true,
                 false,
                 {},
                 {}});
    t.push_back({"mp-ms-elst",
                 "magnetic",
                 "steady",
                 kAllFormulations,
                 kBothDimensions,
                 kB,
                 kM2,
                 kM3,
                 {"L_Port"},
                 {},
                 false,
                 false,
                 {},
                 {}});
}

// Magnetodynamics (harmonic and transient) and heat conduction.
void addMagnetodynamicAndThermalRows(std::vector<physicsCapability>& t)
{
    // Here L_Port is an addition for 3-D, so a 2-D problem does not get it. In the "ms" row the
    // same port sits in the common column and applies to both dimensions.
    t.push_back({"qms",
                 "magnetic",
                 "harmonic",
                 kAllFormulations,
                 kBothDimensions,
                 kB,
                 kM2,
                 kM3V,
                 {},
                 {},
                 false,
                 true,
                 matchingBoundary(),
                 add({}, {"L_Port"})});
    // Differs from qms in its regime, in allowing initial values and in having no L_Port in either
    // dimension.
    t.push_back({"qmst",
                 "magnetic",
                 "transient",
                 kAllFormulations,
                 kBothDimensions,
                 kB,
                 kM2,
                 kM3V,
                 {},
                 {},
                 true,
                 true,
                 matchingBoundary(),
                 {}});
    // The steady twin of hct: the rows agree in boundaries, sources and formulation and differ in
    // code, regime and initial values. The thermal boundary list adds "Mixed" to the two common
    // kinds.
    t.push_back({"hcs",
                 "thermal",
                 "steady",
                 {"primal"},
                 kBothDimensions,
                 kThermalB,
                 kHeat,
                 kHeat,
                 {},
                 {},
                 false,
                 false,
                 {},
                 {}});
    t.push_back({"hct",
                 "thermal",
                 "transient",
                 {"primal"},
                 kBothDimensions,
                 kThermalB,
                 kHeat,
                 kHeat,
                 {},
                 {},
                 true,
                 false,
                 {},
                 {}});
}

// The mechanical problems.
void addMechanicalRows(std::vector<physicsCapability>& t)
{
    t.push_back({"elst",
                 "mechanical",
                 "steady",
                 kAllFormulations,
                 kBothDimensions,
                 {"Dirichlet"},
                 kElst,
                 kElst,
                 {},
                 {},
                 false,
                 false,
                 {},
                 {}});
    t.push_back({"eldt",
                 "mechanical",
                 "transient",
                 kAllFormulations,
                 kBothDimensions,
                 {"Dirichlet"},
                 kForces,
                 kForces,
                 {},
                 {},
                 true,
                 false,
                 {},
                 {}});
    // In 2-D only Force and SurfaceTraction are offered; 3-D uses the longer kElst list, which
    // also has Acceleration and TotalForce.
    t.push_back({"fvbr",
                 "mechanical",
                 "harmonic",
                 kAllFormulations,
                 kBothDimensions,
                 {"Dirichlet"},
                 kForces,
                 kElst,
                 {},
                 {},
                 false,
                 false,
                 {},
                 {}});
    // The only modal row. SurfaceTraction is its single source, and Dirichlet its single boundary
    // kind.
    t.push_back({"ma",
                 "mechanical",
                 "modal",
                 kAllFormulations,
                 kOnly3,
                 {"Dirichlet"},
                 {},
                 {"SurfaceTraction"},
                 {},
                 {},
                 false,
                 false,
                 {},
                 {}});
    // No sources at all, so Dirichlet conditions are the only thing that can be set on this
    // problem through the table.
    t.push_back({"pzef",
                 "mechanical",
                 "harmonic",
                 {"primal"},
                 kOnly3,
                 {"Dirichlet"},
                 {},
                 {},
                 {},
                 {},
                 false,
                 false,
                 {},
                 {}});
}

std::vector<physicsCapability> buildTable()
{
    std::vector<physicsCapability> t;
    addElectricRows(t);
    addMagnetostaticAndCoupledRows(t);
    addMagnetodynamicAndThermalRows(t);
    addMechanicalRows(t);
    return t;
}

// Maps a unit name to its dimension, scale and offset. Built once, on the first call, and never
// changed afterwards, which lets findParameterUnit hand out pointers into it.
const std::map<std::string, parameterUnit, std::less<>>& unitTable()
{
    static const std::map<std::string, parameterUnit, std::less<>> units = [] {
        std::map<std::string, parameterUnit, std::less<>> u;
        // Names and scales run in parallel, and all names in one call share the dimension and the
        // offset. There must be at least as many scales as names, because the scale iterator
        // advances without an end check. For {"m", "mm"} with {1, 0.001}, mm gets 0.001.
        const auto put = [&u](std::initializer_list<const char*> names, std::array<int, 5> dim,
                              std::initializer_list<double> scales, double offset = 0) {
            auto scale = scales.begin();
            for (const char* name : names)
                u[name] = {dim, *scale++, offset};
        };
        put({"1", "deg"}, {0, 0, 0, 0, 0}, {1, 1});
        // Angles have no dimension, so "1", "deg" and "rad" are compatible with one another. The
        // degree has scale 1, and one radian is about 57.2958 degrees.
        put({"rad"}, {0, 0, 0, 0, 0}, {57.29577951308232});
        put({"K"}, {0, 0, 0, 0, 1}, {1});
        // The one unit with an offset: 0 degC is 273.15 K. Its scale is 1 because both degrees
        // have the same size.
        put({"degC"}, {0, 0, 0, 0, 1}, {1}, 273.15);
        put({"A", "mA"}, {0, 0, 0, 1, 0}, {1, 0.001});
        // The five exponents stand for kilogram, metre, second, ampere and kelvin. A volt is a
        // watt per ampere: W is {1, 2, -3, 0, 0}, and dividing by A lowers the fourth exponent to
        // -1.
        put({"V"}, {1, 2, -3, -1, 0}, {1});
        put({"W", "kW"}, {1, 2, -3, 0, 0}, {1, 1000});
        put({"W/m^3"}, {1, -1, -3, 0, 0}, {1});
        put({"W/(m*K)"}, {1, 1, -3, 0, -1}, {1});
        put({"W/(m^2*K)"}, {1, 0, -3, 0, -1}, {1});
        put({"J/(kg*K)"}, {0, 2, -2, 0, -1}, {1});
        put({"kg/m^3"}, {1, -3, 0, 0, 0}, {1});
        put({"Pa", "GPa"}, {1, -1, -2, 0, 0}, {1, 1000000000});
        put({"S/m"}, {-1, -3, 3, 2, 0}, {1});
        put({"s", "ms"}, {0, 0, 1, 0, 0}, {1, 0.001});
        put({"Hz", "kHz"}, {0, 0, -1, 0, 0}, {1, 1000});
        put({"m", "mm"}, {0, 1, 0, 0, 0}, {1, 0.001});
        put({"C"}, {0, 0, 1, 1, 0}, {1});
        put({"C/m^2"}, {0, -2, 1, 1, 0}, {1});
        put({"C/m^3"}, {0, -3, 1, 1, 0}, {1});
        put({"A/m^2"}, {0, -2, 0, 1, 0}, {1});
        put({"A/m"}, {0, -1, 0, 1, 0}, {1});
        put({"T"}, {1, 0, -2, -1, 0}, {1});
        put({"W/m^2"}, {1, 0, -3, 0, 0}, {1});
        put({"N"}, {1, 1, -2, 0, 0}, {1});
        put({"N/m^3"}, {1, -2, -2, 0, 0}, {1});
        put({"m/s^2"}, {0, 1, -2, 0, 0}, {1});
        put({"V/m"}, {1, 1, -3, -1, 0}, {1});
        return u;
    }();
    return units;
}

// An unknown key gives "", which differs from the dimensionless unit "1", so callers can tell a
// field without a known unit from a plain number. The maps use std::less<>, so a string_view can
// be looked up without building a string.
template <class Map> std::string lookupText(const Map& map, std::string_view key)
{
    const auto it = map.find(key);
    return it == map.end() ? std::string() : it->second;
}

using TextMap = std::map<std::string, std::string, std::less<>>;

// Keys start with the group, as in "boundary.es.Dirichlet.value", unlike those of boundaryUnits,
// which start with the problem code. The two tables overlap but are separate, so a unit changed in
// one has to be changed in the other.
const TextMap& fieldUnits()
{
    static const TextMap m = {
        {"material.k", "W/(m*K)"},
        {"material.Cp", "J/(kg*K)"},
        {"material.rho", "kg/m^3"},
        {"material.Density", "kg/m^3"},
        {"material.YoungsModulus", "Pa"},
        {"material.PoissonsRatio", "1"},
        {"material.eps_r", "1"},
        {"material.mu_r", "1"},
        {"material.sigma", "S/m"},
        {"boundary.es.Dirichlet.value", "V"},
        {"boundary.sc.Dirichlet.value", "V"},
        {"boundary.hcs.Dirichlet.value", "K"},
        {"boundary.hct.Dirichlet.value", "K"},
        {"boundary.hcs.Mixed.Mix:Dirichlet", "K"},
        {"boundary.hct.Mixed.Mix:Dirichlet", "K"},
        {"boundary.hcs.Mixed.Mix:Neumann", "W/(m^2*K)"},
        {"boundary.hct.Mixed.Mix:Neumann", "W/(m^2*K)"},
        {"source.hcs.Heat_Source.value", "W/m^3"},
        {"source.hct.Heat_Source.value", "W/m^3"},
        {"initial.hct.value", "K"},
    };
    return m;
}

// Keyed by source kind alone, so a kind has the same unit in every problem. Similar names can
// differ: Force is a density in N/m^3, SurfaceTraction is in Pa, and TotalForce is in N.
const TextMap& sourceUnits()
{
    static const TextMap m = {
        {"SurfaceCharge", "C"},
        {"Charge", "C"},
        {"SurfaceChargeDensity", "C/m^2"},
        {"ChargeDensity", "C/m^3"},
        {"Current", "A"},
        {"BoundaryCurrent", "A"},
        {"Coil", "A"},
        {"Coil2d", "A"},
        {"CurrentDensity", "A/m^2"},
        {"BoundaryCurrentDensity", "A/m^2"},
        {"Voltage", "V"},
        {"PermanentMagnet", "A/m"},
        {"FluxDensity", "T"},
        {"Heat_Source", "W/m^3"},
        {"HeatFlux", "W/m^2"},
        {"Force", "N/m^3"},
        {"SurfaceTraction", "Pa"},
        {"Acceleration", "m/s^2"},
        {"TotalForce", "N"},
    };
    return m;
}

const TextMap& boundaryUnits()
{
    static const TextMap m = [] {
        TextMap b = {
            {"es.Dirichlet.value", "V"},
            {"sc.Dirichlet.value", "V"},
            {"es.Neumann.value", "V/m"},
            {"sc.Neumann.value", "V/m"},
            {"hcs.Dirichlet.value", "K"},
            {"hct.Dirichlet.value", "K"},
            {"hcs.Mixed.Mix:Dirichlet", "K"},
            {"hct.Mixed.Mix:Dirichlet", "K"},
            {"hcs.Mixed.Mix:Neumann", "W/(m^2*K)"},
            {"hct.Mixed.Mix:Neumann", "W/(m^2*K)"},
        };
        // Adds twelve displacement entries, such as "elst.Dirichlet.x" in metres, one per axis for
        // each of four mechanical codes. pzef is not among them, so its paths give "".
        for (const char* code : {"elst", "eldt", "fvbr", "ma"})
            for (const char* c : {"x", "y", "z"})
                b.insert_or_assign(std::string(code).append(".Dirichlet.").append(c),
                                   std::string("m"));
        return b;
    }();
    return m;
}

bool contains(const Strings& list, std::string_view s)
{
    return std::find(list.begin(), list.end(), s) != list.end();
}

// The cast matters: passing a negative char to isalnum is undefined behaviour, and bytes of UTF-8
// text above 0x7F are negative where char is signed.
bool isWordChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

} // namespace

// The table is built on the first call, and C++ guarantees that this happens once even when
// several threads arrive together. Since it is const and lives until the program ends, pointers to
// its rows stay valid.
const std::vector<physicsCapability>& physicsCapabilityTable()
{
    static const std::vector<physicsCapability> table = buildTable();
    return table;
}

// Matches the code exactly and returns null for an unknown one, so the caller must test the
// pointer. The result points into the shared table and must not be freed.
const physicsCapability* findPhysicsCapability(std::string_view problemType)
{
    for (const physicsCapability& c : physicsCapabilityTable())
        if (c.ProblemType == problemType)
            return &c;
    return nullptr;
}

bool capabilityAllowsDimension(const physicsCapability& entry, std::int64_t dimension)
{
    if (entry.Dimensions.empty())
        return dimension == 2 || dimension == 3;
    return std::find(entry.Dimensions.begin(), entry.Dimensions.end(), dimension) !=
           entry.Dimensions.end();
}

// Merges a row's common columns with those of one dimension. It does not check that the row
// permits the dimension; capabilityAllowsDimension does that. For "ms", 2-D gives Dirichlet,
// Neumann and matching_boundary with circuit RL, while 3-D gives Dirichlet, Neumann and bem with
// no circuit.
authoringCapability effectiveAuthoringCapability(std::int64_t dimension,
                                                 const physicsCapability& entry)
{
    authoringCapability c;
    c.Boundaries.insert(entry.Boundaries.begin(), entry.Boundaries.end());
    // Any dimension other than 3 takes the 2-D sources, but the additions below need exactly 2 or
    // 3.
    const Strings& sources = dimension == 3 ? entry.Sources3D : entry.Sources2D;
    c.Sources.insert(sources.begin(), sources.end());
    c.Ports.insert(entry.Ports.begin(), entry.Ports.end());
    c.Circuits.insert(entry.Circuits.begin(), entry.Circuits.end());
    // The nullopt branch makes the whole expression a temporary, so extra is bound to a copy
    // rather than to the row. The const reference keeps that copy alive to the end of the
    // function.
    const auto& extra = dimension == 2 ? entry.In2D : dimension == 3 ? entry.In3D : std::nullopt;
    if (extra) {
        c.Boundaries.insert(extra->Boundaries.begin(), extra->Boundaries.end());
        c.Ports.insert(extra->Ports.begin(), extra->Ports.end());
        c.Circuits.insert(extra->Circuits.begin(), extra->Circuits.end());
    }
    c.InitialValues = entry.InitialValues;
    c.Motion = entry.Motion;
    return c;
}

// Tells whether a source kind is applied to boundaries or to domains. Every kind not in the list
// gives "domain", an unknown or misspelt one included, so a new boundary kind has to be added here
// as well as to the table.
std::string sourceEntityLevel(std::string_view kind)
{
    static const Strings boundaryKinds = {
        "BoundaryCurrent", "BoundaryCurrentDensity", "SurfaceCharge", "SurfaceChargeDensity",
        "HeatFlux",        "SurfaceTraction",        "TotalForce",    "ElectricFieldIntensity"};
    return contains(boundaryKinds, kind) ? "boundary" : "domain";
}

const parameterUnit* findParameterUnit(std::string_view name)
{
    const auto& units = unitTable();
    const auto it = units.find(name);
    return it == units.end() ? nullptr : &it->second;
}

// Compares dimensions only, leaving scale and offset aside: mm and m are compatible, as are K and
// degC, while W and W/m^2 are not.
bool unitsCompatible(const parameterUnit& a, const parameterUnit& b)
{
    return a.Dimension == b.Dimension;
}

std::string globalParameterFieldUnit(std::string_view fieldPath)
{
    return lookupText(fieldUnits(), fieldPath);
}

std::string sourceValueUnit(std::string_view kind)
{
    return lookupText(sourceUnits(), kind);
}

std::string boundaryExpressionUnit(std::string_view path)
{
    return lookupText(boundaryUnits(), path);
}

// Decides whether a property of a given kind may be varied in a scan. Both names must match
// exactly, and an unknown kind gives false. The end test comes before the list is read, as there
// is no list to read for an unknown kind.
bool isScanTarget(std::string_view kind, std::string_view property)
{
    static const std::map<std::string, Strings, std::less<>> targets = {
        {"material",
         {"eps_r", "mu_r", "sigma", "k", "Cp", "rho", "Density", "YoungsModulus", "PoissonsRatio"}},
        {"boundary",
         {"value", "value.real", "value.imag", "phase", "Mix:Dirichlet", "Mix:Neumann"}},
        {"source", {"value", "value.real", "value.imag", "phase", "x", "y", "z", "num_turns"}},
        {"motion", {"increment", "initial_position", "reference_point"}},
        {"frequency", {"value"}},
        {"global_parameter", {"expression"}},
    };
    const auto it = targets.find(kind);
    return it != targets.end() && contains(it->second, property);
}

// Holds for the single-physics codes of the table. The five codes that start with "mp-" are left
// out and give false.
bool hasNormalizedProblemBlock(std::string_view code)
{
    static const Strings codes = {"es",  "qes",  "sc",   "ms",   "qms", "qmst", "hcs",
                                  "hct", "elst", "eldt", "fvbr", "ma",  "pzef"};
    return contains(codes, code);
}

// Answers for these four codes only. The table also marks mp-qms-hct and mp-qms-fvbr as harmonic,
// yet they give false here, so this is not the same question as the regime of a row.
bool isHarmonicProblemType(std::string_view code)
{
    return contains({"qes", "qms", "fvbr", "pzef"}, code);
}

// As with the harmonic test, coupled codes are not included: mp-qmst-hct and mp-sc-hct give false
// although their rows are transient.
bool isTransientProblemType(std::string_view code)
{
    return contains({"qmst", "hct", "eldt"}, code);
}

// Accepts names made of ASCII letters, digits and underscores that do not begin with a digit:
// "_k1" passes, while "1k", "a-b" and the empty name fail. The emptiness test must come first,
// because name[0] is read right after it.
bool isValidGlobalParameterName(std::string_view name)
{
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])))
        return false;
    // isalnum follows the current C locale and may accept bytes above 0x7F in some of them. The
    // second pass limits the name to ASCII whatever the locale.
    return std::all_of(
               name.begin(), name.end(),
               [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }) &&
           std::all_of(name.begin(), name.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Looks for "t" standing alone as a word, without parsing the expression. "sin(2*t)" uses time;
// "total", "dt" and "t_0" do not, because a letter, digit or underscore touches each t.
bool expressionUsesTime(std::string_view expression)
{
    for (std::size_t i = expression.find('t'); i != std::string_view::npos;
         i = expression.find('t', i + 1)) {
        // The bounds are tested before the neighbours are read, so a t at either end of the text
        // counts as free on that side. The expression "t" alone therefore gives true.
        const bool before = i > 0 && isWordChar(expression[i - 1]);
        const bool after = i + 1 < expression.size() && isWordChar(expression[i + 1]);
        if (!before && !after)
            return true;
    }
    return false;
}

} // namespace kor::solverinput
