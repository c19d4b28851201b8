// Steps the multiphysics chains share: the process-wide coupling step index,
// stage lines, per-step records, binding one analysis's conditions to the
// shared mesh, the analyses' type checks and the element loss densities.
#pragma once

class Fem3d_Mesh;
class Fem3d_Sys;
class fem3d_Coupling;
class fem3d_Solution;

namespace voluna::detail {

// The coupling step a chain is at (0 outside a chain); one chain per process.
int multiphysics_step_index();
void set_multiphysics_step_index(int step);

// Prints console, sends text to the main system's progress object and asks
// its cancel query; true when cancelled.
bool chain_stage(const fem3d_Coupling* c, const char* console, const char* text);
// Sends a position (and, when given, a message first); true when cancelled.
bool chain_position(const fem3d_Coupling* c, int position);
void chain_message(const fem3d_Coupling* c, const char* text);

// The record of coupling step `step` of sys: the list's first (its vectors
// allocated) at step 0, else a new record behind `last` with the next index.
// `last` becomes the record.
fem3d_Solution* step_record(Fem3d_Sys* sys, Fem3d_Mesh* mesh, int step, fem3d_Solution*& last);

// Makes sys's sources and conditions the ones on the shared mesh's domains
// and panels, and identifies its elements' domains.
void bind_analysis(Fem3d_Sys* sys, Fem3d_Mesh* mesh);

// Analysis `index` (0 or 1) of the record, which must be of problem type
// `type`: else yException3D (4, 1050009) naming the analysis and the chain.
Fem3d_Sys* analysis_of_type(const fem3d_Coupling* c, int index, int type, const char* chain);
// Analysis `index` of one of two types.
Fem3d_Sys* analysis_of_types(const fem3d_Coupling* c, int index, int type, int other,
                             const char* chain);

void zero_losses(Fem3d_Mesh* mesh);
// The points' temperature array (the record's work array) filled with t.
void start_temperatures(fem3d_Coupling* c, double t);
// Builds the label tables of both analyses.
void build_labels(fem3d_Coupling* c);
// True when a material of sys depends on the temperature.
bool temperature_dependent(const Fem3d_Sys* sys);

} // namespace voluna::detail
