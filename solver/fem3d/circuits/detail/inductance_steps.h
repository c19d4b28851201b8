// Steps the two magnetostatic inductance extractions share: the port
// count, the solution count of the progress positions, the progress report,
// the checks of a port's sides and the problem setting kept for a scope.
#pragma once

class Fem3d_Sys;
class fem_Circuit_Port;

namespace voluna::detail {

// The lines both extractions print around their source and field solves.
inline constexpr const char* kSourceField = "\n Calculation of source field, fem3d_sys->problem_type=%d\n";
inline constexpr const char* kSourceFormulation = " fem3d_sys->formulation=%d\n";
inline constexpr const char* kReinitiation = "\n Reinititation for magnetostatic, fem3d_sys->problem_type=%d\n";
inline constexpr const char* kReinitiationFormulation = " fem3d_sys->forumlation=%d\n";
inline constexpr const char* kScaling = " fem3d_mesh->scaling_factor=%e\n";
inline constexpr const char* kPortTime =
    "Inductance extraction: port %s (%d of %d) solved and integrated in %.3f s\n";

// A magnetostatic problem in the vector potential (1; also "both", 2,
// when both is set) with a solution record: else yException3D (4,
// 1050009), "not available in this build" or (10, 4). The port flag is
// cleared and the formulation numbers exchanged once.
void prepare_inductance_extraction(Fem3d_Sys* sys, bool both);

int count_ports(const Fem3d_Sys* sys);
// The solutions of the system's list (the frequencies of a sweep), at least 1.
int solution_count(const Fem3d_Sys* sys);
// Progress position and cancel query; true when the host cancels.
bool report(Fem3d_Sys* sys, int position);
// A port is excited from its first panels: one without throws
// yException3D (3, 1050031) naming it.
void require_first_side(const fem_Circuit_Port* p);
bool has_second_side(const fem_Circuit_Port* p);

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
