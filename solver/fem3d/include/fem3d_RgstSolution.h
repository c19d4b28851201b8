// The result-file writer of the 3-D library: one record names one output
// file after a borrowed base name (the system's case path), opens it,
// writes one kind of result and closes it: `.korres`/`.korsrc` solution
// files, element field texts, the circuit current table and legacy VTK.
//
// The record owns its file name, its open file and its work arrays; system,
// mesh, base name and temperature array are borrowed. Records are not
// copied, so exactly one of them closes the file and frees the arrays.
// A file that cannot be opened throws yException3D (10, 4) naming it.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

class Fem3d_Mesh;
class Fem3d_Sys;
class fem3d_Coupling;
class fem3d_Domain;
class fem3d_Element;
class fem3d_Force;
class fem3d_Solution;
class fem3d_SolutionList;
namespace voluna::detail {
struct HeldElement;
struct HeldGeometry;
} // namespace voluna::detail

class fem3d_RgstSolution {
public:
    Fem3d_Sys* sys = nullptr;
    Fem3d_Mesh* mesh = nullptr;
    double* temperature = nullptr; // per point id; not owned
    int kind = -1;                 // result kind 0 .. 8
    int time_steps = 1;
    const char* base_name = nullptr; // not owned
    std::string file_name;
    FILE* file = nullptr;
    FILE* read_file = nullptr;
    int current_step = 1;
    int** element_points = nullptr; // four input-mesh point ids per element id
    double* nodal_values = nullptr;
    double* vector_x = nullptr;
    double* vector_y = nullptr;
    double* vector_z = nullptr;
    double* weights = nullptr;
    int vtype_code = -1; // layout of the .korres body, set by write_header_korres
    int step_unit = -1;  // 0 seconds, 1 degrees, 2 metres
    bool mask_pending = true;
    bool point_header_pending = true;

    fem3d_RgstSolution(const char* base, int kind_);
    // Time-harmonic form: the steps are the real and the imaginary part.
    fem3d_RgstSolution(const char* base, int kind_, int steps);
    // The `.korres` form.
    fem3d_RgstSolution(const char* base, Fem3d_Sys* sys_, Fem3d_Mesh* mesh_);
    fem3d_RgstSolution(const fem3d_RgstSolution&) = delete;
    fem3d_RgstSolution& operator=(const fem3d_RgstSolution&) = delete;
    // Frees the element points, the arrays and closes an open file.
    ~fem3d_RgstSolution();

    // One row of four ints per element id (the list's next free id).
    void allocate_element();
    void delete_element();
    void reset_mask() { mask_pending = true; }
    void unset_mask() { mask_pending = false; }
    void reset_scalar_header() { point_header_pending = true; }
    // The mesh neither moves nor changes while this record writes its VTK
    // files: the geometry section's text, the elements' corner angles and
    // the tetrahedra's maps are made at the first file and reused.
    void hold_mesh_geometry();

    // Names by kind: base + suffix + ".sol" (printing " type = <suffix>").
    void field_file_name();
    void err_file_name();
    void energy_file_name();
    // base + label digit (0 or 1) + "_<subproblem>" + ".korres"; with
    // source set base + "_<subproblem>" + ".korsrc".
    void field_file_name_korres(int label, bool source);
    // base + the analysis's word of a coupled code + ".korres".
    void field_file_name_korres_couple(int label, fem3d_Coupling* coupling, int index,
                                       const char* code);
    // base + "_<number>" (number >= 0) + ".vtk".
    void field_file_name_vtk(int number);

    void open_field_file();
    void open_field_file_korres(int label, bool source);
    void open_field_file_korres_couple(int label, fem3d_Coupling* coupling, int index,
                                       const char* code);
    void open_field_file_korres_test();
    // Closes the file; a write error seen on it throws yException3D (10, 5).
    void close_field_file();

    void write_header();
    void write_header_korres(int label);
    // One section per solution: the label line and the blocks of vtype_code.
    void register_field_korres(fem3d_SolutionList* list);
    void register_field_korres_singlesolution(fem3d_Solution* solution);
    void register_field_korsrc(fem3d_SolutionList* list);
    // One line per entry from the mesh lists' current arrays.
    void register_field_korres(double step_value);
    void register_circuit_current(double stop_time, double time_step);
    void write_transient_current(const double* values, int first, int count);

    // Element field texts (solid-angle averaged per domain, one line per
    // element of four corner values or twelve components).
    void register_one_form_field(short material_code, double coefficient, int vector_flag);
    void register_one_form_field(short material_code, double coefficient, int vector_flag, int step,
                                 double step_value);
    void register_two_form_field(short material_code, double coefficient, int vector_flag);
    void register_two_form_field(short material_code, double coefficient, int vector_flag, int step,
                                 double step_value);
    void register_scalar_field(fem3d_Domain* domain);
    void register_vector_field(fem3d_Domain* domain);
    void register_scalar_potential();

    // Legacy VTK: file start, geometry sections and attribute sections.
    void open_field_file_vtk(int number);
    void write_header_vtk();
    void register_mesh_vtk();
    void register_mask_vtk();
    void register_scalar_potential_vtk(short material_code, double coefficient,
                                       int temperature_flag);
    // Edge-element fields at the element barycentres. One-form: mode 0 the
    // corner-averaged magnitude ("Bmag", "IntensityE" for wave problems),
    // mode 1 cell vectors (material code 2 "B", -1 "T", 0 "D", 1 "J") times
    // the material factor. Two-form: field type 2 the flux density "B"
    // (curl plus mu M of permanent magnets; the vectors stay for
    // register_scalar_b_vtk), 1 the eddy-current density "J" (mode 0: point
    // magnitudes "Mag_J"), -1 the curl as "J"; phase in radians, -1 static.
    // Prisms and hexahedra throw yException3D (11, 0).
    void register_one_form_field_vtk(short material_code, double phase, int mode);
    // The static one-form field (real edge and nodal values) times the
    // material factor and factor: mode 0 point magnitudes "IntensityE"
    // followed by the cell scalars "mask", mode 1 cell vectors "J" and "JC"
    // (after the mask, which it writes when none was).
    void register_one_form_field_dc_vtk(short material_code, double factor, int mode);
    void register_two_form_field_vtk(short field_type, double phase);
    void register_two_form_field_vtk(short field_type, double phase, int mode);
    // Point means of |B| of the last flux-density pass, as "B(point)".
    void register_scalar_b_vtk();
    // Point scalars "Charge_Density" (C/m^2) on the Dirichlet surfaces of an
    // electric problem's nodal potential (with the point-data header when
    // it is pending); another problem type throws yException3D (4, 1050009).
    void register_charge_density_vtk(short unused, double unused2);
    void register_nodal_force_vtk(fem3d_Force& force);
    // Point fields of an elastic solution (problem types 15 to 17 and 19
    // to 21; others write nothing): the displacement components and
    // vector, the strain and stress tensors, the von Mises stress and the
    // points' forces times force_scale; the elements' centre points keep the
    // stress of their last corner for a following stress-stiffness
    // assembly. With a frequency, ln P of the equivalent radiated power is
    // printed. A forced vibration (type 16) adds the imaginary arrays, named
    // with "_imag", to the same section.
    void register_mechanical_field_data_vtk(short material_code, double force_scale);
    // Point fields of a piezoelectric solution (types 22 to 24; others
    // write nothing): displacement, potential ("volt"), strain, stress,
    // von Mises stress and the points' forces.
    void register_mechanical_field_piezo_data_vtk(short material_code, double force_scale);

    // Reading element field files back. The probes name the field, error
    // or energy file of the record's kind and tell whether it opens for
    // reading (the file is closed again).
    bool open_field_file_to_read();
    bool open_err_file_to_read();
    bool open_energy_file_to_read();
    // The element lines of the file named by file_name into caller arrays
    // indexed by element id (scalar: four corner arrays; vector: twelve,
    // array 4 c + k component c of corner k), each at least the mesh's
    // element-id span long: every step (the last one stays), steps 1 and 2,
    // or the last step whose value is at most x and the first beyond it
    // (their values out; equal values end as v and v + 1). A file that
    // cannot be opened, or an element id outside the span, raises
    // yException3D (3, 1050017) naming the file.
    void load_scalar_field(double* values[4]);
    void load_scalar_field(double* step1[4], double* step2[4]);
    void load_scalar_field(double* below[4], double* above[4], double x, double& below_value,
                           double& above_value);
    void load_vector_field(double* values[12]);
    void load_vector_field(double* step1[12], double* step2[12]);
    void load_vector_field(double* below[12], double* above[12], double x, double& below_value,
                           double& above_value);
    // The area-weighted sums of the element flux densities (left by a
    // flux-density VTK pass, by element id) over the facets referenced 129
    // (rotor section) and 124 (stator section), printed with their norms and
    // ratio; the vectors are freed. Without them it raises yException3D
    // (10, 4).
    void get_section_b();

private:
    void form_name(const std::string& name);
    void open_for_writing();
    void free_arrays();
    void zeroed_element_vectors();
    void zeroed_point_values();
    // value times the element's solid angles (held ones when given) into
    // nodal_values, the angles into weights.
    void add_to_corners(fem3d_Element& el, double value,
                        const voluna::detail::HeldElement* held = nullptr);
    void curl_vectors(short field_type, double phase);
    void current_density_vectors(double phase, bool magnitudes);
    void add_magnetisation(const fem3d_Element& el, double* b) const;
    // The one- or two-form element field lines of every domain.
    void register_form_field(bool two_form, short material_code, double coefficient,
                             int vector_flag);
    // The step line "%d %e", then the step's field lines.
    void register_form_step(bool two_form, short material_code, double coefficient, int vector_flag,
                            int step, double step_value);
    // value times the corner angles into the vector arrays (vector form) or
    // |value| into nodal_values, the angles into weights.
    void add_field_to_corners(fem3d_Element& el, const double* value, bool vector_form);

    // The shared reader of the load forms (form 0 all steps, 1 two steps,
    // 2 the bracket of x).
    void load_element_field(int components, int form, double** first, double** second, double x,
                            double* below_value, double* above_value);

    int element_rows_ = 0;
    std::shared_ptr<voluna::detail::HeldGeometry> held_;
    // The geometry section of the VTK file into f.
    void write_mesh_vtk(FILE* f);
    // The held entries when the mesh is held and they match its list.
    voluna::detail::HeldGeometry* held_geometry();
};
