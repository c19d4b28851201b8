// The edit source reader. BREP: compounds are walked down to their items,
// each item one entry. STEP: the XCAF document is walked from its free
// labels, assemblies becoming AssemblyPath steps and simple shapes entries
// placed by the accumulated location; every instance of a part shares one
// face-colour list.
#include "EditSource.h"

#include <stdexcept>
#include <string>
#include <unordered_map>

#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Interface_Static.hxx>
#include <NCollection_DataMap.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <STEPConstruct_Tool.hxx>
#include <STEPControl_Reader.hxx>
#include <StepData_StepModel.hxx>
#include <StepRepr_NextAssemblyUsageOccurrence.hxx>
#include <TColStd_HSequenceOfExtendedString.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDF_Tool.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopTools_ShapeMapHasher.hxx>
#include <TopoDS_Iterator.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_LayerTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <XSControl_WorkSession.hxx>

#include "BodyExtraction.h"
#include "ImportDriver.h"
#include "ImportModel.h"

namespace formwright {

namespace {

constexpr const char* kNoEditableFaces = "CAD source contains no editable faces";

bool hasSubShape(const TopoDS_Shape& shape, TopAbs_ShapeEnum type)
{
    return TopExp_Explorer(shape, type).More();
}

void insertEntry(BodyMap& bodies, BodyMap& references, const std::string& id, Body body)
{
    // Having at least one face decides which map takes the entry. The choice is made before body
    // is moved from, since it reads body.shape.
    BodyMap& target = hasSubShape(body.shape, TopAbs_FACE) ? bodies : references;
    target.emplace(id, std::move(body));
}

std::string lowerExtension(const std::filesystem::path& path)
{
    std::string extension = path.extension().string();
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

struct BrepReader {
    BodyMap& bodies;
    BodyMap& references;
    int bodyCounter = 0;
    int surfaceCounter = 0;

    void visitSourceShape(const TopoDS_Shape& shape)
    {
        // Compounds and compsolids yield no entry of their own. A compound of a solid, a shell and
        // a loose edge becomes source_1, surface_1 and reference_1; an empty one adds nothing.
        if (shape.ShapeType() == TopAbs_COMPOUND || shape.ShapeType() == TopAbs_COMPSOLID) {
            // Both flags hand the parent's orientation and location on to the child. Without the
            // second, items of a placed compound would sit at their local position and Location()
            // below would lack the outer steps.
            for (TopoDS_Iterator child(shape, true, true); child.More(); child.Next())
                visitSourceShape(child.Value());
            return;
        }
        Body body;
        body.shape = shape;
        body.placement = shape.Location();
        std::string id;
        // The number comes from the map's size: insertEntry sends this faceless body to
        // references, which then grows by one, so the next number is free. Solids and surfaces
        // share the bodies map and therefore need counters of their own.
        if (!hasSubShape(shape, TopAbs_FACE)) {
            const std::string k = std::to_string(references.size() + 1);
            id = "reference_" + k;
            body.name = "Reference " + k;
        } else if (shape.ShapeType() == TopAbs_SOLID) {
            const std::string n = std::to_string(++bodyCounter);
            id = "source_" + n;
            body.name = "Body " + n;
        } else {
            const std::string n = std::to_string(++surfaceCounter);
            id = "surface_" + n;
            body.name = "Surface " + n;
        }
        insertEntry(bodies, references, id, std::move(body));
    }
};

void readBrepSource(BodyMap& bodies, const std::filesystem::path& path, BodyMap& references)
{
    TopoDS_Shape shape;
    BRep_Builder builder;
    if (!BRepTools::Read(shape, path.string().c_str(), builder) || shape.IsNull())
        throw std::runtime_error("cannot read source BREP");
    BrepReader reader{bodies, references};
    reader.visitSourceShape(shape);
}

std::string entryText(const TDF_Label& label)
{
    // The entry is the label's tag path, such as 0:1:1:2, and is unique within one document. It
    // keys both instanceNames and instanceColors, so whoever fills or searches them has to build
    // the key here.
    TCollection_AsciiString entry;
    TDF_Tool::Entry(label, entry);
    return entry.ToCString();
}

std::string labelName(const TDF_Label& label)
{
    Handle(TDataStd_Name) name;
    if (!label.FindAttribute(TDataStd_Name::GetID(), name))
        return {};
    return utf8Text(name->Get());
}

std::string labelAppearance(const Handle(XCAFDoc_LayerTool) & layerTool, const TDF_Label& label)
{
    Handle(TColStd_HSequenceOfExtendedString) layers;
    if (!layerTool->GetLayers(label, layers) || layers.IsNull())
        return {};
    // The sequence counts from 1. The first layer that yields a tag wins; layers without one are
    // passed over.
    for (int i = 1; i <= layers->Length(); ++i) {
        const std::string tag =
            layerAppearanceTag(TCollection_AsciiString(layers->Value(i)).ToCString());
        if (!tag.empty())
            return tag;
    }
    return {};
}

bool isBlankName(const std::string& name)
{
    return name.find_first_not_of(" \t\r\n") == std::string::npos;
}

using FaceColors = std::shared_ptr<std::vector<Quantity_Color>>;

// One instance serves one document, because its caches are keyed by that document's labels and
// shapes. readStepSource initialises it by position, so the first five members must keep their
// order.
struct StepWalk {
    BodyMap& bodies;
    BodyMap& references;
    Handle(XCAFDoc_ShapeTool) shapeTool;
    Handle(XCAFDoc_ColorTool) colorTool;
    Handle(XCAFDoc_LayerTool) layerTool;
    std::unordered_map<std::string, std::string> instanceNames{};
    std::unordered_map<std::string, std::optional<Quantity_Color>> instanceColors{};
    NCollection_DataMap<TopoDS_Shape, FaceColors, TopTools_ShapeMapHasher> faceColorCache{};
    int bodyCounter = 0;
    int surfaceCounter = 0;
    int assemblyCounter = 0;

    bool labelColor(const TDF_Label& label, Quantity_Color& color) const
    {
        // The surface colour wins over the generic one. When neither is set, color keeps the value
        // it came in with, which faceColorsOf uses for its default.
        return colorTool->GetColor(label, XCAFDoc_ColorSurf, color) ||
               colorTool->GetColor(label, XCAFDoc_ColorGen, color);
    }

    std::optional<Quantity_Color> instanceColor(const TDF_Label& label)
    {
        const std::string entry = entryText(label);
        // A part inside a subassembly that is used several times is visited under the same label
        // each time. An empty result is stored too, so an uncoloured instance is searched just
        // once.
        if (const auto found = instanceColors.find(entry); found != instanceColors.end())
            return found->second;
        std::optional<Quantity_Color> result;
        Quantity_Color color;
        if (labelColor(label, color) ||
            colorTool->GetInstanceColor(XCAFDoc_ShapeTool::GetShape(label), XCAFDoc_ColorSurf,
                                        color))
            result = color;
        instanceColors.emplace(entry, result);
        return result;
    }

    FaceColors faceColorsOf(const TDF_Label& definition, const TopoDS_Shape& shape)
    {
        // The key is the underlying shape plus its location, without orientation. The argument
        // must therefore be the definition's unmoved shape: one already placed would make a new
        // key per placement. The list is handed out by shared pointer, so a change to it shows in
        // every instance.
        if (const FaceColors* cached = faceColorCache.Seek(shape))
            return *cached;
        Quantity_Color base(0.552941, 0.658824, 0.737255, Quantity_TOC_sRGB);
        labelColor(definition, base);
        TopTools_IndexedMapOfShape faces;
        // Each distinct face enters the map once, even when two solids share it. The map counts
        // from 1 and the vector from 0, so the colour of faces(3) is element 2.
        TopExp::MapShapes(shape, TopAbs_FACE, faces);
        auto colors = std::make_shared<std::vector<Quantity_Color>>();
        colors->reserve(static_cast<std::size_t>(faces.Extent()));
        for (int i = 1; i <= faces.Extent(); ++i) {
            Quantity_Color color;
            // A face without its own colour takes the definition's, or the fixed default if that
            // has none. Instance colours must stay out of this shared list; they travel in
            // body.color.
            if (!colorTool->GetColor(faces(i), XCAFDoc_ColorSurf, color) &&
                !colorTool->GetColor(faces(i), XCAFDoc_ColorGen, color))
                color = base;
            colors->push_back(color);
        }
        faceColorCache.Bind(shape, colors);
        return colors;
    }

    std::string instanceName(const TDF_Label& label, const TDF_Label& definition) const
    {
        const auto stored = instanceNames.find(entryText(label));
        // A stored occurrence name takes precedence even when it is empty; the test below then
        // moves on to the definition's name. For a label that is not a reference, definition is
        // the label itself.
        std::string name = stored != instanceNames.end() ? stored->second : labelName(label);
        if (isBlankName(name) || name.starts_with("=>["))
            name = labelName(definition);
        return name;
    }

    void visitSourceLabel(const TDF_Label& label, TopLoc_Location location,
                          std::vector<AssemblyPath> path, std::optional<Quantity_Color> color);
    void addSimpleShape(const TDF_Label& definition, const TopLoc_Location& location,
                        const TopLoc_Location& instance, std::string name,
                        std::vector<AssemblyPath> path, std::optional<Quantity_Color> color);
};

void StepWalk::visitSourceLabel(const TDF_Label& label, TopLoc_Location location,
                                std::vector<AssemblyPath> path, std::optional<Quantity_Color> color)
{
    const bool reference = XCAFDoc_ShapeTool::IsReference(label);
    TDF_Label definition = label;
    TopLoc_Location instance;
    if (reference) {
        XCAFDoc_ShapeTool::GetReferredShape(label, definition);
        instance = XCAFDoc_ShapeTool::GetLocation(label);
        // The instance placement acts first, then the parent's. With a parent turned 90 degrees
        // about Z and an instance offset of (5, 0, 0), the part lands at (0, 5, 0); the reverse
        // product would put it at (5, 0, 0).
        location = location * instance;
    }
    const std::string name = instanceName(label, definition);
    // The nearest coloured instance wins: its own colour replaces the one inherited from above,
    // while an uncoloured instance passes the inherited one on.
    if (reference)
        if (const std::optional<Quantity_Color> own = instanceColor(label))
            color = own;

    TDF_LabelSequence components;
    XCAFDoc_ShapeTool::GetComponents(definition, components, false);
    if (components.Length() > 0) {
        // The counter rises per visit, not per definition, so a subassembly used twice gives two
        // steps with different ids. path is this call's own copy, so sibling branches don't see
        // the step.
        path.push_back({"assembly_" + std::to_string(++assemblyCounter),
                        name.empty() ? "Assembly" : name, location, instance});
        for (const TDF_Label& component : components)
            visitSourceLabel(component, location, path, color);
        return;
    }
    addSimpleShape(definition, location, instance, name, std::move(path), color);
}

void StepWalk::addSimpleShape(const TDF_Label& definition, const TopLoc_Location& location,
                              const TopLoc_Location& instance, std::string name,
                              std::vector<AssemblyPath> path, std::optional<Quantity_Color> color)
{
    const TopoDS_Shape shape = XCAFDoc_ShapeTool::GetShape(definition);
    if (shape.IsNull())
        return;
    Body body;
    body.shape = shape.Moved(location, false);
    const bool faces = hasSubShape(body.shape, TopAbs_FACE);
    std::string id;
    // A solid at any depth is enough. A simple shape that is a compound of two solids stays one
    // source_ entry here, whereas the BREP reader would split it in two.
    if (faces && hasSubShape(body.shape, TopAbs_SOLID))
        id = "source_" + std::to_string(++bodyCounter);
    else if (faces)
        id = "surface_" + std::to_string(++surfaceCounter);
    else
        id = "reference_" + std::to_string(references.size() + 1);
    body.name = name.empty() ? "Body " + std::to_string(bodyCounter) : std::move(name);
    body.assemblyPath = std::move(path);
    body.faceColors = faceColorsOf(definition, shape);
    body.color = color;
    // Covers just the last instance step and the shape's own location. The accumulated placement
    // is already in body.shape.
    body.placement = instance * shape.Location();
    body.appearance = labelAppearance(layerTool, definition);
    insertEntry(bodies, references, id, std::move(body));
}

// Label entry text -> name of the next-assembly-usage occurrence behind it.
void collectInstanceNames(STEPCAFControl_Reader& reader, StepWalk& walk)
{
    const Handle(StepData_StepModel) model = reader.Reader().StepModel();
    if (model.IsNull())
        return;
    const STEPConstruct_Tool constructTool(reader.Reader().WS());
    for (int i = 1; i <= model->NbEntities(); ++i) {
        const auto nauo = Handle(StepRepr_NextAssemblyUsageOccurrence)::DownCast(model->Value(i));
        if (nauo.IsNull())
            continue;
        const TDF_Label label = STEPCAFControl_Reader::FindInstance(
            nauo, walk.shapeTool, constructTool, reader.GetShapeLabelMap());
        if (label.IsNull())
            continue;
        // A missing name is stored as empty, which leads instanceName to the definition's name
        // instead of the label's. If two occurrences resolve to one label, the later one
        // overwrites the earlier.
        walk.instanceNames[entryText(label)] =
            nauo->Name().IsNull() ? std::string() : std::string(nauo->Name()->ToCString());
    }
}

void readStepSource(BodyMap& bodies, const std::filesystem::path& path, BodyMap& references)
{
    Handle(TDocStd_Document) document;
    XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
    STEPCAFControl_Reader reader;
    reader.SetNameMode(true);
    reader.SetColorMode(true);
    reader.SetLayerMode(true);
    reader.SetPropsMode(false);
    // Has to be set before ReadFile, which decodes the file's text with it. The setting is global
    // to the process, so it is chosen anew for each file.
    Interface_Static::SetCVal("read.step.codepage", detectStepCodePage(path));
    if (reader.ReadFile(path.string().c_str()) != IFSelect_RetDone || !reader.Transfer(document))
        throw std::runtime_error("cannot read source STEP");

    StepWalk walk{bodies, references, XCAFDoc_DocumentTool::ShapeTool(document->Main()),
                  XCAFDoc_DocumentTool::ColorTool(document->Main()),
                  XCAFDoc_DocumentTool::LayerTool(document->Main())};
    // Needs the finished transfer, because it finds labels through the reader's shape-label map,
    // and must precede the walk, which looks the names up.
    collectInstanceNames(reader, walk);
    TDF_LabelSequence freeShapes;
    walk.shapeTool->GetFreeShapes(freeShapes);
    for (const TDF_Label& label : freeShapes)
        walk.visitSourceLabel(label, TopLoc_Location(), {}, std::nullopt);
}

} // namespace

void readEditSource(BodyMap& bodies, const std::filesystem::path& path, BodyMap& references)
{
    if (lowerExtension(path) == ".brep")
        readBrepSource(bodies, path, references);
    else
        readStepSource(bodies, path, references);
    // Tests bodies alone: a file with nothing but wires fills references and still ends in this
    // error.
    if (bodies.empty())
        throw std::runtime_error(kNoEditableFaces);
}

} // namespace formwright
