// The per-element workspace of the 3-D assembly: the element map J with its
// metric products G = J^T J (curls, facet functions) and H = J^-1 J^-T
// (gradients, edge functions), the element's coefficient (times the length
// scale where a metric is built) and the kernels that write one element
// matrix each into the caller's 20 x 20 result rows (not owned).
//
// Coefficients are SI values; lengths are mesh units and `scale` metres per
// unit. A flat element, a prism not extruded along z, a hexahedron that is
// not an axis-aligned brick and a zero coefficient in a kernel that divides
// by it are refused with yException3D naming the domain.
#pragma once

#include "fem_Jacobian2.h"
#include "fem_Jacobian3.h"

class fem3d_Basis;
class fem3d_Element;
class fem3d_Facet;
class fem3d_Hexa_Basis;
class fem3d_Point;
class fem3d_Prism_Basis;
class fem3d_Triangle_Basis;
class fem_Material;
class fem_Vector3;

class fem3d_elementary_matrix {
public:
    int rows;
    int cols;
    short material_code;
    fem3d_Basis* tetra_basis;
    fem3d_Prism_Basis* prism_basis;
    fem3d_Hexa_Basis* hexa_basis;
    fem_Jacobian3 jacobian;
    double det_abs;
    double facet_area[4];
    fem3d_Triangle_Basis* triangle_basis;
    fem_Jacobian2 facet_jacobian; // set by the caller, with ji_jit computed
    double facet_det_abs;
    double** result; // the caller's 20 rows of at least 20 values
    double coefficient;
    double tensor_diag[3];
    double** elasticity; // owned 6 x 6 (property code 8 only)
    double scale;
    int n_second;
    int n_nodal;
    int n_face_fn;
    int n_edge_unknowns;
    int element_kind; // 0 tetrahedron, 1 prism, 2 hexahedron, 3 boundary triangle

    // Builds the map of the element (kind 0, 1 or 2), records its volume and
    // orientation, takes the coefficient from the domain's material when it
    // is 0 (property code material_code) and the metric of metric_kind (1:
    // G, H, or H = J^-1 T J^-T of the tensor T; 2: G, or J^T r J of the
    // anisotropic tensor's reciprocal_tensor r; other: none).
    fem3d_elementary_matrix(short material_code_, fem3d_Element* element, double coefficient_,
                            double** result_, double scale_, int metric_kind);
    fem3d_elementary_matrix(const fem3d_elementary_matrix&) = delete;
    fem3d_elementary_matrix& operator=(const fem3d_elementary_matrix&) = delete;
    ~fem3d_elementary_matrix();

    // Sets rows x cols (at most 20 each) and zeroes that block of result.
    void reset_matrix(int n_rows, int n_cols);

    void one_form_reference_matrix();
    void one_form_stiffness_matrix();
    void one_form_curl_two_form_matrix();
    void two_form_mass_matrix();
    void two_form_one_form_reference_matrix();
    void one_form_mass_matrix();
    void one_form_mass_matrix_extended();
    void nodal_stiffness_matrix();
    void nodal_one_form_coupling_matrix();
    void nodal_one_form_coupling_matrix_plain();
    void nodal_mass_matrix();
    void nodal_integral_vector();
    void facet_nodal_integral_matrix();
    void facet_nodal_pair_matrix();
    void one_form_conductor_flux_matrix(int use_coefficient);
    void one_form_curl_integral_matrix(int use_coefficient);
    void nodal_velocity_curl_matrix(const fem_Vector3& v);
    void one_form_velocity_curl_matrix(const fem_Vector3& v);
    void facet_curl_curl_matrix();
    void facet_nodal_stiffness_matrix();
    void facet_nodal_one_form_matrix();
    void facet_one_form_mass_matrix();
    void facet_edge_integral_matrix(fem3d_Facet* facet);
    void nodal_elastic_stiffness_matrix();
    void nodal_stress_stiffness_matrix(fem3d_Point* point);
    void nodal_piezo_matrix();
    // The electric conductivity of element's material as the element
    // matrix takes it: an expression in T at the element's temperature,
    // else the material's number.
    static double conductivity(const fem3d_Element* element);
    // Its permeability (H/m) likewise: a relative permeability's
    // expression in T times mu0, else the material's number.
    static double permeability(const fem3d_Element* element);
    // The reciprocal r of element's anisotropic tensor of code as the curl
    // metric weighs by it: a diagonal tensor's entries' reciprocals (a zero
    // entry stays 0), a full tensor's matrix inverse. A full tensor that is
    // singular or not finite is refused with yException3D naming the domain.
    static void reciprocal_tensor(const fem3d_Element* element, short code, double (&r)[3][3]);
    // An anisotropic material's tensor of code (0 epsilon, 1 sigma, 2 mu)
    // into t; true when it has a non-zero entry off its diagonal.
    static bool full_tensor(fem_Material* m, short code, double (&t)[3][3]);

private:
    void check_shape(const fem3d_Element* element) const;
    void derive_coefficient(const fem3d_Element* element);
    void build_metric(const fem3d_Element* element, int metric_kind);
    // 1 / (D c) of the kernels that divide by the coefficient.
    double reluctive_factor() const;
    void add_elastic_block(double volume);

    const fem3d_Element* element_ = nullptr; // for the messages
};
