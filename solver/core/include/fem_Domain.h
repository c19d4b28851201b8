// Region record of the model: a group of elements with one material, its
// links (material, motion, circuit, sources, not owned), its name (owned)
// and the flags that select physics and post-processing quantities. The
// solver libraries derive their region records from it and read members
// directly, so the member order is fixed. Members whose name an operation
// also takes are stored as name_text, circuit_link, circuit_orientation and
// source_orientation.
#pragma once

#include <cstdint>
#include <vector>

class fem_Source;
class fem_Material;
class fem_Motion;
class fem_Circuit;

class fem_Domain {
public:
    int id;
    int material_id;
    int aux_int_a;                    // copied with the record; not read here
    int aux_int_b;                    // copied with the record; not read here
    double energy;                    // the region's energy as the solvers integrate it
    double aux_value;                 // copied with the record; not read here
    std::uint8_t aux_flag;            // copied with the record; not read here
    std::vector<fem_Source*> sources; // not owned
    fem_Material* material;           // not owned
    fem_Motion* motion;               // not owned
    double* lorenz_velocity;          // provided by the solver libraries; not released here
    double lorenz_angular_velocity;
    fem_Domain* next;
    char* name_text; // owned (new[])
    bool conductor_flag;
    bool source_flag;
    bool eddycurrent_flag;
    bool coreloss_flag;
    bool pmloss_flag;
    bool displacementcurrent_flag;
    bool nonlinear_flag;
    bool force_flag;
    bool heat_flag;
    bool sensitivity_flag;
    bool mortar_master_flag;
    bool bem_flag;
    bool lorenz_flag;
    bool energy_flag;
    bool flux_flag;
    fem_Circuit* circuit_link; // not owned
    int circuit_orientation;   // +1 or -1 in its circuit
    int source_orientation;
    bool mv_band_flag;
    bool remesh_flag;

    fem_Domain();
    // Member by member; the copy gets its own copy of the name.
    fem_Domain(const fem_Domain& other);
    fem_Domain& operator=(const fem_Domain& other);
    ~fem_Domain();

    void set_material(fem_Material* m) { material = m; }
    void set_motion(fem_Motion* m) { motion = m; }
    void set_circuit(fem_Circuit* c) { circuit_link = c; }
    fem_Circuit* circuit() const { return circuit_link; }
    void set_circuit_dir(int dir) { circuit_orientation = dir; }
    int circuit_dir() const { return circuit_orientation; }
    void set_source_dir(int dir) { source_orientation = dir; }
    int source_dir() const { return source_orientation; }
    // Appends the source (not owned); source_flag is left alone.
    void set_source(fem_Source* source) { sources.push_back(source); }
    void set_source(int flag) { source_flag = flag != 0; }
    // Replaces the name by a zero-filled copy of text (strlen + 4 bytes).
    void set_name(const char* text);
    char* name() const { return name_text; }
    // lorenz_velocity[i]; the index is not checked.
    void set_lorenz_v(double v, int i) { lorenz_velocity[i] = v; }
    double lorenz_v(int i) const { return lorenz_velocity[i]; }
    void set_lorenz_angv(double w) { lorenz_angular_velocity = w; }
    double lorenz_angv() const { return lorenz_angular_velocity; }

    bool is_conductor() const { return conductor_flag; }
    void set_conductor(bool on) { conductor_flag = on; }
    bool is_source() const { return source_flag; }
    bool is_eddycurrent() const { return eddycurrent_flag; }
    void set_eddycurrent() { eddycurrent_flag = true; }
    void set_eddycurrent(int flag) { eddycurrent_flag = flag != 0; }
    void unset_eddycurrent() { eddycurrent_flag = false; }
    bool is_coreloss() const { return coreloss_flag; }
    void set_coreloss() { coreloss_flag = true; }
    void set_coreloss(int flag) { coreloss_flag = flag != 0; }
    void unset_coreloss() { coreloss_flag = false; }
    bool is_PMloss() const { return pmloss_flag; }
    void set_PMloss() { pmloss_flag = true; }
    bool is_displacementcurrent() const { return displacementcurrent_flag; }
    void set_displacementcurrent(bool on) { displacementcurrent_flag = on; }
    bool is_nonlinear() const { return nonlinear_flag; }
    void set_nonlinear() { nonlinear_flag = true; }
    bool force_computation() const { return force_flag; }
    void set_force() { force_flag = true; }
    void force_computation_set(bool on) { force_flag = on; }
    void unset_force() { force_flag = false; }
    bool heat_computation() const { return heat_flag; }
    void set_heat() { heat_flag = true; }
    void heat_computation_set(bool on) { heat_flag = on; }
    void unset_heat() { heat_flag = false; }
    bool sensitivity_analysis() const { return sensitivity_flag; }
    void sensitivity_analysis_set(bool on) { sensitivity_flag = on; }
    bool mortar_master() const { return mortar_master_flag; }
    void set_mortar_master(bool on) { mortar_master_flag = on; }
    bool bem() const { return bem_flag; }
    void set_bem() { bem_flag = true; }
    bool lorenz() const { return lorenz_flag; }
    void set_lorenz() { lorenz_flag = true; }
    bool energy_computation() const { return energy_flag; }
    void set_energy() { energy_flag = true; }
    void unset_energy() { energy_flag = false; }
    bool flux_computation() const { return flux_flag; }
    void set_flux() { flux_flag = true; }
    void unset_flux() { flux_flag = false; }
    bool is_mv_band() const { return mv_band_flag; }
    void set_mvband(bool on) { mv_band_flag = on; }
    bool remesh() const { return remesh_flag; }
    void set_remesh(bool on) { remesh_flag = on; }

    // Flags from the linked material (which must be set): conductor and
    // eddy currents when "SIGMA" is not 0, displacement current when
    // "EPSILON" is not 0 (a NaN counts as not 0), nonlinear from the
    // material's B-H flag.
    void conductor_identification();
    void eddycurrent_identification();
    void displacementcurrent_identification();
    void nonlinear_identification();

private:
    void copy_members(const fem_Domain& other);
};
