// The winding of a three-phase machine model as the motor applications of
// the circuit extraction see it: coil sources (Current or CurrentDensity
// sources of the problem), phase coils (domains whose first source is a
// named current density, the phase its first letter) and the sources the
// ports need in their conductor domains. Also the state a d-q sweep
// changes and puts back: magnetisation, source values, frozen flags. The
// name and domain look-ups serve the port extractions as well.
#pragma once

#include <utility>
#include <vector>

class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_Domain;
class fem2d_PortList;
class fem_Source;

namespace planix_circuits {

// Coil sources of the system in list order.
std::vector<fem_Source*> coil_sources(const Fem2d_Sys* sys);

// Exact name comparison; false when either name is missing.
bool same_name(const char* a, const char* b);

fem2d_Domain* domain_by_id(const Fem2d_Mesh* mesh, int id);

struct PhaseCoil {
    fem2d_Domain* domain;
    fem_Source* source;
    int phase;   // 0 A, 1 B, 2 C
    double area; // model units
};

// The domains of the mesh whose first source is a named current density
// of phase "A", "B" or "C" (first letter), in domain-list order.
std::vector<PhaseCoil> phase_coils(Fem2d_Mesh* mesh);

// True when a source of the system covers the domain id.
bool has_source_for(const Fem2d_Sys* sys, int domain_id);

// A current-density source of value 0 named name (the text, not a copy)
// for the domain id, appended to the system's source list and attached to
// the domain, which is returned (null when the mesh has none of that id).
fem2d_Domain* add_port_source(Fem2d_Sys* sys, Fem2d_Mesh* mesh, char* name, int id);

// Every conductor domain of every port gets a current-density source when
// no source of the system covers it (value 0, named after the port,
// appended to the source list and attached to the domain). With
// set_directions the sources that do cover a domain take the port's
// direction sign of that conductor.
void give_port_domains_sources(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_PortList* ports,
                               bool set_directions);

// Per port: the area of every domain whose first source is a coil source
// named like the source of the port's first conductor domain. A port
// without such area throws yException2D (11, 33).
std::vector<double> port_areas_by_name(Fem2d_Mesh* mesh, fem2d_PortList* ports);

// Name of the first source of the first domain with that id that has a
// source; null when there is none.
const char* driving_name(const Fem2d_Mesh* mesh, int id);

// Sum of the conductor flux integrals over every domain whose first
// source is a coil source named name (the field on the mesh).
double flux_over_named(Fem2d_Sys* sys, Fem2d_Mesh* mesh, const char* name);

// The magnetisation (components 0 and 1 of every PermanentMagnet source),
// the scalar values of every source and the frozen flags of the triangles,
// as they were at construction; put back on destruction.
class WindingState {
public:
    WindingState(Fem2d_Sys* sys, Fem2d_Mesh* mesh);
    ~WindingState();
    WindingState(const WindingState&) = delete;
    WindingState& operator=(const WindingState&) = delete;

    // The saved magnetisation back on the magnets (or 0 on all of them).
    void magnets_on() const;
    void magnets_off() const;

private:
    struct Magnet {
        fem_Source* source;
        double m[2];
    };
    Fem2d_Mesh* mesh_;
    std::vector<Magnet> magnets_;
    std::vector<std::pair<fem_Source*, double>> values_;
    std::vector<bool> frozen_;
};

} // namespace planix_circuits
