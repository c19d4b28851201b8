// The STEP export builds a tree of Nodes from the assembly paths first, then
// XCAF labels bottom up: a part cache keyed by the location-free shape and
// an assembly cache keyed by a text of what the assembly holds, so repeated
// parts and identical sub-assemblies are written once. The STL export meshes
// a copy, so the bodies' own faces (shared with an edit session's cached
// source) never carry the export's mesh.
#include "EditExport.h"

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <BRepBuilderAPI_Copy.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <IGESControl_Controller.hxx>
#include <IGESControl_Writer.hxx>
#include <NCollection_DataMap.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <StlAPI_Writer.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopTools_ShapeMapHasher.hxx>
#include <TopoDS_Compound.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_LayerTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include "EditOperations.h"

namespace formwright {

namespace {

// One level of the assembly tree. The bodies pointers refer into the BodyMap given to buildTree,
// so that map must outlive the tree and stay unchanged while the tree is in use.
struct Node {
    std::string name;
    // The world placement is needed only to work out where a body without its own placement sits
    // in this node. The local placement positions the node in its parent.
    TopLoc_Location worldPlacement;
    TopLoc_Location localPlacement;
    std::map<std::string, std::unique_ptr<Node>> children;
    std::vector<const Body*> bodies;
};

// One occurrence waiting to be added to an assembly. The label may be shared with other
// occurrences, while location, name and colour belong to this one alone.
struct Component {
    TDF_Label label;
    TopLoc_Location location;
    std::string name;
    std::optional<Quantity_Color> color;
};

// The true flag makes the constructor decode the bytes as UTF-8. Without it each byte would become
// a character of its own and accented names would be garbled.
TCollection_ExtendedString extended(const std::string& utf8)
{
    return TCollection_ExtendedString(utf8.c_str(), true);
}

// Escaping quotes and backslashes keeps the end of a name unambiguous inside an assembly key, so a
// name holding key punctuation cannot imitate another assembly. For example, a"b becomes "a\"b".
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// Seventeen significant digits tell any two different doubles apart, so placements that differ
// slightly never share a key. The longest output, such as -1.7976931348623157e+308, has 24
// characters and fits the buffer.
std::string number17(double value)
{
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

// Children are already resolved to labels here, so a label's tag stands for the whole part or
// sub-assembly below it. An assembly A holding p from label 3, unmoved, gives "A"|3:"p" followed
// by the twelve matrix values 1,0,0,0,0,1,0,0,0,0,1,0.
std::string assemblyKey(const std::string& name, const std::vector<Component>& components)
{
    std::string key = quoted(name);
    for (const Component& component : components) {
        key += "|" + std::to_string(component.label.Tag()) + ":" + quoted(component.name);
        const gp_Trsf trsf = component.location.Transformation();
        for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= 4; ++c)
                key += "," + number17(trsf.Value(r, c));
        // Colour is set on the components of an assembly, so it has to be in the key. Otherwise
        // two assemblies differing only in a body's colour would share the first one's label.
        if (component.color) {
            double red = 0, green = 0, blue = 0;
            component.color->Values(red, green, blue, Quantity_TOC_RGB);
            key += ":" + number17(red) + "," + number17(green) + "," + number17(blue);
        }
    }
    return key;
}

void setAppearanceLayer(const Handle(XCAFDoc_LayerTool) & layerTool, const TDF_Label& label,
                        const std::string& appearance)
{
    if (appearance.empty())
        return;
    // The false flag lets the label belong to other layers as well, instead of moving it out of
    // them.
    layerTool->SetLayer(label, extended(kAppearanceLayerPrefix + appearance), false);
}

// Turns a Node tree into labels of one XCAF document. Both caches hold labels of that document, so
// a builder must not be reused for another one. Call update() after the last label has been built.
class StepBuilder {
public:
    explicit StepBuilder(const Handle(TDocStd_Document) & document)
        : shapes_(XCAFDoc_DocumentTool::ShapeTool(document->Main())),
          colors_(XCAFDoc_DocumentTool::ColorTool(document->Main())),
          layers_(XCAFDoc_DocumentTool::LayerTool(document->Main()))
    {
    }

    // Builds children before their parent, because the key needs their labels. The node's own
    // placement is left out of the key: the parent applies it when adding the component, so equal
    // sub-assemblies at two places share one label.
    TDF_Label buildAssemblyLabel(const Node& node)
    {
        std::vector<Component> components;
        for (const auto& [id, child] : node.children)
            components.push_back(
                {buildAssemblyLabel(*child), child->localPlacement, child->name, std::nullopt});
        for (const Body* body : node.bodies) {
            // A body's own placement is used as it stands. Otherwise the shape's location is taken
            // as world = node * local and solved for local: with the node at x = 100 and the shape
            // at x = 130, the component goes to x = 30.
            const TopLoc_Location location =
                body->placement ? *body->placement
                                : node.worldPlacement.Inverted() * body->shape.Location();
            components.push_back({partLabel(*body), location, body->name, body->color});
        }
        const std::string key = assemblyKey(node.name, components);
        // The lookup comes before NewShape, since a label made first would stay in the document as
        // an empty extra assembly.
        if (const auto found = assemblies_.find(key); found != assemblies_.end())
            return found->second;
        const TDF_Label assembly = shapes_->NewShape();
        TDataStd_Name::Set(assembly, extended(node.name));
        for (const Component& component : components) {
            const TDF_Label added =
                shapes_->AddComponent(assembly, component.label, component.location);
            TDataStd_Name::Set(added, extended(component.name));
            if (component.color)
                colors_->SetColor(added, *component.color, XCAFDoc_ColorSurf);
        }
        assemblies_.emplace(key, assembly);
        return assembly;
    }

    // Rebuilds the assemblies' compound shapes from their components, which is why it runs once
    // after everything has been added.
    void update() { shapes_->UpdateAssemblies(); }

private:
    // Name, layer and face colours are written when the definition's label is made; a cache hit
    // returns that label unchanged. What differs per occurrence goes on the component instead.
    TDF_Label partLabel(const Body& body)
    {
        // Removing the location makes copies of one part at different places equal as map keys.
        // The location is not lost, as the caller puts it on the component.
        const TopoDS_Shape definition = body.shape.Located(TopLoc_Location());
        if (const TDF_Label* cached = parts_.Seek(definition))
            return *cached;
        const TDF_Label label = shapes_->AddShape(definition, false, false);
        TDataStd_Name::Set(label, extended(body.name));
        setAppearanceLayer(layers_, label, body.appearance);
        if (body.faceColors) {
            // Colour i - 1 belongs to face i of the map. The faces must come from the
            // location-free definition, because that is the shape the label holds. The loop ends
            // at the shorter list: six faces with four colours leave faces 5 and 6 uncoloured.
            const TopTools_IndexedMapOfShape faces = faceMap(definition);
            for (int i = 1;
                 i <= faces.Extent() && static_cast<std::size_t>(i) <= body.faceColors->size();
                 ++i) {
                const TDF_Label face = shapes_->AddSubShape(label, faces(i));
                if (!face.IsNull())
                    colors_->SetColor(face, (*body.faceColors)[static_cast<std::size_t>(i - 1)],
                                      XCAFDoc_ColorSurf);
            }
        }
        parts_.Bind(definition, label);
        return label;
    }

    Handle(XCAFDoc_ShapeTool) shapes_;
    Handle(XCAFDoc_ColorTool) colors_;
    Handle(XCAFDoc_LayerTool) layers_;
    NCollection_DataMap<TopoDS_Shape, TDF_Label, TopTools_ShapeMapHasher> parts_;
    std::map<std::string, TDF_Label> assemblies_;
};

// Bodies whose paths begin with the same step ids share those nodes, so paths a/b and a/c give one
// node a with two children. A body with an empty path hangs directly on the root.
Node buildTree(const BodyMap& bodies)
{
    Node root;
    root.name = "CAD";
    for (const auto& [id, body] : bodies) {
        Node* node = &root;
        for (const AssemblyPath& step : body.assemblyPath) {
            std::unique_ptr<Node>& child = node->children[step.id];
            // A null pointer means operator[] has just created the entry. The first body to reach
            // a step sets its name and placements, and later bodies only pass through.
            if (!child) {
                child = std::make_unique<Node>();
                child->name = step.name;
                child->worldPlacement = step.worldPlacement;
                child->localPlacement = step.localPlacement;
            }
            node = child.get();
        }
        node->bodies.push_back(&body);
    }
    return root;
}

TopoDS_Compound flatCompound(const BodyMap& bodies)
{
    TopoDS_Compound compound;
    BRep_Builder builder;
    builder.MakeCompound(compound);
    for (const auto& [id, body] : bodies)
        builder.Add(compound, body.shape);
    return compound;
}

void writeStl(const TopoDS_Shape& compound, const rapidjson::Value& request,
              const std::string& path)
{
    const double deflection = requireFiniteNumber(request, "linear_deflection");
    if (!(deflection > kPositiveFloor))
        throw std::runtime_error("STL deflection must be positive");
    // The flags copy the geometry but not any mesh already stored on the faces.
    const TopoDS_Shape copy = BRepBuilderAPI_Copy(compound, true, false).Shape();
    BRepTools::Clean(copy, false);
    // The deflection is absolute, not relative to edge size, the angular limit is 0.3 radians, and
    // the last flag meshes in parallel.
    const BRepMesh_IncrementalMesh mesh(copy, deflection, false, 0.3, true);
    if (!mesh.IsDone())
        throw std::runtime_error("cannot mesh STL");
    StlAPI_Writer writer;
    writer.ASCIIMode() = false;
    if (!writer.Write(copy, path.c_str()))
        throw std::runtime_error("cannot write STL");
}

} // namespace

void writeSTEP(const BodyMap& bodies, const std::filesystem::path& path)
{
    Handle(TDocStd_Document) document;
    XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
    StepBuilder builder(document);
    const Node root = buildTree(bodies);
    builder.buildAssemblyLabel(root);
    builder.update();
    STEPCAFControl_Writer writer;
    // Each mode must be on for its data to reach the file; without layer mode the appearance
    // layers set by StepBuilder would be dropped.
    writer.SetColorMode(true);
    writer.SetNameMode(true);
    writer.SetLayerMode(true);
    if (!writer.Transfer(document, STEPControl_AsIs) ||
        writer.Write(path.string().c_str()) != IFSelect_RetDone)
        throw std::runtime_error("cannot write edited STEP");
}

// Only STEP keeps the assembly tree, names and colours. The other formats receive one flat
// compound of the placed shapes.
void exportModel(const BodyMap& bodies, const rapidjson::Value& request)
{
    const std::string format = requireString(request, "export_format");
    const std::string path = requireString(request, "output_model");
    if (format == "step")
        return writeSTEP(bodies, std::filesystem::path(path));
    const TopoDS_Compound compound = flatCompound(bodies);
    if (format == "brep") {
        // The flags write triangulations already on the faces but not their normals.
        if (!BRepTools::Write(compound, path.c_str(), true, false,
                              TopTools_FormatVersion_VERSION_3))
            throw std::runtime_error("cannot write BREP");
    } else if (format == "iges") {
        IGESControl_Controller::Init();
        // Init must run before the writer is created. Units are millimetres, and mode 1 writes
        // solids as BRep entities rather than loose faces.
        IGESControl_Writer writer("MM", 1);
        if (!writer.AddShape(compound) || !writer.Write(path.c_str()))
            throw std::runtime_error("cannot write IGES");
    } else if (format == "stl") {
        writeStl(compound, request, path);
    } else {
        throw std::runtime_error("unsupported export format");
    }
}

} // namespace formwright
