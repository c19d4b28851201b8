// gmsh script generation in one pass over a growing text, section after
// section, and the marker-line parsers of the topology run's log.
#include "GmshScript.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <set>

namespace kor::app {

namespace {

// Builds gmsh scripts as text and reads back the marker lines that the topology script prints.
// gmsh executes a script from top to bottom, so the order of the write calls matters: bodies are
// fused before ids are used, general sizes come before the lines that override them, and size
// fields follow the groups. The topology script defines list variables such as surfs and vols that
// its later loops and its separately built tail reuse. The parsers depend on the exact markers and
// number order of its Printf lines. The words here are indexed by entity dimension, 0 to 3.
const char* const kKindWords[4] = {"Point", "Curve", "Surface", "Volume"};

// gmsh 4.8 has no "Exit <code>;": an Error before "Exit;" makes the exit
// status 1, and the error line carries the overlap sentence to the summary.
#define KOR_OVERLAP_VOLUMES                                                                        \
    "KOR_OVERLAPPING_VOLUMES: Material bodies overlap. Partition the geometry and subtract solid " \
    "bodies from the air "                                                                         \
    "domain before meshing."
// A macro, so that the sentence can be joined with the neighbouring string literals at compile
// time. It lands unescaped inside a quoted gmsh string and must not contain quotes or backslashes.
#define KOR_OVERLAP_SURFACES                                                                       \
    "KOR_OVERLAPPING_SURFACES: Planar material regions overlap. Partition the geometry and "       \
    "subtract parts from the "                                                                     \
    "air region before meshing."
// Fusion only of several bodies: OpenCASCADE fails to fragment a single
// solid with a hole, and one body has nothing to fuse.
#define KOR_FUSION_LINES                                                                           \
    "If (#korOriginalVolumes[] > 1 || (#korOriginalVolumes[] == 0 && #korOriginalSurfaces[] > "    \
    "1))",                                                                                         \
        "  Coherence;", "EndIf"

void line(std::string& s, std::string_view text)
{
    s.append(text);
    s += '\n';
}

std::string str(std::int64_t n)
{
    return std::to_string(n);
}

// The kernel and the label option are set before Merge because they govern how the file is loaded.
// The file name stands between quotes and therefore has to be escaped.
void writeHead(std::string& s, const char* comment, const std::string& geometryFileName)
{
    line(s, comment);
    line(s, "SetFactory(\"OpenCASCADE\");");
    line(s, "Geometry.OCCImportLabels = 0;");
    line(s, "Merge \"" + escapeGmshString(geometryFileName) + "\";");
}

// Finds overlaps by comparing the total volume before and after Coherence, which cuts the bodies
// into pieces that share their interfaces. A region covered twice counts twice before and once
// after: two unit cubes overlapping by 0.1 give 2 and 1.9, and the loss of 0.1 exceeds 2 * 1e-8.
// Cubes that only touch give 2 both times and pass. Without volumes the same is done with surface
// areas, and a single body is neither measured nor fused.
void writeInterfaceCheck(std::string& s)
{
    static const char* const kLines[] = {
        "Geometry.OCCParallel = 1;",
        "korOriginalVolumes[] = Volume{:};",
        "korOriginalSurfaces[] = Surface{:};",
        "korOriginalMass = 0;",
        "korOriginalArea = 0;",
        "If (#korOriginalVolumes[] > 1)",
        "  For korI In {0:#korOriginalVolumes[]-1}",
        "    korOriginalMass += Mass Volume{korOriginalVolumes[korI]};",
        "  EndFor",
        "EndIf",
        "If (#korOriginalVolumes[] == 0 && #korOriginalSurfaces[] > 1)",
        "  For korI In {0:#korOriginalSurfaces[]-1}",
        "    korOriginalArea += Mass Surface{korOriginalSurfaces[korI]};",
        "  EndFor",
        "EndIf",
        KOR_FUSION_LINES,
        "If (#korOriginalVolumes[] > 1)",
        "  korFinalVolumes[] = Volume{:};",
        "  korFinalMass = 0;",
        "  If (#korFinalVolumes[] > 0)",
        "    For korI In {0:#korFinalVolumes[]-1}",
        "      korFinalMass += Mass Volume{korFinalVolumes[korI]};",
        "    EndFor",
        "  EndIf",
        "  If (korOriginalMass - korFinalMass > korOriginalMass * 1e-8)",
        "    Printf(\"" KOR_OVERLAP_VOLUMES "\");",
        "    Error(\"" KOR_OVERLAP_VOLUMES "\");",
        "    Exit;",
        "  EndIf",
        "EndIf",
        "If (#korOriginalVolumes[] == 0 && #korOriginalSurfaces[] > 1)",
        "  korFinalSurfaces[] = Surface{:};",
        "  korFinalArea = 0;",
        "  If (#korFinalSurfaces[] > 0)",
        "    For korI In {0:#korFinalSurfaces[]-1}",
        "      korFinalArea += Mass Surface{korFinalSurfaces[korI]};",
        "    EndFor",
        "  EndIf",
        "  If (korOriginalArea - korFinalArea > korOriginalArea * 1e-8)",
        "    Printf(\"" KOR_OVERLAP_SURFACES "\");",
        "    Error(\"" KOR_OVERLAP_SURFACES "\");",
        "    Exit;",
        "  EndIf",
        "EndIf",
    };
    for (const char* l : kLines)
        line(s, l);
}

// The automatic size block; the preview form carries the curvature line.
void writeAutomaticSize(std::string& s, double divisor, bool preview)
{
    // Surfaces are used when the volume box does not yield six numbers, as in a planar model. The
    // topology script prints bb later, so the name must stay.
    line(s, "bb[] = BoundingBox Volume { Volume{:} };");
    line(s, "If (#bb[] < 6)");
    line(s, "  bb[] = BoundingBox Surface { Surface{:} };");
    line(s, "EndIf");
    line(s, "dx = bb[3] - bb[0];");
    line(s, "dy = bb[4] - bb[1];");
    line(s, "dz = bb[5] - bb[2];");
    line(s, "diag = Sqrt(dx*dx + dy*dy + dz*dz);");
    // With a diagonal of 10 and divisor 20 the largest size is 0.5 and the smallest 0.0625.
    line(s, "lc = diag / " + formatGmshReal(divisor) + ";");
    // An extent of zero would give size 0, so 1 is used instead.
    line(s, "If (lc <= 0)");
    line(s, "  lc = 1;");
    line(s, "EndIf");
    line(s, "Mesh.CharacteristicLengthMin = lc / 8;");
    line(s, "Mesh.CharacteristicLengthMax = lc;");
    if (preview)
        line(s, "Mesh.MeshSizeFromCurvature = 12;");
    // MeshSizeMin and MeshSizeMax are gmsh's newer names for the two options set above.
    line(s, "Mesh.MeshSizeMin = lc / 8;");
    line(s, "Mesh.MeshSizeMax = lc;");
}

// One physical group per entity of every dimension, tag = entity id; the
// meshing script's stand-in for loading the labelled prepared geometry.
void writeEntityLabels(std::string& s, bool volumes)
{
    // A label's tag equals the entity's id, which is what lets writePreparedEntityMap look an
    // entity up by its number. The topology script reuses the lists surfs, pts and curves.
    line(s, "surfs[] = Surface{:};");
    line(s, "For i In {0:#surfs[]-1}");
    line(s, "  Physical Surface(surfs(i)) = {surfs(i)};");
    line(s, "EndFor");
    line(s, "pts[] = Point{:};");
    line(s, "For i In {0:#pts[]-1}");
    line(s, "  Physical Point(pts(i)) = {pts(i)};");
    line(s, "EndFor");
    line(s, "curves[] = Curve{:};");
    line(s, "For i In {0:#curves[]-1}");
    line(s, "  Physical Curve(curves(i)) = {curves(i)};");
    line(s, "EndFor");
    // The topology script passes false, because it fills vols later and gmshTopologyScriptTail
    // labels the volumes.
    if (volumes) {
        line(s, "vols[] = Volume{:};");
        line(s, "For i In {0:#vols[]-1}");
        line(s, "  Physical Volume(vols(i)) = {vols(i)};");
        line(s, "EndFor");
    }
}

void writePreparedFusion(std::string& s)
{
    static const char* const kLines[] = {"Geometry.OCCParallel = 1;",
                                         "korOriginalVolumes[] = Volume{:};",
                                         "korOriginalSurfaces[] = Surface{:};", KOR_FUSION_LINES};
    for (const char* l : kLines)
        line(s, l);
    // Labels come after the fusion, since Coherence can replace entities and change their ids.
    writeEntityLabels(s, true);
}

// True for sizes tied to a distance or to a volume, which are the ones written as size fields.
bool needsExtendOff(const mesherRequest& r)
{
    if (!r.DistanceRefinements.empty())
        return true;
    return std::any_of(r.LocalSizes.begin(), r.LocalSizes.end(),
                       [](const meshLocalSize& l) { return l.EntityDim == 3; });
}

void writeSwitch(std::string& s, const char* option, const std::optional<bool>& request,
                 const std::optional<bool>& configured)
{
    // The test is whether the request holds a value, not whether it is true: a requested false
    // beats a configured true. With neither set no line is written and gmsh keeps its default.
    const std::optional<bool> value = request ? request : configured;
    if (value)
        line(s, std::string(option) + " = " + (*value ? "1" : "0") + ";");
}

void writeGlobalSize(std::string& s, const mesherRequest& r, const Config& cfg)
{
    const double size = r.GlobalSize > 0 ? r.GlobalSize : cfg.MesherGlobalSize;
    // A positive size sets both bounds, which gives a uniform mesh; otherwise the size follows
    // from the bounding box.
    if (size > 0) {
        line(s, "Mesh.CharacteristicLengthMax = " + formatGmshReal(size) + ";");
        line(s, "Mesh.CharacteristicLengthMin = " + formatGmshReal(size) + ";");
    } else {
        writeAutomaticSize(s, 20, false);
    }
    // Dropping the lower bound lets curvature ask for elements smaller than the global size. It
    // has to precede the Min lines, which then leave the 0 in place.
    if (r.SizingMode == "auto")
        line(s, "Mesh.MeshSizeMin = 0;");
    // gmsh clamps sizes to the global range, so the lower bound must come down to the smallest
    // local size. With a global size of 0.5 and a local one of 0.1 it becomes 0.1; otherwise the
    // local size would be raised to 0.5.
    for (const meshLocalSize& l : r.LocalSizes)
        if (l.Size > 0 && !l.EntityIDs.empty())
            line(s, "Mesh.MeshSizeMin = Min(Mesh.MeshSizeMin, " + formatGmshReal(l.Size) + ");");
    for (const meshDistanceRefinement& d : r.DistanceRefinements)
        line(s, "Mesh.MeshSizeMin = Min(Mesh.MeshSizeMin, " + formatGmshReal(d.SizeMin) + ");");
}

std::int64_t curvatureElements(const mesherRequest& r)
{
    // An explicit count wins over the preset. Outside the auto mode 0 stays 0, for which
    // writeOptions writes no line.
    if (r.CurvatureElements != 0 || r.SizingMode != "auto")
        return r.CurvatureElements;
    if (r.SizePreset == "fine")
        return 96;
    return r.SizePreset == "coarse" ? 24 : 48;
}

void writeOptions(std::string& s, const mesherRequest& r, const Config& cfg)
{
    // Written after the global size block, so an explicit bound replaces what that block worked
    // out, including a lowered minimum.
    if (r.MinSize > 0)
        line(s, "Mesh.MeshSizeMin = " + formatGmshReal(r.MinSize) + ";");
    if (r.MaxSize > 0)
        line(s, "Mesh.MeshSizeMax = " + formatGmshReal(r.MaxSize) + ";");
    if (r.Smoothing > 0)
        line(s, "Mesh.Smoothing = " + str(r.Smoothing) + ";");
    // The request counts from 1 up; 0 or less falls back to the configuration, and if that is not
    // positive either, gmsh keeps its default.
    const std::int64_t alg2 = r.Algorithm2D >= 1 ? r.Algorithm2D : cfg.MesherAlgorithm2D;
    if (alg2 > 0)
        line(s, "Mesh.Algorithm = " + str(alg2) + ";");
    const std::int64_t alg3 = r.Algorithm3D >= 1 ? r.Algorithm3D : cfg.MesherAlgorithm3D;
    if (alg3 > 0)
        line(s, "Mesh.Algorithm3D = " + str(alg3) + ";");
    line(s, "Mesh.AngleToleranceFacetOverlap = 0.001;");
    const std::int64_t order = r.ElementOrder >= 1 ? r.ElementOrder : cfg.MesherElementOrder;
    if (order > 0)
        line(s, "Mesh.ElementOrder = " + str(order) + ";");
    if (const std::int64_t curvature = curvatureElements(r); curvature > 0)
        line(s, "Mesh.MeshSizeFromCurvature = " + str(curvature) + ";");
    // An explicit choice from the request or the configuration goes first. Only when both are
    // silent do size fields or volume sizes turn the extension off, since sizes spread inward from
    // the boundary would compete with them.
    if (r.ExtendFromBoundary || cfg.MesherExtendFromBoundary)
        writeSwitch(s, "Mesh.CharacteristicLengthExtendFromBoundary", r.ExtendFromBoundary,
                    cfg.MesherExtendFromBoundary);
    else if (needsExtendOff(r))
        line(s, "Mesh.CharacteristicLengthExtendFromBoundary = 0;");
    writeSwitch(s, "Mesh.RecombineAll", r.RecombineAll, cfg.MesherRecombineAll);
    writeSwitch(s, "Mesh.Optimize", r.Optimize, cfg.MesherOptimize);
    writeSwitch(s, "Mesh.OptimizeNetgen", r.OptimizeNetgen, cfg.MesherOptimizeNetgen);
    writeSwitch(s, "Mesh.SaveAll", r.SaveAll, cfg.MesherSaveAll);
}

void writeLocalPointSizes(std::string& s, const mesherRequest& r)
{
    // With the extension off, the surface points first get the largest size as a base. The loop
    // must follow, because a later MeshSize replaces an earlier one on the same point.
    if (needsExtendOff(r))
        line(s, "MeshSize { PointsOf{ Surface{:}; } } = Mesh.MeshSizeMax;");
    for (const meshLocalSize& l : r.LocalSizes) {
        // The negated comparison also skips NaN. Volumes are left to writeSizeFields.
        if (!(l.Size > 0) || l.EntityIDs.empty() || l.EntityDim == 3)
            continue;
        const std::string list = mesherEntityList(l.EntityDim, l.EntityIDs, r.UsePreparedGeometry);
        std::string target = list;
        // MeshSize acts on points, so curves and surfaces are turned into their points. Surfaces 4
        // and 7 with size 0.2 give "MeshSize {PointsOf{ Surface{4, 7}; }} = 0.2;".
        if (l.EntityDim == 1)
            target = "PointsOf{ Curve{" + list + "}; }";
        else if (l.EntityDim == 2)
            target = "PointsOf{ Surface{" + list + "}; }";
        line(s, "MeshSize {" + target + "} = " + formatGmshReal(l.Size) + ";");
    }
}

void writePhysicalGroups(std::string& s, const mesherRequest& r)
{
    std::int64_t position = 0;
    for (const meshPhysicalGroup& g : r.PhysicalGroups) {
        // Counted before the skip, so a group's default tag is its place in the request: if the
        // second group is empty, a third group without a tag still gets 3.
        ++position;
        // The range test also guards the index into kKindWords below.
        if (g.EntityIDs.empty() || g.EntityDim < 0 || g.EntityDim > 3)
            continue;
        const std::int64_t tag = g.Tag != 0 ? g.Tag : position;
        const std::string name = escapeGmshString(physicalGroupName(g, tag));
        line(s, std::string("Physical ") + kKindWords[g.EntityDim] + "(\"" + name + "\", " +
                    str(tag) + ") = {" +
                    mesherEntityList(g.EntityDim, g.EntityIDs, r.UsePreparedGeometry) + "};");
    }
}

// Each refinement takes two field numbers, a distance and the threshold that reads it; each sized
// volume takes two more, and the last number joins them. Two refinements use 1 to 4, one volume
// uses 5 and 6, and the Min field is 7.
void writeSizeFields(std::string& s, const mesherRequest& r)
{
    static const char* const kListKeys[3] = {"PointsList", "CurvesList", "SurfacesList"};
    std::vector<std::int64_t> background;
    std::int64_t i = 0;
    for (const meshDistanceRefinement& d : r.DistanceRefinements) {
        const std::string dist = str(2 * i + 1), thr = str(2 * i + 2);
        const char* key = kListKeys[std::clamp<std::int64_t>(d.EntityDim, 0, 2)];
        line(s, "Field[" + dist + "] = Distance;");
        line(s, "Field[" + dist + "]." + key + " = {" +
                    mesherEntityList(d.EntityDim, d.EntityIDs, r.UsePreparedGeometry) + "};");
        // gmsh 4.8 (Debian's) knows the sampling only by this name; later
        // versions call it "Sampling" and still take this one.
        line(s, "Field[" + dist +
                    "].NumPointsPerCurve = " + str(d.Sampling == 0 ? 100 : d.Sampling) + ";");
        // The size is SizeMin up to the distance DistMin, grows to SizeMax at DistMax and stays
        // there beyond it.
        line(s, "Field[" + thr + "] = Threshold;");
        line(s, "Field[" + thr + "].InField = " + dist + ";");
        line(s, "Field[" + thr + "].SizeMin = " + formatGmshReal(d.SizeMin) + ";");
        line(s, "Field[" + thr + "].SizeMax = " + formatGmshReal(d.SizeMax) + ";");
        line(s, "Field[" + thr + "].DistMin = " + formatGmshReal(d.DistMin) + ";");
        line(s, "Field[" + thr + "].DistMax = " + formatGmshReal(d.DistMax) + ";");
        // Only the threshold goes into the background list; the distance field yields lengths, not
        // element sizes.
        background.push_back(2 * i + 2);
        ++i;
    }
    // The first number after the refinements, so the two kinds of field cannot share one.
    std::int64_t k = 2 * i + 1;
    for (const meshLocalSize& l : r.LocalSizes) {
        if (l.EntityDim != 3 || !(l.Size > 0) || l.EntityIDs.empty())
            continue;
        // A constant as a formula holds everywhere, so the Restrict field is what limits it to the
        // chosen volumes and, through IncludeBoundary, their boundary.
        line(s, "Field[" + str(k) + "] = MathEval;");
        line(s, "Field[" + str(k) + "].F = \"" + formatGmshReal(l.Size) + "\";");
        line(s, "Field[" + str(k + 1) + "] = Restrict;");
        line(s, "Field[" + str(k + 1) + "].InField = " + str(k) + ";");
        line(s, "Field[" + str(k + 1) + "].VolumesList = {" +
                    mesherEntityList(3, l.EntityIDs, r.UsePreparedGeometry) + "};");
        line(s, "Field[" + str(k + 1) + "].IncludeBoundary = 1;");
        background.push_back(k + 1);
        k += 2;
    }
    // Without fields no background field is named, and the sizes come from the points and options
    // alone.
    if (background.empty())
        return;
    // Where fields meet, the smallest size wins. After the loop k is the next free number.
    line(s, "Field[" + str(k) + "] = Min;");
    line(s, "Field[" + str(k) + "].FieldsList = {" + joinIntList(background) + "};");
    line(s, "Background Field = " + str(k) + ";");
}

void writeNodeCoherenceTail(std::string& s)
{
    // Has to be the end of the script, since it meshes with everything set before. Coherence Mesh
    // merges the duplicate nodes that unfused neighbouring bodies have on their common faces. The
    // version and text options must precede Save, and the file name must match the one
    // runGmshFileMesherContext reads. The fixed dimension fits its use, as that retry is made for
    // 3-D runs only.
    line(s, "Mesh 3;");
    line(s, "Coherence Mesh;");
    line(s, "Mesh.MshFileVersion = 2.2;");
    line(s, "Mesh.Binary = 0;");
    line(s, "Save \"generated_mesh.msh\";");
}

// The relation lines "<marker> a b": (a, b) pairs of well-formed lines.
std::vector<std::array<std::int64_t, 2>> relationPairs(std::string_view log,
                                                       std::string_view marker)
{
    std::vector<std::array<std::int64_t, 2>> pairs;
    for (const std::string& raw : splitGmshLogLines(log)) {
        const auto first = raw.find_first_not_of(" \t\v\f");
        const auto last = raw.find_last_not_of(" \t\v\f");
        if (first == std::string::npos)
            continue;
        // A view into raw, so it and the fields cut from it are valid only within this pass of the
        // loop.
        const std::string_view l = std::string_view(raw).substr(first, last - first + 1);
        // The length is tested first so that the character after the marker exists. Requiring a
        // blank there keeps a longer word that starts with the marker from matching.
        if (l.size() <= marker.size() || l.substr(0, marker.size()) != marker ||
            l[marker.size()] != ' ')
            continue;
        std::vector<std::string_view> fields;
        std::size_t i = 0;
        while (i < l.size()) {
            const auto start = l.find_first_not_of(" \t\v\f", i);
            if (start == std::string_view::npos)
                break;
            const auto end = std::min(l.find_first_of(" \t\v\f", start), l.size());
            fields.push_back(l.substr(start, end - start));
            i = end;
        }
        std::array<std::int64_t, 2> ids{};
        // Exactly the marker and two numbers; a line with fewer or more fields is dropped without
        // an error.
        bool ok = fields.size() == 3;
        for (int f = 0; ok && f < 2; ++f) {
            std::string_view t = fields[f + 1];
            // std::from_chars accepts a minus but no plus, so one plus is removed. "+-5" keeps it
            // and is rejected.
            if (t.size() > 1 && t[0] == '+' && t[1] != '-')
                t.remove_prefix(1);
            const auto res = std::from_chars(t.data(), t.data() + t.size(), ids[f]);
            // The number must fill the whole field: "1.5" stops at the point and fails, as does a
            // value too large for 64 bits.
            ok = !t.empty() && res.ec == std::errc() && res.ptr == t.data() + t.size();
        }
        if (ok)
            pairs.push_back(ids);
    }
    return pairs;
}

void appendOnce(std::vector<std::int64_t>& list, std::int64_t v)
{
    // Keeps the order of first appearance; the search is linear in the length of the list.
    if (std::find(list.begin(), list.end(), v) == list.end())
        list.push_back(v);
}

} // namespace

std::string formatGmshReal(double x)
{
    char buf[64];
    // Gives the shortest digits that read back as the same double, independent of the locale. This
    // first form is needed for its exponent, which decides the notation.
    const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    const std::string sci(buf, res.ptr);
    const auto e = sci.find('e');
    if (e == std::string::npos)
        return sci; // inf, nan
    const int exponent = std::atoi(sci.c_str() + e + 1);
    // Exponents from -4 to 5 are written out, others keep the power: 0.0001 and 250000 stay as
    // they are, while 0.00001 becomes 1e-05 and 1000000 becomes 1e+06. The range also keeps the
    // fixed form well within the buffer.
    if (exponent < -4 || exponent > 5) {
        const std::string digits = std::to_string(std::abs(exponent));
        return sci.substr(0, e) + (exponent < 0 ? "e-" : "e+") + (digits.size() < 2 ? "0" : "") +
               digits;
    }
    const auto fixed = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    return std::string(buf, fixed.ptr);
}

std::string escapeGmshString(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (const char c : s) {
        // A quote would end the gmsh string early and a backslash would start an escape, so both
        // get a backslash in front.
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

std::string joinIntList(const std::vector<std::int64_t>& values)
{
    std::string out;
    for (const std::int64_t v : values)
        out += (out.empty() ? "" : ", ") + str(v);
    return out;
}

std::string mesherEntityList(std::int64_t dim, const std::vector<std::int64_t>& ids,
                             bool usePrepared)
{
    // Ids 4 and 7 of dimension 2 give "4, 7" directly, or "korMap2[4], korMap2[7]" with prepared
    // geometry. The second form needs the assignments of writePreparedEntityMap earlier in the
    // script.
    if (!usePrepared)
        return joinIntList(ids);
    std::string out;
    for (const std::int64_t id : ids)
        out += (out.empty() ? "korMap" : ", korMap") + str(dim) + "[" + str(id) + "]";
    return out;
}

void writePreparedEntityMap(std::string& s, const mesherRequest& r)
{
    // Sets, so an id used by several groups and sizes is looked up once, and the output order does
    // not depend on the request's order.
    std::set<std::int64_t> used[4];
    const auto add = [&used](std::int64_t dim, const std::vector<std::int64_t>& ids) {
        // A dimension outside 0 to 3 has no set and is ignored.
        if (dim >= 0 && dim <= 3)
            used[dim].insert(ids.begin(), ids.end());
    };
    // These three lists are the ones whose ids are later written through mesherEntityList. A new
    // user of that function needs its ids added here, or the script would read an unset korMap
    // entry.
    for (const meshPhysicalGroup& g : r.PhysicalGroups)
        add(g.EntityDim, g.EntityIDs);
    for (const meshLocalSize& l : r.LocalSizes)
        add(l.EntityDim, l.EntityIDs);
    for (const meshDistanceRefinement& d : r.DistanceRefinements)
        add(d.EntityDim, d.EntityIDs);
    for (int dim = 0; dim < 4; ++dim)
        for (const std::int64_t id : used[dim]) {
            line(s,
                 std::string("korEntity[] = Physical ") + kKindWords[dim] + "{" + str(id) + "};");
            // Exactly one entity must carry the label. Stopping here gives a message that names
            // the entity instead of a mesh with a wrong or empty group.
            line(s, "If (#korEntity[] != 1)");
            line(s, "  Error(\"Prepared geometry entity " + str(dim) + ":" + str(id) +
                        " is missing\");");
            line(s, "  Exit;");
            line(s, "EndIf");
            line(s, "korMap" + str(dim) + "[" + str(id) + "] = korEntity[0];");
        }
    // Must follow the lookups, which need the labels, and precede writePhysicalGroups, so that the
    // mesh carries only the requested groups.
    line(s, "Delete Physicals;");
}

gmshScript buildGmshGeoScript(const std::string& geometryFileName, const mesherRequest& request,
                              const Config& cfg)
{
    gmshScript out;
    std::string& s = out.Text;
    writeHead(s, "// Generated by KOR gmsh-file mesher", geometryFileName);
    // Prepared geometry is fused again without the overlap check and then mapped. With node
    // coherence and no prepared geometry neither happens, and the bodies stay separate.
    if (request.UsePreparedGeometry) {
        writePreparedFusion(s);
        writePreparedEntityMap(s, request);
    } else if (!request.MeshNodeCoherence) {
        writeInterfaceCheck(s);
    }
    // The order is needed: the options override the sizes written here, and the point sizes read
    // the resulting Mesh.MeshSizeMax.
    writeGlobalSize(s, request, cfg);
    writeOptions(s, request, cfg);
    writeLocalPointSizes(s, request);
    writePhysicalGroups(s, request);
    writeSizeFields(s, request);
    // No lines are written for boundary layers; they are reported as skipped instead of failing
    // the run.
    if (!request.BoundaryLayers.empty())
        out.Skipped.push_back("boundary_layers");
    if (request.MeshNodeCoherence)
        writeNodeCoherenceTail(s);
    return out;
}

void writeGmshPreviewSizing(std::string& s)
{
    // Divisor 40 makes the largest size half of the one the meshing script takes for the same box,
    // and the two optimisers are then switched off.
    writeAutomaticSize(s, 40, true);
    line(s, "Mesh.Optimize = 0;");
    line(s, "Mesh.OptimizeNetgen = 0;");
}

std::string buildGmshGeometryTopologyScript(const std::string& geometryFileName)
{
    std::string s;
    writeHead(s, "// Generated by KOR gmsh geometry preview (coarse curvature-adaptive surface)",
              geometryFileName);
    // Measured before the fusion, under a name of its own, so the bounds can be reported while the
    // interface check is still to come.
    line(s, "korSizeBounds[] = BoundingBox Volume { Volume{:} };");
    line(s, "If (#korSizeBounds[] < 6)");
    line(s, "  korSizeBounds[] = BoundingBox Surface { Surface{:} };");
    line(s, "EndIf");
    // An empty model gives no six numbers and thus no line. The format with 17 digits preserves
    // the doubles exactly.
    line(s, "If (#korSizeBounds[] == 6)");
    line(s, "  Printf(\"KOR_PREPARATION_BOUNDS %.17g %.17g %.17g %.17g %.17g %.17g\", "
            "korSizeBounds[0], "
            "korSizeBounds[1], korSizeBounds[2], korSizeBounds[3], korSizeBounds[4], "
            "korSizeBounds[5]);");
    line(s, "EndIf");
    line(s, "Printf(\"KOR_PREPARATION_STAGE checking_interfaces\");");
    // The fusion has to precede every line that prints an id, so that the relations describe the
    // final entities.
    writeInterfaceCheck(s);
    line(s, "Printf(\"KOR_PREPARATION_STAGE preparing_entities\");");
    // Defines bb, which the KORBB line below prints.
    writeGmshPreviewSizing(s);
    writeEntityLabels(s, false);
    // Each marker is followed by the owner and then one entity of its boundary. Boundary gives
    // signed ids for orientation, which is why the parsers take absolute values. This block also
    // fills vols for the loops after it.
    static const char* const kRelations[] = {
        "vols[] = Volume{:};",
        "For i In {0:#vols[]-1}",
        "  b[] = Boundary { Volume{vols[i]}; };",
        "  For j In {0:#b[]-1}",
        "    Printf(\"KORF2V %g %g\", vols[i], b[j]);",
        "  EndFor",
        "EndFor",
        "For i In {0:#surfs[]-1}",
        "  c[] = Boundary { Surface{surfs(i)}; };",
        "  For j In {0:#c[]-1}",
        "    Printf(\"KORFC %g %g\", surfs(i), c[j]);",
        "  EndFor",
        "EndFor",
        "For i In {0:#curves[]-1}",
        "  p[] = Boundary { Curve{curves(i)}; };",
        "  For j In {0:#p[]-1}",
        "    Printf(\"KORCP %g %g\", curves(i), p[j]);",
        "  EndFor",
        "EndFor",
    };
    for (const char* l : kRelations)
        line(s, l);
    static const char* const kLists[4][2] = {
        {"pts", "0"}, {"curves", "1"}, {"surfs", "2"}, {"vols", "3"}};
    for (const auto& [list, dim] : kLists) {
        line(s, std::string("For i In {0:#") + list + "[]-1}");
        line(s, std::string("  Printf(\"KORE ") + dim + " %g\", " + list + "(i));");
        line(s, "EndFor");
    }
    line(s, "Printf(\"KORBB %g %g %g %g %g %g\", bb[0], bb[1], bb[2], bb[3], bb[4], bb[5]);");
    static const char* const kBoxes[4][3] = {{"pts", "pb", "Point"},
                                             {"curves", "cb", "Curve"},
                                             {"surfs", "sb", "Surface"},
                                             {"vols", "vb", "Volume"}};
    // Each line holds the dimension, the id and then the six box numbers, smallest corner first.
    for (int dim = 0; dim < 4; ++dim) {
        const auto& [list, box, kind] = kBoxes[dim];
        const std::string b(box), l(list);
        line(s, "For i In {0:#" + l + "[]-1}");
        line(s, "  " + b + "[] = BoundingBox " + kind + " { " + l + "(i) };");
        line(s, "  Printf(\"KOREBB " + str(dim) + " %g %g %g %g %g %g %g\", " + l + "(i), " + b +
                    "[0], " + b + "[1], " + b + "[2], " + b + "[3], " + b + "[4], " + b + "[5]);");
        line(s, "EndFor");
    }
    return s;
}

// Must be appended after the topology script, which defines vols. The volume labels complete those
// of the other dimensions before Save writes the file that computeGmshTopology reads back.
std::string gmshTopologyScriptTail()
{
    std::string s = "\n";
    line(s, "For i In {0:#vols[]-1}");
    line(s, "  Physical Volume(vols(i)) = {vols(i)};");
    line(s, "EndFor");
    // Appended: gcc 12 takes the move out of a concatenated temporary
    // (a + b) for a short-string overflow.
    line(s, std::string("Save \"").append(kPreparedGeometryName).append("\";"));
    return s;
}

std::vector<std::string> splitGmshLogLines(std::string_view log)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < log.size()) {
        // Either character ends a line, and empty pieces are dropped, so "a\r\nb" gives two lines.
        // A last line without a break is kept.
        const auto end = std::min(log.find_first_of("\r\n", i), log.size());
        if (end > i)
            out.emplace_back(log.substr(i, end - i));
        i = end + 1;
    }
    return out;
}

gmshRelationMap parseFaceVolumeMap(std::string_view log)
{
    gmshRelationMap m;
    // The line names the volume first, but the map is keyed by the face. "KORF2V 1 7" and "KORF2V
    // 2 -7" give face 7 the volumes 1 and 2, which marks a shared interface.
    for (const auto& [volume, surface] : relationPairs(log, "KORF2V"))
        appendOnce(m[std::abs(surface)], volume);
    return m;
}

gmshRelationMap parseFaceCurveMap(std::string_view log)
{
    gmshRelationMap m;
    // A seam curve can bound its surface twice with opposite signs: "KORFC 4 9" and "KORFC 4 -9"
    // leave a single 9 under surface 4.
    for (const auto& [surface, curve] : relationPairs(log, "KORFC"))
        appendOnce(m[surface], std::abs(curve));
    return m;
}

gmshRelationMap parseCurvePointMap(std::string_view log)
{
    gmshRelationMap m;
    // When both ends of a curve are the same point, the list holds it once, so callers cannot rely
    // on two entries.
    for (const auto& [curve, point] : relationPairs(log, "KORCP"))
        appendOnce(m[curve], std::abs(point));
    return m;
}

} // namespace kor::app
