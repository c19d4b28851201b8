// The geometry-and-mesh model: the vertices, curves, surfaces and volumes of
// one CAD model (owned), its kernel back ends (owned), its current mesh and
// mesh list (not owned), and the process-wide registry of models with the
// current index. The member order is shared with the solver libraries,
// which read currentMesh and meshes inline; keep it.
#pragma once

#include "GEntity.h"
#include "SBoundingBox3d.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class EDGE;
class ENTITY;
class FACE;
class VERTEX;
class Fem2d_Mesh;
class ISolverProgress;
class TopoDS_Shape;
class UniMesh;
class geo2d_Model;
namespace KOR {
class yMeshConfiguration;
}

inline namespace shapel {

class ACIS_Internals;
class OCC_Internals;

class GModel {
public:
    static std::vector<GModel*> list; // every live model, in order of creation
    static int _current;              // -1 at load
    static ISolverProgress* progbar_; // null at load

    std::uint64_t maxVertexNum = 0;
    std::uint64_t checkPointedMaxVertexNum = 0;
    bool destroying = false;
    std::string name;
    std::string fileName;
    std::set<std::string> fileNames;
    char visible = 1;
    OCC_Internals* occInternals = nullptr;   // owned
    ACIS_Internals* acisInternals = nullptr; // owned
    std::set<GRegion*, GEntityPtrLessThan> regions;
    std::set<GFace*, GEntityPtrLessThan> faces;
    std::set<GEdge*, GEntityPtrLessThan> edges;
    std::set<GVertex*, GEntityPtrLessThan> vertices;
    std::map<std::pair<int, int>, std::string> elementaryNames;
    ENTITY* acisBody = nullptr;
    const TopoDS_Shape* occShape = nullptr; // not owned
    UniMesh* currentMesh = nullptr;         // not owned
    std::vector<UniMesh*> meshes;           // not owned
    std::map<std::string, std::vector<std::pair<int, int>>> groups;
    std::vector<double> vertexMeshSizes; // by vertex tag; 0 means none
    double meshSizeMax = 0.0;
    double meshSizeMin = 0.0;
    std::string meshDirectory;
    std::string meshName;

    using riter = std::set<GRegion*, GEntityPtrLessThan>::iterator;
    using fiter = std::set<GFace*, GEntityPtrLessThan>::iterator;
    using eiter = std::set<GEdge*, GEntityPtrLessThan>::iterator;
    using viter = std::set<GVertex*, GEntityPtrLessThan>::iterator;

    // Registers the model and makes it the only visible one.
    explicit GModel(const std::string& name = "");
    // A copy shares its source's entities, back ends and meshes, is not
    // registered and deletes none of what it shares.
    GModel(const GModel& other);
    GModel& operator=(const GModel& other);
    virtual ~GModel();

    // Deletes the entities; names, meshes and configuration stay.
    void destroy(bool keepName = false);
    static void deleteModels();
    // The model at the current index, else the last one; an empty registry gets a new model.
    static GModel* current(int index = -1);
    static int setCurrent(GModel* m);
    int setAsCurrent() { return setCurrent(this); }
    // The last registered model of that name that has not read fileName (when given).
    static GModel* findByName(const std::string& name, const std::string& fileName = "");

    // Accessors.
    bool isBeingDestroyed() const { return destroying; }
    std::size_t getMaxVertexNumber() const { return maxVertexNum; }
    void setMaxVertexNumber(std::size_t n) { maxVertexNum = n; }
    void checkPointMaxNumbers() { checkPointedMaxVertexNum = maxVertexNum; }
    void getCheckPointedMaxNumbers(std::size_t& out) const { out = checkPointedMaxVertexNum; }
    OCC_Internals* getOCCInternals() const { return occInternals; }
    ACIS_Internals* getACISInternals() const { return acisInternals; }
    void setName(const std::string& n) { name = n; }
    std::string getName() const { return name; }
    std::string getFileName() const { return fileName; }
    bool hasFileName(const std::string& f) const { return fileNames.count(f) != 0; }
    char getVisibility() const { return visible; }
    void setVisibility(char v) { visible = v; }
    std::size_t getNumRegions() const { return regions.size(); }
    std::size_t getNumFaces() const { return faces.size(); }
    std::size_t getNumEdges() const { return edges.size(); }
    std::size_t getNumVertices() const { return vertices.size(); }
    riter firstRegion() { return regions.begin(); }
    fiter firstFace() { return faces.begin(); }
    eiter firstEdge() { return edges.begin(); }
    viter firstVertex() { return vertices.begin(); }
    riter lastRegion() { return regions.end(); }
    fiter lastFace() { return faces.end(); }
    eiter lastEdge() { return edges.end(); }
    viter lastVertex() { return vertices.end(); }
    std::set<GRegion*, GEntityPtrLessThan> getRegions() const { return regions; }
    std::set<GFace*, GEntityPtrLessThan> getFaces() const { return faces; }
    std::set<GEdge*, GEntityPtrLessThan> getEdges() const { return edges; }
    std::set<GVertex*, GEntityPtrLessThan> getVertices() const { return vertices; }
    // An entity whose tag is present already is not inserted (nor owned).
    void add(GRegion* r);
    void add(GFace* f);
    void add(GEdge* e);
    void add(GVertex* v);
    void setElementaryName(int dim, int tag, const std::string& n)
    {
        elementaryNames[{dim, tag}] = n;
    }

    // Lookups by tag; null when absent.
    GRegion* getRegionByTag(int n) const;
    GFace* getFaceByTag(int n) const;
    GEdge* getEdgeByTag(int n) const;
    GVertex* getVertexByTag(int n) const;
    GEntity* getEntityByTag(int dim, int n) const;

    // Removal from the sets; nothing is deleted.
    void remove(GRegion* r);
    void remove(GFace* f);
    void remove(GEdge* e);
    void remove(GVertex* v);
    void remove(int dim, int tag, bool recursive = false);
    void remove(const std::vector<std::pair<int, int>>& dimTags, bool recursive = false);
    void remove();
    void clearEntitiesRef();

    // Queries.
    void getEntities(std::vector<GEntity*>& entities, int dim = -1) const;
    void getEntitiesInBox(std::vector<GEntity*>& entities, const SBoundingBox3d& box,
                          int dim = -1) const;
    bool getBoundaryTags(const std::vector<std::pair<int, int>>& inDimTags,
                         std::vector<std::pair<int, int>>& outDimTags, bool combined,
                         bool oriented = true, bool recursive = false);
    bool getBoundaryAndInnerTags(const std::vector<std::pair<int, int>>& inDimTags,
                                 std::vector<std::pair<int, int>>& outDimTags,
                                 bool oriented = true);
    // 0 numbered, 1 not 2-D, 2 no boundary curve, 3 open chain at the first
    // curve's begin vertex, 4 a chain that ends or branches on the way.
    int assignBoundaryEdgeIndex_2d();
    int getMaxElementaryNumber(int dim) const;
    int getDim() const;
    bool empty() const;
    std::string getElementaryName(int dim, int tag) const;
    void removeElementaryName(const std::string& n);
    void setSelection(int val);
    SBoundingBox3d bounds(bool aroundVisible = false);
    int buildMesh(int unused);

    // Mesh store.
    void clearMesh();
    void import_prbmesh_2d(Fem2d_Mesh* mesh);
    // 1: an entity below the model's dimension, or no current mesh (nothing deleted).
    int deleteMesh(std::vector<GEntity*> entities);

    // Current mesh and mesh list.
    void addMesh(UniMesh* mesh, bool makeCurrent = false);
    void setCurrentMesh(int index, bool associate = true);
    void addNewMesh(int copyFrom = -1, bool associate = true);
    // 1 when the source has no current mesh (nothing changed).
    int copyMesh(GModel* source);
    int reassembleMesh(std::vector<int> selections);
    int rearrangeMeshIds();
    std::size_t getNumMeshElements(int dim = -1) const;
    std::size_t getNumMeshVertices(int dim = -1) const;
    bool getMeshPoints(const std::vector<std::pair<int, int>>& dimTags,
                       std::vector<mesh_Point*>& points) const;
    void translate_faces(std::vector<int> faceTags, double dx, double dy);
    void translate_regions(std::vector<int> regionTags, double dx, double dy, double dz);
    void rotate_regions(std::vector<int> regionTags, double angle, double* center, double* axis);
    void getMeshInfo(std::string& out) const;
    void clearGroups();

    // The OpenCASCADE back end. Shapes are passed by address, so that callers
    // need no OpenCASCADE declarations. OpenCASCADE failures leave as
    // yExceptionGeo.
    void createOCCInternals();
    void _deleteOCCInternals();
    void _resetOCCInternals();
    // Binds the shape's solids, faces, edges and vertices (null: none) and
    // creates their entities; returns 1.
    int importOCCShape(const TopoDS_Shape* shape);
    // Null when there is no back end or the shape is not bound.
    GVertex* getVertexForOCCShape(const void* vertex);
    GEdge* getEdgeForOCCShape(const void* edge);
    GFace* getFaceForOCCShape(const void* face);
    GRegion* getRegionForOCCShape(const void* solid);
    // Binds the shape without creating entities, then links this model's
    // vertices to the last model of that name; returns 1.
    int importOCCShapeTagsFromModel(const TopoDS_Shape* shape, const std::string& modelName);
    // Links each vertex to the tag of the vertex at its place in other
    // (-1 when none). 1 when either model has no back end, else 0.
    int synchronizeTagsFrom(GModel* other);
    // Matching by linked vertex tags and places; neutral answers (false,
    // -1, empty) for a missing model, back end or entity.
    bool isSimilarAsTopModelPart(GModel* top, int dim, int tag);
    int getSimilarShapeTag(GModel* other, int dim, int tag);
    std::vector<int> getSimilarShapeTag_rough(GModel* other, int dim, int tag);
    bool isSameTopology(GModel* other);
    void printTopology(const std::string& fileName);

    // The ACIS back end, a layer over OpenCASCADE that reads no SAT text:
    // readACISSAT answers 1 (no file) or 2 (not restored) and changes nothing;
    // importACISShape makes the entities of a body and returns 0.
    int readACISSAT(const std::string& path);
    int importACISShape(ENTITY* shape);
    void _deleteACISInternals();
    // The model's ACIS entity holding the kernel entity, or null.
    GVertex* findACISVertex(VERTEX* v) const;
    GEdge* findACISEdge(EDGE* e) const;
    GFace* findACISFace(FACE* f) const;

    // Periodic mesh copies: pairs are (slave tag, master tag). A tag
    // without an OpenCASCADE curve gives 1 from the curve operations; the
    // surface matcher answers 0 paired, -1 sizes, 1 and 2 masters or slaves
    // unusable (not planar, missing, under three vertices), 3 and 4 no
    // rotation found, 6 a slave left unpaired.
    int setMeshEdgeCopy(std::vector<std::pair<int, int>> slaveMasterPairs);
    int setMeshFaceCopy(std::vector<std::pair<int, int>> slaveMasterPairs,
                        std::vector<double>& transform);
    int sortEdgeTagsWithIndex_2d(std::vector<int> tags, std::vector<int>& sorted);
    int MatchingTwoBoundaryEdgeChains(const std::vector<int>& a, const std::vector<int>& b,
                                      std::vector<std::pair<int, int>>& pairs);
    int MatchingMasterSlaveFaces(const std::vector<int>& masters, const std::vector<int>& slaves,
                                 std::vector<std::pair<int, int>>& pairs,
                                 std::vector<double>& transform);

    // Meshing through gmsh. readMeshConfig turns a configuration into the
    // model's size limits and vertex sizes and the entities' copy and
    // transfinite settings: 1 for a null configuration, else 0; invalid copy
    // or transfinite items throw yExceptionGeo (1010002, 1010005, 1010006).
    int readMeshConfig(KOR::yMeshConfiguration* configuration);
    // 0, or yExceptionGeo: 1010001 a null configuration, 1010003 any failure
    // of the mesher run (gmsh finalised), the configuration errors above.
    int buildMesh(KOR::yMeshConfiguration* configuration);
    // One mesher run: 0 meshed, read into currentMesh and associated; 1 no
    // OpenCASCADE shape; 2 gmsh refused the shape; 100 c + r, 100 c or r a
    // transfinite set-up (gmsh left initialised). A failed generation or
    // read-back finalises gmsh and throws yExceptionGeo 1010003.
    int buildMesh_OCC();
    // Finalises gmsh when this process initialised it.
    static void terminateGmsh();
    // Where gmsh's log lines go after each generation (not owned; null:
    // standard output).
    static void setProgressHandler(ISolverProgress* progress);
    // No ACIS mesher in this build: 100 with an ACIS body, else 1; the
    // two file forms answer 100. Nothing is meshed.
    int buildMesh_ACISShape();
    int buildMesh_ACISShape_through_file();
    int buildMesh_ACISShape_through_file2(int unused);
    // Transfinite set-up handed to gmsh (statuses in GModel_transfinite.cpp).
    int setTransfiniteConner(GFace* face);
    int setTransfiniteConner(GRegion* region);
    int setTransfiniteRegion(GRegion* region, double size);
    int setTransfiniteFace(GFace* face, double size);
    // Writes the shape as "occShapeEnt.brep" and a gmsh script that meshes
    // it: 0 written, 1 the script cannot be opened or the base name is not a
    // plain file name, 2 the shape cannot be written, 3 the curve-copy lists
    // differ in length or name a missing curve.
    int writeGmshGeoFile(KOR::yMeshConfiguration* configuration);

    // Remeshing a moving surface or volume of the current mesh: 0 remeshed
    // (currentMesh then holds the part alone), 10 no surface of that tag, 1
    // no shape or an empty mesh, 2 gmsh failed, 3 an old boundary edge or
    // facet has no counterpart. On every failure the current mesh and the
    // registry are as before and gmsh is finalised.
    int remeshFace(int tag);
    int remeshFace(GFace* face);
    int remeshRegion(GRegion* region);

    // Export of the current mesh: the mesh writers' statuses; 2 without a
    // current mesh. writeBDF: 1 a path not ending in ".bdf"; gmsh failures
    // throw yExceptionGeo 1010009 (gmsh finalised).
    int writePrbmsh(const std::string& path, double scale, bool flag);
    int writeUNV(const std::string& path, double scale);
    int writeCOMSOLMesh(const std::string& path, double scale);
    int writeBDF(const std::string& path, double scale);
    // Fills Planix's geometry model and its mesh from this model and the
    // current mesh: 0, or 1 without a current mesh (target unchanged).
    int setup_fem_model(geo2d_Model* model);
    // Gives this 2-D model the reference's mesh, its nodes moved by two
    // Laplace solves: 0, or 1 (topology differs, no reference mesh, a curve
    // without parameter range, or a failed solve; the nodes are kept).
    int meshDeformation(GModel* reference);

protected:
    void _associateMesh(bool flag);
    // Appends (slave, master) for every slave that the transform makes a
    // copy of a master; false when a surface has no mass properties.
    bool pairFaces(const std::vector<GFace*>& masters, const std::vector<GFace*>& slaves,
                   const std::vector<double>& transform, std::vector<std::pair<int, int>>& pairs);
    void _storeElementsInEntities(bool withCurveEnds);
    void _associateEntityWithMeshVertices(bool force);
    void _storeVerticesInEntities();
    void _storeEdgesFacetsInEntities();

private:
    // The copy constructor's mark: a copy deletes none of what it shares.
    bool sharesEntities_ = false;
};

} // namespace shapel
