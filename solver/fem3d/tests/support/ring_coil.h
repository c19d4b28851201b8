// The ring of ring_mesh.h (1 <= r <= 2 m, 1 m high, 1 S/m, one cell of
// air around it) driven through its cross-section (panel 5) by one
// "Current" or "Voltage" source, as problem text: magnetostatics ("ms") or
// the transient ("qmst", from rest) with the potential fixed on the outer
// faces.
#pragma once

#include <string>

namespace voluna_test {

struct CoilCase {
    std::string code = "qmst";
    std::string source = "Current"; // or "Voltage"
    std::string value = "1.0";      // the source's value (A or V)
    std::string v_type = "scalar const";
    bool eddy = false; // the ring's domains carry eddy currents
    double dt = 0.1;
    int steps = 3;
    int nr = 2, nphi = 24, nz = 2;
    std::string ring = "1.0";    // the ring's "mu_r"
    std::string around = "1.0";  // the "mu_r" of the cells around the ring
    std::string sigma = "1.0";   // the ring's "sigma"
    double phase = 0.0;          // degrees, the source's "phase" when not 0
    std::string geo_type = "p";  // the source's "geo_type": "d" for a domain's
    std::string terminals = "5"; // the source's "geo_id" and any keys after it
    bool prisms = false;         // the ring of prisms (write_ring_prbmsh's)
    bool reversed = false;       // prisms' local edges against global ones
    bool prism_layers = false;   // prisms in the air's layers below and above the ring only
    bool air = true;             // the cell of air round the ring (else the ring fills the grid)
    std::string second;          // a second source item (its JSON object), if any
};

// The problem text of c.
std::string coil_json(const CoilCase& c);
// base + ".prbmsh" (the ring in mm, with its air cell when c.air) and
// base + ".json".
void write_coil_case(const std::string& base, const CoilCase& c);

} // namespace voluna_test
