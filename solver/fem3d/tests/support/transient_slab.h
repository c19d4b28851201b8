// The conducting slab of the transient-magnetics cases: copper (5.8e7 S/m)
// of thickness d = 10 mm between z = 0 and z = d, a column of 2 x 2 bricks
// of side h = d / layers, infinite in x and y by n x A = 0 and the grounded
// potential on the y walls (references 3 and 4) that its induced currents
// cross, under a tangential field H_x(t) on both faces: a field-intensity
// source over the copper. Shared with runnex's tests.
#pragma once

#include <string>

namespace voluna_test {

inline constexpr double kSlabSigma = 5.8e7;    // S/m
inline constexpr double kSlabThickness = 0.01; // m

struct TransientSlab {
    int layers = 20;
    double dt = 1e-5;
    int steps = 20;
    std::string field = "1000*(t>1e-12)"; // H_x(t), A/m, an expression in t
    std::string formulation = "primal";
    std::string code = "qmst";
    double frequency = 50.0;
    std::string mu_r = "1.0"; // a number or a {"bh_curve": ...} object
    std::string unit = "mm";  // the problem's length unit (the mesh file stays in millimetres)
    std::string source = "MagneticFieldIntensity"; // or "FluxDensity", `field` then in T
    std::string magnet; // a "PermanentMagnet" value over the copper, e.g. "[800, 0, 0]"
    std::string sigma;  // the conductivity's value (empty: kSlabSigma)
};

// tau = mu0 sigma d^2 / pi^2, the time constant of the slowest mode.
double slab_time_constant();
// The problem document of the slab.
std::string transient_slab_json(const TransientSlab& c);
// The slab as the field analysis of a transient magneto-thermal chain
// ("mp-qmst-hct"): an insulated heat analysis whose conductivity of 1e6
// W/(m K) keeps the slab isothermal and whose heat capacity of 1 J/(m^3
// K) lifts each step's rise well above the printed digits, heat_steps
// steps of heat_dt from initial (K).
std::string magneto_thermal_slab_json(const TransientSlab& c, double heat_dt, int heat_steps,
                                      double initial = 0.0);
// Its mesh, in millimetres.
void write_transient_slab_prbmsh(const std::string& path, const TransientSlab& c);

} // namespace voluna_test
