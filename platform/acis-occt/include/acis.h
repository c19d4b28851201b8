// The ACIS kernel calls Shapel's ACIS back end makes, as a thin layer over
// OpenCASCADE: a body is a view on a TopoDS_Shape, its vertices, edges,
// coedges, loops and faces are views on its sub-shapes (one record per
// sub-shape, owned by the body), cells are its solids. SAT files are not
// read: no dependency reads them, so api_restore_entity_list always fails.
// OpenCASCADE types stay out of this header (acis_occ.h makes bodies).
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct acis_shape; // the OpenCASCADE shape behind a record
class BODY;
class EDGE;
class COEDGE;
class LOOP;
class FACE;

struct SPAposition {
    double x = 0.0, y = 0.0, z = 0.0;
};
using SPAvector = SPAposition;
struct SPAinterval {
    double low = 0.0, high = 0.0;
};
struct SPApar_pos {
    double u = 0.0, v = 0.0;
};
struct SPApar_box {
    SPAinterval u, v;
};

// The status of an api_ call.
class outcome {
public:
    explicit outcome(int error = 0) : error_(error) {}
    bool ok() const { return error_ == 0; }
    int error_number() const { return error_; }

private:
    int error_;
};

class ENTITY {
public:
    ENTITY(BODY* owner, const acis_shape& shape);
    virtual ~ENTITY();
    ENTITY(const ENTITY&) = delete;
    ENTITY& operator=(const ENTITY&) = delete;
    virtual const char* type_name() const = 0;
    const acis_shape& shape() const { return *shape_; }
    BODY* owner() const { return owner_; }

protected:
    std::unique_ptr<acis_shape> shape_;
    BODY* owner_;
};

class ENTITY_LIST {
public:
    void add(ENTITY* e);
    int count() const { return static_cast<int>(items_.size()); }
    ENTITY* operator[](int i) const { return i >= 0 && i < count() ? items_[i] : nullptr; }
    void clear() { items_.clear(); }

private:
    std::vector<ENTITY*> items_;
};

class VERTEX : public ENTITY {
public:
    using ENTITY::ENTITY;
    const char* type_name() const override { return "vertex"; }
    SPAposition position() const;
};

class EDGE : public ENTITY {
public:
    using ENTITY::ENTITY;
    const char* type_name() const override { return "edge"; }
    VERTEX* start() const;
    VERTEX* end() const;
    SPAinterval param_range() const;
    double length() const;
    bool has_curve() const;
    // "straight", "circle", "ellipse", "bezier", "bspline" or "curve".
    std::string curve_type() const;
    SPAposition eval(double t) const;
    SPAvector eval_deriv(double t) const;
};

class COEDGE : public ENTITY {
public:
    using ENTITY::ENTITY;
    const char* type_name() const override { return "coedge"; }
    EDGE* edge() const;
    COEDGE* next() const; // null after the loop's last coedge
    LOOP* loop() const { return loop_; }

private:
    friend class LOOP;
    LOOP* loop_ = nullptr;
    int index_ = 0;
};

class LOOP : public ENTITY {
public:
    using ENTITY::ENTITY;
    ~LOOP() override;
    const char* type_name() const override { return "loop"; }
    COEDGE* start() const;
    LOOP* next() const; // null after the face's last loop

private:
    friend class FACE;
    friend class COEDGE;
    FACE* face_ = nullptr;
    int index_ = 0;
    mutable std::vector<std::unique_ptr<COEDGE>> coedges_;
    void build() const;
};

class FACE : public ENTITY {
public:
    using ENTITY::ENTITY;
    ~FACE() override;
    const char* type_name() const override { return "face"; }
    LOOP* loop() const;
    // "plane", "sphere", "cone", "torus", "cylinder" or "spline".
    std::string surface_type() const;
    bool periodic_u() const;
    bool periodic_v() const;
    double period_u() const;
    double period_v() const;
    SPAinterval surface_range_u() const;
    SPAinterval surface_range_v() const;
    SPAposition eval(double u, double v) const;
    SPAvector eval_normal(double u, double v) const;
    void eval_deriv(double u, double v, SPAvector& du, SPAvector& dv) const;
    // The foot of the perpendicular from p on the surface, with its parameters.
    bool point_perp(const SPAposition& p, SPAposition& foot, SPApar_pos& param) const;
    SPApar_pos param(const SPAposition& p) const;
    bool test_point(const SPAposition& p, double tolerance = 1e-7) const;

private:
    friend class LOOP;
    mutable std::vector<std::unique_ptr<LOOP>> loops_;
    void build() const;
};

class CELL : public ENTITY {
public:
    CELL(BODY* owner, const acis_shape& solid);
    const char* type_name() const override { return "cell3d"; }
};

// A body owns the records of its sub-shapes.
class BODY : public ENTITY {
public:
    explicit BODY(const acis_shape& shape);
    ~BODY() override;
    const char* type_name() const override { return "body"; }
    VERTEX* vertex_of(const acis_shape& s);
    EDGE* edge_of(const acis_shape& s);
    FACE* face_of(const acis_shape& s);
    // Replaces the shape (periodic splitting); earlier records stay valid.
    void replace_shape(const acis_shape& s);

private:
    struct Records;
    std::unique_ptr<Records> records_;
};

bool is_BODY(const ENTITY* e);
bool is_VERTEX(const ENTITY* e);
bool is_EDGE(const ENTITY* e);
bool is_FACE(const ENTITY* e);
bool is_CELL3D(const ENTITY* e);
bool is_closed_solid_body(const ENTITY* e);

outcome api_start_modeller(int = 0);
outcome api_stop_modeller();
outcome api_initialize_kernel();
outcome api_terminate_kernel();
// The number of start_modeller calls not yet stopped.
int acis_modeller_users();

// SAT text is not read by any dependency: always fails (error 1).
outcome api_restore_entity_list(FILE* file, bool text, ENTITY_LIST& list);
outcome api_get_vertices(ENTITY* e, ENTITY_LIST& list);
outcome api_get_edges(ENTITY* e, ENTITY_LIST& list);
outcome api_get_faces(ENTITY* e, ENTITY_LIST& list);
outcome api_get_faces_from_all_entities(ENTITY_LIST& entities, ENTITY_LIST& faces);
// Splits every closed periodic face of the body in two.
outcome api_split_periodic_faces(ENTITY* body);
outcome api_set_int_option(const char* name, int value);
// Cells: the solids of the bodies of the list; the caller owns the new cells.
outcome api_ct_attach(ENTITY_LIST& bodies);
outcome api_ct_get_all_cells(ENTITY_LIST& bodies, ENTITY_LIST& cells);
outcome api_get_entity_box(ENTITY_LIST& entities, SPAposition& low, SPAposition& high);
outcome api_del_entity(ENTITY* e);
outcome sg_get_face_par_box(FACE* face, SPApar_box& box);
