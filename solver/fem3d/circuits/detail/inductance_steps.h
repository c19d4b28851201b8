// Steps the two magnetostatic inductance extractions share: the port
// count, the solution count of the progress positions, the progress report,
// the checks of a port's sides and the problem setting kept for a scope.
#pragma once

class Fem3d_Sys;
class fem_Circuit_Port;

namespace voluna::detail {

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
