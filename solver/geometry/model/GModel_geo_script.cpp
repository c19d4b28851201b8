// The mesher script writer: the model's shape as "occShapeEnt.brep" and a
// gmsh script beside it that merges the shape, sets the size limits, point
// sizes and periodic curves, meshes and saves the requested formats. The
// base name must be a plain file name and no text written into the script
// may hold a quote or a line end: gmsh runs the script, and such a name
// would write elsewhere or add commands of its own.
#include "GModel.h"

#include "GEdge.h"
#include "detail/vertex_sizes.h"
#include "occ/OCCEdge.h"

#include "yMeshConfiguration.h"

#include <BRepTools.hxx>
#include <Standard_Failure.hxx>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// Turns a configuration into two files in its directory, the shape and the script, and reports the
// outcome as a status. The script is filled in the order gmsh executes it: the merge comes first
// because the point and curve tags further down refer to the merged shape, and sizes and periodic
// pairs stand before the Mesh command that uses them. One pass over the configuration items sorts
// them into a size table indexed by point tag and two parallel lists of curve tags, which are then
// written out.
inline namespace shapel {

namespace {
constexpr const char* kShapeFile = "occShapeEnt.brep";
constexpr const char* kCannotOpen = "Can't open %s /n";
constexpr const char* kUnsafeName =
    "Refusing the mesh file name \"%s\" in \"%s\": not a plain file name";
constexpr const char* kBrepFailed = "Writing of BREP failed";
constexpr const char* kPairMismatch = "Number of pair dismatch!";
constexpr const char* kUnknownCopyCurve =
    "The curve %d of a mesh copy is not an OpenCASCADE curve of the model";
constexpr const char* kUnsupported = "%s format is not supported yet now.";
constexpr const char* kDone = "Have done to write a geo file.";
constexpr double kNoSize = 1e22;
// 1 covers a null configuration, a refused name and a script that cannot be opened; 2 a shape that
// is absent or not written; 3 copy lists that do not pair up or name an unusable curve.
constexpr int kBadScript = 1;
constexpr int kBadShape = 2;
constexpr int kBadCopies = 3;

bool holds_script_breaks(const std::string& text)
{
    return text.find_first_of("\"\r\n") != std::string::npos;
}

// The test for two dots applies anywhere in the name, so "a..b" is refused as well as "..".
bool plain_file_name(const std::string& name)
{
    return !name.empty() && name.find_first_of("/\\") == std::string::npos &&
           name.find("..") == std::string::npos && !holds_script_breaks(name);
}

// Default stream formatting keeps six significant digits: 0.1234567 becomes 0.123457 and 1e22
// becomes 1e+22.
std::string number(double v)
{
    std::ostringstream out;
    out << v;
    return out.str();
}

// The native type is checked before the static_cast, which checks nothing itself. Null stands both
// for an unknown tag and for a curve of another kernel.
OCCEdge* occ_curve(const GModel& m, int tag)
{
    GEdge* e = m.getEdgeByTag(tag);
    return e && e->getNativeType() == GEntity::OpenCascadeModel ? static_cast<OCCEdge*>(e)
                                                                : nullptr;
}

// Each array entry becomes one script line. The 3D algorithm note is three adjacent literals that
// the compiler joins; a comma between them would put the rest on a line of its own, outside the
// script comment.
const char* const kAlgorithmLines[] = {
    "// mesh algorithm, only a few algorithms are usable with 3D boundary layer generation",
    "// 2D mesh algorithm (1=MeshAdapt, 2=Automatic, 5=Delaunay, 6=Frontal, 7=BAMG, 8=DelQuad)",
    "Mesh.Algorithm = 2;",
    "// 3D mesh algorithm (1=Delaunay, 2=New Delaunay, 4=Frontal, 5=Frontal Delaunay, 6=Frontal "
    "Hex, 7=MMG3D, "
    "9=R-tree)",
    "Mesh.Algorithm3D = 1;",
    "",
};

struct SaveFormat {
    const char* name;
    int gmshFormat;
    const char* extension;
};
// The name is matched exactly against the requested format, so "UNV" in capitals is not found.
constexpr SaveFormat kFormats[] = {{"unv", 2, ".unv"}, {"bdf", 31, ".bdf"}};

int mesh_dimension(const GModel& m)
{
    if (m.getNumRegions())
        return 3;
    if (m.getNumFaces())
        return 2;
    if (m.getNumEdges())
        return 1;
    return m.getNumVertices() ? 0 : -1;
}

// A missing shape, a failed write and an OpenCASCADE exception all come back as false, so the
// caller has one case to handle.
bool write_shape(const TopoDS_Shape* shape, const std::string& path)
{
    if (!shape)
        return false;
    try {
        return BRepTools::Write(*shape, path.c_str());
    } catch (const Standard_Failure&) {
        return false;
    }
}
} // namespace

int GModel::writeGmshGeoFile(KOR::yMeshConfiguration* configuration)
{
    if (!configuration)
        return kBadScript;
    const std::string dir = configuration->directory.toStdString();
    const std::string name = configuration->name.toStdString();
    // Directory and name are joined as they stand, so the directory must bring its own trailing
    // separator: "out/" and "plate" give "out/plate.geo".
    const std::string scriptPath = dir + name + ".geo";
    // Checked before the stream is opened, because opening with trunc already creates or empties
    // the file.
    if (!plain_file_name(name) || holds_script_breaks(dir)) {
        std::printf(kUnsafeName, name.c_str(), dir.c_str());
        return kBadScript;
    }
    std::ofstream script(scriptPath, std::ios::trunc);
    if (!script) {
        std::printf(kCannotOpen, scriptPath.c_str());
        return kBadScript;
    }
    const std::string shapePath = dir + kShapeFile;
    if (!write_shape(occShape, shapePath)) {
        std::printf("%s", kBrepFailed);
        return kBadShape;
    }
    double maxSize = configuration->maxSize.toDouble();
    if (maxSize == 0.0)
        maxSize = kNoSize;
    script << "// geo file for meshing with Gmsh meshing software created by KORbridge\n\n"
           << "// open brep geometry\n"
           << "Merge \"" << shapePath << "\";\n\n"
           << "// min, max Characteristic Length\n"
           << "Mesh.CharacteristicLengthMax = " << number(maxSize) << ";\n"
           << "Mesh.CharacteristicLengthMin = " << number(configuration->minSize.toDouble())
           << ";\n\n";

    // Indexed by vertex tag, hence the extra slot for the unused 0; an entry left at 0.0 gets no
    // line in the script.
    std::vector<double> sizes(getNumVertices() + 1, 0.0);
    std::vector<int> listA, listB; // the copy items' first and second lists, paired by position
    for (const KOR::yMeshConfigurationItem& item : configuration->items) {
        if (item.type.size() != 1)
            continue;
        // The kind is the character's code, not a digit: code 0 is a size item and code 1 a copy
        // item, while the text "0" has code 48 and matches neither.
        const int kind = item.type.front().unicode();
        if (kind == 0) {
            std::vector<std::pair<int, int>> pairs, points;
            // Item dimensions are one higher than entity dimensions: dimension 2 with tag 5
            // becomes the pair (1, 5), a curve. The copy branch below tests for 2 for the same
            // reason.
            for (int tag : item.firstTags)
                pairs.emplace_back(item.dimension - 1, tag);
            getBoundaryTags(pairs, points, false, false, true);
            shapel_detail::set_smaller_sizes(sizes, points, item.value.toDouble());
        } else if (kind == 1 && item.dimension == 2) {
            listA.insert(listA.end(), item.firstTags.begin(), item.firstTags.end());
            listB.insert(listB.end(), item.secondTags.begin(), item.secondTags.end());
        }
    }
    script << "// Characteristic Length\n";
    for (std::size_t i = 1; i < sizes.size(); ++i)
        if (sizes[i] > 0)
            script << "Characteristic Length { " << i << " } = " << number(sizes[i]) << ";\n";
    script << "\n";

    if (!listA.empty()) {
        // Pairing is by position over the items' joined lists, so only the total lengths are
        // compared.
        if (listA.size() != listB.size()) {
            std::printf("%s", kPairMismatch);
            return kBadCopies;
        }
        // All tags are resolved before the first pair is written, since the loop below
        // dereferences the result of occ_curve without a test.
        for (const std::vector<int>* list : {&listA, &listB})
            for (int tag : *list)
                if (!occ_curve(*this, tag)) {
                    std::printf(kUnknownCopyCurve, tag);
                    return kBadCopies;
                }
        script << "// copy mesh setting\n";
        for (std::size_t i = 0; i < listA.size(); ++i) {
            // The curve from the second list takes its mesh from the one in the first, and the
            // minus sign reverses the direction. For 3 and 7 with equal orientation the line reads
            // "Periodic Curve {7 } = { -3};", with different orientation the sign is dropped.
            const bool same = occ_curve(*this, listA[i])->getShape().Orientation() ==
                              occ_curve(*this, listB[i])->getShape().Orientation();
            script << "Periodic Curve {" << listB[i] << " } = { " << (same ? "-" : "") << listA[i]
                   << "};\n";
        }
        script << "\n";
    }
    for (const char* line : kAlgorithmLines)
        script << line << "\n";
    script << "Mesh  " << mesh_dimension(*this) << ";\n"
           << "Coherence Mesh; // Remove duplicate vertices\n"
           << "// save\n";
    for (const QString& format : configuration->formats) {
        const std::string f = format.toStdString();
        bool known = false;
        for (const SaveFormat& s : kFormats)
            if (f == s.name) {
                known = true;
                script << "Mesh.Format = " << s.gmshFormat << ";\n"
                       << "Mesh.SaveAll = 1;\n"
                       << "Save \"" << dir << name << s.extension << "\";\n\n";
            }
        // An unknown format is reported and skipped; the others are still written and the status
        // stays 0.
        if (!known)
            std::printf(kUnsupported, f.c_str());
    }
    script.close();
    std::printf("%s", kDone);
    return 0;
}

} // namespace shapel
