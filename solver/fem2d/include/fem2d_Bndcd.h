// Entries of the 2-D boundary-condition list that prescribe values: the
// common part of Dirichlet and nodal entries, and the Dirichlet, nodal,
// Neumann, floating-potential and mixed entries. Plain records read directly
// by the formulations, so the member order is fixed. Every entry owns its
// name (a zero-filled copy of strlen + 4 bytes) and, for a Dirichlet entry,
// its time table, spline and compiled expression; the cut edge belongs to
// the mesh. Entries are made with new and deleted by the list.
#pragma once

#include <memory>
#include <vector>

class Fem_Spline;
class fem2d_Edge;

namespace planix::detail {
class ExpressionHandle;
} // namespace planix::detail

// Common part of the Dirichlet and nodal entries.
class fem2d_Bndcd {
public:
    int id = 0;                   // reference compared with edge and point references
    int panel_ref = -1;           // "geo_id" of a panel; a source terminal's panel
    int domain_ref = -1;          // "geo_id" of a domain; a source terminal's domain
    std::vector<int> domain_refs; // multiple-reference form of the problem reader
    std::vector<int> panel_refs;
    std::vector<int> all_refs;
    bool is_terminal = false;        // lies on a conductor boundary
    bool is_source_terminal = false; // made from a source by add_source_terminals
    bool extract = false;
    double value_ = 0.0;        // the prescribed value
    bool component_set[4] = {}; // per-component values of a vector field
    double component_values[4] = {};
    char* name_ = nullptr;
    fem2d_Edge* cut_edge = nullptr; // set by the cut construction; not owned
    double cut_orientation = 0.0;   // +1 or -1 factor of the cut edge

    fem2d_Bndcd() = default;
    // Copies id, panel and domain ids, the flags, the value, the components
    // and the name; not the reference lists nor the cut.
    fem2d_Bndcd(const fem2d_Bndcd& other);
    fem2d_Bndcd& operator=(const fem2d_Bndcd&) = delete;
    ~fem2d_Bndcd();

    double value() const { return value_; }
    void set_value(double v) { value_ = v; }
    char* name() const { return name_; }
    // Stores a zero-filled copy of text (strlen + 4 bytes); null clears it.
    void set_name(const char* text);
    // False unless 0 <= i <= 3 and component i is set; then out = component i.
    bool component_value(int i, double& out) const;
    // Sets component i (0 <= i <= 3); other i are ignored.
    void set_component_value(double v, int i);
    // component_value writing the eight bytes of the double to out.
    bool get_reference(int i, void* out) const;
};

// One Dirichlet boundary. The value follows the expression in "t" or the
// time table when the corresponding flag is set.
class fem2d_Dirichlet : public fem2d_Bndcd {
public:
    fem2d_Dirichlet* next = nullptr;
    std::unique_ptr<planix::detail::ExpressionHandle> expression; // compiled against `time`
    double time = 0.0;              // the variable "t" of the expression
    double phase = 0.0;             // degrees; a voltage terminal's phase
    double* table_times = nullptr;  // owned (new[])
    double* table_values = nullptr; // owned (new[])
    Fem_Spline* spline = nullptr;   // owned interpolant through the table
    bool is_expression_ = false;
    bool active_ = true; // takes part in the next local list
    bool is_table_ = false;
    double reaction_force[2] = {}; // boundary traction sums of the elasticity output (x, y)

    fem2d_Dirichlet();
    // Copies the common fields and the three flags; not the expression,
    // table, spline, phase or next link.
    fem2d_Dirichlet(const fem2d_Dirichlet& other);
    fem2d_Dirichlet& operator=(const fem2d_Dirichlet&) = delete;
    ~fem2d_Dirichlet();

    void set_next(fem2d_Dirichlet* d) { next = d; }
    void set_active(bool on) { active_ = on; }
    bool is_active() const { return active_; }
    bool is_expression() const { return is_expression_; }
    bool is_table() const { return is_table_; }
    void mark_expression() { is_expression_ = true; }
    void set_table(bool on) { is_table_ = on; }
    // set_component_value with the arguments of the problem reader.
    void set_component(double v, int pos) { set_component_value(v, pos); }

    // Compiles text in the variable "t" (bound to `time`), sets the time to
    // 0 and the value to the expression there, and marks the entry as an
    // expression. Text that does not compile throws yException2D (11, 17)
    // naming the text; the entry is unchanged.
    void set_expression(const char* text);
    // The value of the compiled expression at the current `time`; NaN when
    // there is none.
    double expression_value() const;
    // Takes n (time, value) points, builds the spline through them and marks
    // the entry as a table. Fewer than two points, or times that do not
    // increase, throw yException2D (11, 18); the entry is unchanged.
    void set_time_table(int n, const double* times, const double* values);
};

// A value fixed at one mesh point; id is the point id.
class fem2d_NodalBndcd : public fem2d_Bndcd {
public:
    fem2d_NodalBndcd* next = nullptr;

    fem2d_NodalBndcd() = default;
    fem2d_NodalBndcd(const fem2d_NodalBndcd& other) : fem2d_Bndcd(other) {}
    fem2d_NodalBndcd& operator=(const fem2d_NodalBndcd&) = delete;

    void set_next(fem2d_NodalBndcd* n) { next = n; }
};

// One Neumann boundary.
class fem2d_Neumann {
public:
    int id = 0;
    int panel_ref = -1;
    int domain_ref = -1;
    std::vector<int> domain_refs;
    std::vector<int> panel_refs;
    std::vector<int> all_refs;
    double value_ = 0.0;
    char* name_ = nullptr;
    fem2d_Neumann* next = nullptr;

    fem2d_Neumann() = default;
    fem2d_Neumann(const fem2d_Neumann&) = delete;
    fem2d_Neumann& operator=(const fem2d_Neumann&) = delete;
    ~fem2d_Neumann();

    double value() const { return value_; }
    void set_value(double v) { value_ = v; }
    char* name() const { return name_; }
    void set_name(const char* text);
    void set_next(fem2d_Neumann* n) { next = n; }
};

// A conductor whose potential floats; the solve finds the potential.
class fem2d_Floating {
public:
    int id = 0;
    int panel_ref = -1;
    int domain_ref = -1;
    bool is_terminal = false;
    bool is_source_terminal = false;
    char* name_ = nullptr;
    fem2d_Floating* next = nullptr;
    double potential = 0.0; // written by the solution mapping
    bool on_domain = true;  // the conductor is a domain ("geo_type" "d"), not a panel

    fem2d_Floating() = default;
    // Copies id, panel and domain ids, both flags and the name.
    fem2d_Floating(const fem2d_Floating& other);
    fem2d_Floating& operator=(const fem2d_Floating&) = delete;
    ~fem2d_Floating();

    char* name() const { return name_; }
    void set_name(const char* text);
    void set_next(fem2d_Floating* f) { next = f; }
};

// A mixed boundary; stored for the formulations.
class fem2d_Mixed {
public:
    int id = 0;
    int panel_ref = -1;
    int domain_ref = -1;
    double neumann_value = 0.0;   // "Mix:Neumann"
    double dirichlet_value = 0.0; // "Mix:Dirichlet"
    char* name_ = nullptr;
    fem2d_Mixed* next = nullptr;
    std::vector<int> panel_refs; // multiple-reference form of the problem reader
    std::vector<int> all_refs;

    fem2d_Mixed() = default;
    fem2d_Mixed(const fem2d_Mixed&) = delete;
    fem2d_Mixed& operator=(const fem2d_Mixed&) = delete;
    ~fem2d_Mixed();

    char* name() const { return name_; }
    void set_name(const char* text);
    void set_neumann_value(double v) { neumann_value = v; }
    void set_dirichlet_value(double v) { dirichlet_value = v; }
    void set_next(fem2d_Mixed* m) { next = m; }
};
