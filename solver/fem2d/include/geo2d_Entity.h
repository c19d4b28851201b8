// Base of the 2-D geometry model: an entity tagged with the geometry
// library's number, the mesh points that lie on it and its curve or surface
// kind. The geometry library constructs, fills and deletes these objects
// through the exported classes, so the virtual slots and fields keep their
// order. An entity owns its arrays only; every pointer in them is borrowed.
#pragma once

#include <vector>

class fem2d_Point;
class geo2d_Model;

// Kind code of the geometry library. Face kinds are that library's surface
// codes (16 a plane); the solver itself tests only line and circle.
enum GeoType : int {
    geo_none = 0,
    geo_point = 1,
    geo_line = 3,
    geo_circle = 4,
    geo_ellipse = 5,
    geo_parabola = 7,
    geo_hyperbola = 8,
    geo_trimmed_curve = 9,
    geo_offset_curve = 10,
    geo_bspline_curve = 11,
    geo_bezier_curve = 12,
    geo_plane = 16,
};

class geo2d_Entity {
public:
    int tag = -1;                    // the geometry library's number
    geo2d_Model* model = nullptr;    // set when a model stores the entity
    std::vector<fem2d_Point*> nodes; // mesh points on the entity (their geo_entity points back)
    GeoType geom_type = geo_none;

    geo2d_Entity() = default;
    geo2d_Entity(const geo2d_Entity&) = default;
    geo2d_Entity(geo2d_Entity&&) = default;
    geo2d_Entity& operator=(const geo2d_Entity&) = default;
    geo2d_Entity& operator=(geo2d_Entity&&) = default;
    virtual ~geo2d_Entity();

    // Topological dimension: 0 vertex, 1 edge, 2 face; -1 for the base.
    virtual int dim();
    virtual GeoType geoType() const;
};
