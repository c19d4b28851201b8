// Post-processing of electrical-machine runs on the field held in the mesh:
// per-triangle loss densities (iron core loss by a three-term model,
// permanent-magnet loss, ohmic loss) in a time-domain form, called once per
// time step, and in a frequency-domain form for a time-harmonic solution;
// the triangles' accumulated loss, legacy ASCII VTK files of the densities,
// text tables of total losses over time, the air-gap flux density and the
// flux linkage of the conductors. Totals are in W per metre of depth.
// The object owns `file_name` and the B histories (a copy gets its own and
// no open file); the files are closed by their close operations only.
// Member order is read by other code.
#pragma once

#include <cstdio>

class Fem2d_Mesh;
class Fem2d_Sys;

class KORMotor2D {
public:
    Fem2d_Sys* fem2d_sys;   // not owned
    Fem2d_Mesh* fem2d_mesh; // not owned
    char* file_name;        // the last file name built, owned
    const char* case_name;  // prefix of the file names and title of the VTK files; not owned
    std::FILE* vtk_file;
    std::FILE* ohmic_loss_file; // kind 2
    std::FILE* core_loss_file;  // kind 3
    double total_ohmic_loss;
    double total_core_loss;
    double total_pm_loss;
    double* peak_B;     // per triangle, the largest |B| so far, owned
    double* previous_B; // per triangle, |B| at the previous evaluation, owned

    // Zeroes every triangle's accumulated loss.
    KORMotor2D(Fem2d_Sys* sys, Fem2d_Mesh* mesh, const char* case_name_);
    KORMotor2D(const KORMotor2D& other);
    KORMotor2D& operator=(const KORMotor2D& other);
    // Frees the file name and the histories; closes no file.
    ~KORMotor2D();

    // Zeroed |B| histories, one value per triangle.
    void initiation_historical_B();
    // Loss densities of the flagged domains with material property a: the
    // time-domain forms (after initiation_historical_B, once per step) and
    // the frequency-domain forms at f. Each writes its cell block into the
    // open VTK file; a writer without its file throws yException2D.
    void core_loss(short a);
    void core_loss(short a, double f);
    void PM_loss(short a);
    void PM_loss(short a, double f);
    void copper_loss(short a);
    void copper_loss(short a, double f);
    void write_TotalLoss_vtk();
    // |B| per node along the edges of `edge_reference` into `path`.
    void air_gap_flux_density(const char* path, short a, double factor, int edge_reference);
    // Rewrites "flux_linkage_ABC.txt" with one line at `time`.
    void flux_linkage_ABC(double time);

    void open_post_processing_file_vtk(int kind, int number);
    void open_post_processing_file_txt(int kind, int number);
    void post_processing_file_name_vtk(int number, int kind);
    void post_processing_file_name_txt(int number, int kind);
    void write_header_vtk();
    void register_mesh_vtk();
    void register_mask_vtk();
    void write_transient_results_txt(int kind, double time);
    void write_transient_ohmicloss_txt(double time);
    void write_transient_coreloss_txt(double time);
    void close_field_file();
    void close_post_processing_txt_file(int kind);

    // No effect.
    void rotor_force() {}
    void instantaneous_speed() {}
    void core_loss_coefficient_calculation() {}
    void calculate_total_loss() {}

private:
    int triangle_count() const;
};
