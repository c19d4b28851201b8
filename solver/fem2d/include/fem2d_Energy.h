// Field-energy evaluator of a solved 2-D problem. Built on the stack after a
// solve; it holds the system and the mesh without owning them and owns one
// 12 x 12 element-matrix buffer (elm_mtx, rows made with new[]). The
// integrations add each triangle's energy (J per metre of depth) to the
// `energy` accumulator of its domain; the listed-triangle forms add into
// the caller's total instead. A nonlinear material gets its B-H spline
// built once, on the first integration that needs it.
#pragma once

class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_Basis;
class fem2d_Solution;
class fem2d_Triangle;
namespace planix_detail {
struct SolutionArrays;
}

class fem2d_Energy {
public:
    Fem2d_Sys* sys = nullptr;   // not owned
    Fem2d_Mesh* mesh = nullptr; // not owned
    double** elm_mtx = nullptr; // owned; null after an unknown kind
    bool cmplx = false;         // complex solution: domain energies are time averages
    double phase_angle = 0.0;   // radians
    double stored_value = 0.0;
    int stored_index = 0;
    int element_type = 0; // 0 nodal elements, 1 edge elements

    // Buffer allocated, real solution, angle 0.
    fem2d_Energy(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_);
    // Buffer allocated, complex solution: its time-averaged energy (the
    // element kernels see it at angle, radians).
    fem2d_Energy(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_, double angle);
    // Stores the members and integrates the energies of solution (null: the
    // mesh's current one): kind 0 nodal elements, kind 1 edge elements. Any
    // other kind prints " Error:energy computation: flag error" and leaves
    // elm_mtx null. A problem type without an element kind throws as the
    // integrations do.
    fem2d_Energy(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_, int kind, double angle, bool cmplx_,
                 fem2d_Solution* solution);
    fem2d_Energy(const fem2d_Energy&) = delete;
    // Member by member; the target gets a buffer of its own with the
    // source's values (a shared buffer would be freed twice).
    fem2d_Energy& operator=(const fem2d_Energy& other);
    ~fem2d_Energy();

    // A new 12 x 12 buffer, values not cleared (a previous one is freed).
    void elm_mtx_allocation();
    // Frees the buffer when set; harmless when called twice.
    void elm_mtx_delete();
    void set_cmplx() { cmplx = true; }

    // Whole-mesh integrations into every domain's `energy` (null solution:
    // the mesh lists' current arrays). A problem type without an element
    // kind prints the message and throws yException2D (11, 4) for the nodal
    // and (11, 3) for the edge form.
    void nodal_element_energy_integration(fem2d_Solution* solution);
    void edge_element_energy_integration(fem2d_Solution* solution);
    // The h-oriented forms with in-plane currents, whose nodal unknown is the
    // out-of-plane field strength H (A/m): mu |H|^2 / 2 over each domain,
    // with the linear permeability (those forms step no B-H curve), printed
    // per domain as the nodal form prints.
    void field_strength_energy_integration(fem2d_Solution* solution);
    // Stores angle, index and value, then the edge integration of the mesh's
    // current arrays; kind is not used.
    void edge_element_energy_integration(short kind, double angle, int index, double value);

    // Listed-triangle integrations: add the energy of the n triangles with
    // the given ids (the triangles' labels mark them and stay set) to
    // *total. An id outside the triangle list, n < 0, or a null list or
    // total throws yException2D (11, 5) before anything is changed.
    void nodal_element_energy_integration(short kind, int n, long* ids, double* total);
    void edge_element_energy_integration(short kind, int n, long* ids, double* total,
                                         fem2d_Solution* solution);
    void edge_element_energy_integration_z(short kind, int n, long* ids, double* total);

    // Element energies (J/m) of one triangle; null solution: the mesh lists.
    double nodal_element_energy(short kind, fem2d_Triangle* t, fem2d_Basis& basis,
                                fem2d_Solution* solution);
    double nodal_element_energy_mech(short kind, fem2d_Triangle* t, fem2d_Basis& basis,
                                     fem2d_Solution* solution);
    double edge_element_energy(short kind, fem2d_Triangle* t, fem2d_Basis& basis,
                               fem2d_Solution* solution);
    double edge_element_energy_z(short kind, fem2d_Triangle* t, fem2d_Basis& basis,
                                 fem2d_Solution* solution);

private:
    // The kernels on arrays resolved once per integration; a complex
    // solution seen at angle (radians).
    double nodal_element_energy_of(short kind, fem2d_Triangle* t, const fem2d_Basis& basis,
                                   const planix_detail::SolutionArrays& a, double angle);
    double nodal_element_energy_mech_of(short kind, fem2d_Triangle* t, const fem2d_Basis& basis,
                                        const planix_detail::SolutionArrays& a, double angle);
    double edge_element_energy_of(short kind, fem2d_Triangle* t, const fem2d_Basis& basis,
                                  const planix_detail::SolutionArrays& a, double angle);
    double edge_element_energy_z_of(short kind, fem2d_Triangle* t, const fem2d_Basis& basis,
                                    const planix_detail::SolutionArrays& a, double angle);
};
