// Kind enumerations of the unified mesh. Their values are part of the
// interface shared with the geometry library and must not change.
#pragma once

// Four separate numberings classify a mesh entity: by exact kind, by element class, by order and
// by bare shape. The same integer means something else in each: 4 is a linear triangle here, a
// volume as an element class and a polygon as a shape, so a value must not be cast from one
// enumeration to another.
enum KORSM_EntityType : int {
    KORSM_Node = 0,
    KORSM_0DElement = 1,
    KORSM_LinearEdge = 2,
    KORSM_QuadEdge = 3,
    KORSM_LinearTriangle = 4,
    KORSM_QuadTriangle = 5,
    KORSM_BiQuadTriangle = 6,
    KORSM_LinearQuadrangle = 7,
    KORSM_QuadQuadrangle = 8,
    KORSM_BiQuadQuadrangle = 9,
    KORSM_LinearPolygon = 10,
    KORSM_QuadPolygon = 11,
    KORSM_LinearTetra = 12,
    KORSM_QuadTetra = 13,
    KORSM_LinearPyramid = 14,
    KORSM_QuadPyramid = 15,
    KORSM_LinearHexa = 16,
    KORSM_QuadHexa = 17,
    KORSM_TriQuadHexa = 18,
    KORSM_LinearPrism = 19,
    KORSM_QuadPrism = 20,
    KORSM_HexPrism = 21,
    KORSM_Polyhedron = 22,
    KORSM_NoCounter = 23,
    KORSM_Ball = 24,
    KORSM_Unset = 25,
};

// Values do not rise with dimension: 0-D elements and balls follow the volumes. They index
// UniMeshInfo::type_shift.
enum KORSM_ElementType : int {
    KORSM_AllElements = 0,
    KORSM_NodeElement = 1,
    KORSM_EdgeElement = 2,
    KORSM_FaceElement = 3,
    KORSM_VolumeElement = 4,
    KORSM_0DElementType = 5,
    KORSM_BallElement = 6,
};

enum KORSM_ElementOrder : int {
    KORSM_AnyOrder = 0,
    KORSM_Linear = 1,
    KORSM_Quadratic = 2,
};

enum KORSM_GeometryType : int {
    KORSM_GeomPoint = 0,
    KORSM_GeomEdge = 1,
    KORSM_GeomTriangle = 2,
    KORSM_GeomQuadrangle = 3,
    KORSM_GeomPolygon = 4,
    KORSM_GeomTetra = 5,
    KORSM_GeomPyramid = 6,
    KORSM_GeomHexa = 7,
    KORSM_GeomPrism = 8,
    KORSM_GeomHexPrism = 9,
    KORSM_GeomPolyhedron = 10,
    KORSM_GeomBall = 11,
};
