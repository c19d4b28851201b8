// Source and boundary-value helpers of the solution set-up: Dirichlet values
// into a nodal array, the first Current source (or Current terminal) at a
// time, and the count of terminal sources.
#pragma once

class Fem2d_Mesh;
class fem2d_BndcdList;
class fem_SourceList;

// target[0][id] = the value of every Dirichlet entry whose id is the
// point's boundary reference (the last such entry wins).
void assign_dirichlet_values(double** target, Fem2d_Mesh* mesh, fem2d_BndcdList* bc);
// The first Current source (kind 1), updated to time t: its value; 0 when
// there is none.
double update_current_source_time(fem_SourceList* sources, double t);
// The same for the first Current source on a panel (a terminal, which
// drives the steady current); a Current bound to a domain alone is passed
// over.
double update_terminal_current_time(fem_SourceList* sources, double t);
// *count = the number of terminal sources; true when there is one.
bool count_terminal_sources(fem_SourceList* sources, int* count);
