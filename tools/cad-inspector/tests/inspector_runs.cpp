// The inspector's test helpers.
#include "inspector_runs.h"

#include "JsonText.h"

#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRep_Builder.hxx>
#include <Interface_Static.hxx>
#include <STEPControl_Writer.hxx>
#include <TopoDS_Compound.hxx>
#include <gp_Trsf.hxx>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace ombrelix::inspector::fixture {

namespace {

// Makes one shell word of s. A single quote can't stand inside single quotes, so each one closes
// the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty s gives
// '', so an empty argument still reaches the program.
std::string quote(const std::string& s)
{
    std::string out = "'";
    for (const char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The report script: gmsh's entities with their mass and centre of mass, and
// the volumes each face bounds, then the prepared geometry.
std::string reportScript(const std::string& model)
{
    // The first word of each printed line tells gmshReport how to read the rest. Points have no
    // mass, so their KORT line carries a literal 0 in that place and all four dimensions parse
    // alike. Coherence runs for several volumes, or for several surfaces without a volume; a
    // single body keeps the numbering it was loaded with.
    return "SetFactory(\"OpenCASCADE\");\nGeometry.OCCImportLabels = 0;\nMerge \"" + model +
           "\";\n" + R"(v[] = Volume{:};
s[] = Surface{:};
If (#v[] > 1 || (#v[] == 0 && #s[] > 1))
  Coherence;
EndIf
pts[] = Point{:};
For i In {0:#pts[]-1}
  p[] = Point{pts[i]};
  Printf("KORT 0 %g 0 %.17g %.17g %.17g", pts[i], p[0], p[1], p[2]);
  b[] = BoundingBox Point{pts[i]};
  Printf("KORB 0 %g %g %g %g %g %g %g", pts[i], b[0], b[1], b[2], b[3], b[4], b[5]);
EndFor
cs[] = Curve{:};
For i In {0:#cs[]-1}
  m = Mass Curve{cs[i]};
  c[] = CenterOfMass Curve{cs[i]};
  Printf("KORT 1 %g %.17g %.17g %.17g %.17g", cs[i], m, c[0], c[1], c[2]);
  b[] = BoundingBox Curve{cs[i]};
  Printf("KORB 1 %g %g %g %g %g %g %g", cs[i], b[0], b[1], b[2], b[3], b[4], b[5]);
  p[] = Boundary { Curve{cs[i]}; };
  For j In {0:#p[]-1}
    Printf("KORCP %g %g", cs[i], p[j]);
  EndFor
EndFor
fs[] = Surface{:};
For i In {0:#fs[]-1}
  m = Mass Surface{fs[i]};
  c[] = CenterOfMass Surface{fs[i]};
  Printf("KORT 2 %g %.17g %.17g %.17g %.17g", fs[i], m, c[0], c[1], c[2]);
  b[] = BoundingBox Surface{fs[i]};
  Printf("KORB 2 %g %g %g %g %g %g %g", fs[i], b[0], b[1], b[2], b[3], b[4], b[5]);
  e[] = Boundary { Surface{fs[i]}; };
  For j In {0:#e[]-1}
    Printf("KORFC %g %g", fs[i], e[j]);
  EndFor
EndFor
vs[] = Volume{:};
For i In {0:#vs[]-1}
  m = Mass Volume{vs[i]};
  c[] = CenterOfMass Volume{vs[i]};
  Printf("KORT 3 %g %.17g %.17g %.17g %.17g", vs[i], m, c[0], c[1], c[2]);
  bb[] = BoundingBox Volume{vs[i]};
  Printf("KORB 3 %g %g %g %g %g %g %g", vs[i], bb[0], bb[1], bb[2], bb[3], bb[4], bb[5]);
  b[] = Boundary { Volume{vs[i]}; };
  For j In {0:#b[]-1}
    Printf("KORF %g %g", vs[i], b[j]);
  EndFor
EndFor
Save "prepared.brep";
)";
}

} // namespace

TempDir::TempDir()
{
    // An empty TMPDIR counts as unset, as it would otherwise put the folder at the root.
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/kor-cad-inspector-XXXXXX";
    // mkdtemp overwrites the six X in place, so it needs the string's own buffer, and templ then
    // holds the real name. An empty path_ means that no folder was made.
    path_ = ::mkdtemp(templ.data()) ? templ : "";
}

TempDir::~TempDir()
{
    // The error_code form keeps a failed removal from throwing out of the destructor, which would
    // end the whole test program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string readFile(const std::string& path)
{
    // A file that can't be opened reads as an empty string, just like an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes)
{
    // The stream is a temporary that closes at the end of the statement, so the bytes are written
    // out before a program started next reads the file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Goes through the shell with dir as the working folder, so file names in args may be relative to
// it. Every run in the same folder overwrites inspector.out.
ToolRun runInspector(const std::vector<std::string>& args, const std::string& dir)
{
    std::string cmd = "cd " + quote(dir) + " && " + quote(CAD_INSPECTOR_PATH);
    for (const std::string& a : args)
        cmd += " " + quote(a);
    cmd += " > " + quote(dir + "/inspector.out") + " 2>&1";
    const int status = std::system(cmd.c_str());
    // std::system returns a wait status, which has to be unpacked to get the exit code; -1 stands
    // for a shell that did not exit normally.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(dir + "/inspector.out")};
}

kor::json::Value readJSON(const std::string& path)
{
    const auto parsed = kor::json::parse(readFile(path));
    // EXPECT and not ASSERT, since ASSERT macros return without a value and this function has to
    // return one.
    EXPECT_FALSE(parsed.err) << path << ": " << parsed.err.text();
    return parsed.value;
}

GmshReport gmshReport(const std::string& dir, const std::string& model, bool writeTags)
{
    writeFile(dir + "/report.geo", reportScript(model));
    const std::string cmd =
        "cd " + quote(dir) + " && " + GMSH_PATH + " report.geo -parse_and_exit > report.log 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << readFile(dir + "/report.log");
    GmshReport r;
    static const char* const kKeys[4] = {"points", "curves", "faces", "volumes"};
    // All four keys exist from the start, so the lookup by dimension further down finds a map even
    // for a dimension whose first box is just being read.
    kor::json::Value bounds = kor::json::Value::map();
    for (const char* key : kKeys)
        bounds.set(key, kor::json::Value::map());
    kor::json::Value faceCurves = kor::json::Value::map(), curvePoints = kor::json::Value::map(),
                     faceVolumes = kor::json::Value::map();
    // Adds to under from's decimal key and makes the list on first use; an entity without
    // relations therefore has no key at all.
    const auto relate = [](kor::json::Value& map, int from, int to) {
        const std::string key = std::to_string(from);
        if (!map.find(key))
            map.set(key, kor::json::Value::array());
        map.find(key)->push_back(to);
    };
    // The log also holds gmsh's own messages; lines with another first word are skipped.
    std::istringstream log(readFile(dir + "/report.log"));
    for (std::string line; std::getline(log, line);) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "KORT") {
            int dim = 0;
            GmshEntity e;
            words >> dim >> e.tag >> e.measure >> e.centroid[0] >> e.centroid[1] >> e.centroid[2];
            r.entities[dim].push_back(e);
        } else if (key == "KORB") {
            int dim = 0, tag = 0;
            words >> dim >> tag;
            kor::json::Value box = kor::json::Value::array();
            for (double x = 0; words >> x;)
                box.push_back(x);
            bounds.find(kKeys[dim])->set(std::to_string(tag), box);
        } else if (key == "KORF" || key == "KORFC" || key == "KORCP") {
            int from = 0, to = 0;
            words >> from >> to;
            // gmsh signs a boundary tag by its orientation. Without abs, a face met as 5 by one
            // volume and as -5 by its neighbour would become two faces.
            to = std::abs(to);
            // KORF lines run from volume to face but are stored the other way round: "KORF 2 -5"
            // adds volume 2 under face 5.
            if (key == "KORF") {
                r.faceVolumes[to].push_back(from);
                relate(faceVolumes, to, from);
            } else {
                relate(key == "KORFC" ? faceCurves : curvePoints, from, to);
            }
        }
    }
    if (writeTags) {
        kor::json::Value topology = kor::json::Value::map();
        topology.set("face_volumes", faceVolumes);
        topology.set("face_curves", faceCurves);
        topology.set("curve_points", curvePoints);
        kor::json::Value doc = kor::json::Value::map();
        doc.set("bounds", bounds);
        doc.set("topology", topology);
        writeFile(dir + "/prepared.brep.tags.json", kor::json::to_string(doc));
    }
    return r;
}

void writeGmshStep(const std::string& dir, const std::string& geo, const std::string& step)
{
    // The factory line is added here, so geo holds just the shapes. Since the command changes into
    // dir, a relative step name lands there too.
    writeFile(dir + "/fixture.geo", "SetFactory(\"OpenCASCADE\");\n" + geo);
    const std::string cmd = "cd " + quote(dir) + " && " + GMSH_PATH + " fixture.geo -0 -o " +
                            quote(step) + " > fixture.log 2>&1";
    // A failed ASSERT leaves this function alone; the calling test goes on.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << readFile(dir + "/fixture.log");
}

void writeRepeatedPartStep(const std::string& step)
{
    const TopoDS_Shape plate = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 10, 10, 1).Shape();
    // The pin's base lies at z = 1, the top of the plate, so the translations below need x and y
    // only.
    const TopoDS_Shape pin =
        BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, 1), gp::DZ()), 1, 3).Shape();
    TopoDS_Compound model;
    BRep_Builder b;
    b.MakeCompound(model);
    b.Add(model, plate);
    // Located gives the same underlying shape another placement, so both pins remain one part used
    // twice instead of two separate solids.
    for (const double x : {3.0, 7.0}) {
        gp_Trsf t;
        t.SetTranslation(gp_Vec(x, 5, 0));
        b.Add(model, pin.Located(TopLoc_Location(t)));
    }
    Interface_Static::SetIVal("write.step.assembly", 1);
    STEPControl_Writer writer;
    ASSERT_EQ(writer.Transfer(model, STEPControl_AsIs), IFSelect_RetDone);
    ASSERT_EQ(writer.Write(step.c_str()), IFSelect_RetDone);
}

} // namespace ombrelix::inspector::fixture
