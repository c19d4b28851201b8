// Steps the inductance extractions share (magnetostatic by voltage and by
// current sources, eddy-current): the port count, the solution count of the
// progress positions, the progress report, the checks of a port's sides,
// the problem setting kept for a scope and the port loop.
#pragma once

#include <chrono>
#include <functional>

class Fem3d_Mesh;
class Fem3d_Sys;
class fem_Circuit_Port;

namespace voluna::detail {

// The lines both extractions print around their source and field solves.
inline constexpr const char* kSourceField =
    "\n Calculation of source field, fem3d_sys->problem_type=%d\n";
inline constexpr const char* kSourceFormulation = " fem3d_sys->formulation=%d\n";
inline constexpr const char* kReinitiation =
    "\n Reinititation for magnetostatic, fem3d_sys->problem_type=%d\n";
inline constexpr const char* kReinitiationFormulation = " fem3d_sys->forumlation=%d\n";
inline constexpr const char* kScaling = " fem3d_mesh->scaling_factor=%e\n";
inline constexpr const char* kPortTime =
    "Inductance extraction: port %s (%d of %d) solved and integrated in %.3f s\n";

// A magnetostatic problem with a solution record, in the scalar potential
// (0), the vector potential (1) or both (2) once the formulation numbers
// are exchanged (which happens once): else yException3D (4, 1050009) or
// (10, 4). The port flag is cleared.
void prepare_inductance_extraction(Fem3d_Sys* sys);

// The checks of the extractions by voltage boundary conditions: problem
// type `type` with ports, a solution record and a Dirichlet boundary to
// ground the terminals, each port with a first side; else yException3D (4,
// 1050009), (10, 4) or (3, 1050031), the message starting with `what`.
void require_voltage_ports(const Fem3d_Sys* sys, int type, const char* what);
// Sends "Extracting port <pass>..." with a context and a progress object;
// true when the host cancels.
bool announce_pass(Fem3d_Sys* sys, int pass);

int count_ports(const Fem3d_Sys* sys);
// The solutions of the system's list (the frequencies of a sweep), at least 1.
int solution_count(const Fem3d_Sys* sys);
// Progress position and cancel query; true when the host cancels.
bool report(Fem3d_Sys* sys, int position);
// A port is excited from its first panels: one without throws
// yException3D (3, 1050031) naming it.
void require_first_side(const fem_Circuit_Port* p);
bool has_second_side(const fem_Circuit_Port* p);

// The port loop: for each port k (in list order) its field, field(k, port)
// (0, kCancelled or the failed-solve status); with node_source_fluxes the
// fluxes it links with every port's node-port source
// (fem3d_Flux::domain_flux_integration_by_node_src); the time line (the
// first port's from start, which the caller takes before assembling the
// field; the later ones their own), the processor time, and the progress
// position ((a + 1) P + k + 1) 100 / (S P) / 2 with its cancel query.
// Returns 0, kCancelled or the status.
int solve_and_integrate_ports(Fem3d_Sys* sys, Fem3d_Mesh* mesh, int a,
                              std::chrono::steady_clock::time_point start, bool node_source_fluxes,
                              const std::function<int(int, fem_Circuit_Port&)>& field);

// Problem type and formulation put back when the scope ends.
struct KeptSetting {
    Fem3d_Sys* sys;
    int problem_type, formulation;
    explicit KeptSetting(Fem3d_Sys* s);
    KeptSetting(const KeptSetting&) = delete;
    KeptSetting& operator=(const KeptSetting&) = delete;
    ~KeptSetting();
};

} // namespace voluna::detail
