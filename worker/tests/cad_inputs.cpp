/*
 * Builds CAD shapes and writes them to disk as STEP, BREP or IGES. CadDocument holds one XCAF
 * document, and its shape, colour and layer tools work on that document's main label, so a label
 * returned by one call can be named, coloured, layered or placed by the next. Parts and assemblies
 * are added first, then placed and styled, and writeStep comes last. The writers throw
 * std::runtime_error when the file cannot be written.
 */
#include "cad_inputs.h"

#include <stdexcept>

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepTools.hxx>
#include <IGESControl_Controller.hxx>
#include <IGESControl_Writer.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <TDataStd_Name.hxx>
#include <TopExp_Explorer.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>

namespace formwright_test {

CadDocument::CadDocument()
{
    XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document_);
    shapes_ = XCAFDoc_DocumentTool::ShapeTool(document_->Main());
    colors_ = XCAFDoc_DocumentTool::ColorTool(document_->Main());
    layers_ = XCAFDoc_DocumentTool::LayerTool(document_->Main());
}

TDF_Label CadDocument::addPart(const TopoDS_Shape& shape, const char* name)
{
    // With false, a compound is stored as one part instead of being split into an assembly of its
    // members.
    const TDF_Label label = shapes_->AddShape(shape, false);
    TDataStd_Name::Set(label, name);
    return label;
}

TDF_Label CadDocument::addAssembly(const char* name)
{
    // The label starts without a shape and becomes an assembly through the components that place
    // adds.
    const TDF_Label label = shapes_->NewShape();
    TDataStd_Name::Set(label, name);
    return label;
}

void CadDocument::place(const TDF_Label& assembly, const TDF_Label& part, const gp_Vec& offset)
{
    gp_Trsf move;
    move.SetTranslation(offset);
    shapes_->AddComponent(assembly, part, TopLoc_Location(move));
}

void CadDocument::setColor(const TDF_Label& label, const Quantity_Color& color)
{
    colors_->SetColor(label, color, XCAFDoc_ColorSurf);
}

void CadDocument::setFaceColor(const TDF_Label& part, const TopoDS_Shape& face,
                               const Quantity_Color& color)
{
    // The face must belong to the very shape given to addPart; a face of an equal shape built
    // separately is not found in the part.
    colors_->SetColor(shapes_->AddSubShape(part, face), color, XCAFDoc_ColorSurf);
}

void CadDocument::setLayer(const TDF_Label& label, const char* layer)
{
    layers_->SetLayer(label, layer);
}

void CadDocument::writeStep(const std::filesystem::path& path)
{
    // Placing components leaves the assembly's own compound stale, so it is rebuilt before the
    // transfer.
    shapes_->UpdateAssemblies();
    STEPCAFControl_Writer writer;
    if (!writer.Transfer(document_) || writer.Write(path.c_str()) != IFSelect_RetDone)
        throw std::runtime_error("cannot write " + path.string());
}

TopoDS_Shape box(double dx, double dy, double dz)
{
    return BRepPrimAPI_MakeBox(dx, dy, dz).Shape();
}

TopoDS_Shape annulus(double R, double r, double h)
{
    // Both cylinders stand on z = 0 with the same height, so the cut goes right through; r must be
    // smaller than R.
    return BRepAlgoAPI_Cut(BRepPrimAPI_MakeCylinder(R, h).Shape(),
                           BRepPrimAPI_MakeCylinder(r, h).Shape())
        .Shape();
}

TopoDS_Shape firstFace(const TopoDS_Shape& shape)
{
    // The shape must have at least one face, as the explorer is read without asking.
    return TopExp_Explorer(shape, TopAbs_FACE).Current();
}

void writeBrep(const TopoDS_Shape& shape, const std::filesystem::path& path)
{
    if (!BRepTools::Write(shape, path.c_str()))
        throw std::runtime_error("cannot write " + path.string());
}

void writeIges(const std::vector<TopoDS_Shape>& shapes, const std::filesystem::path& path)
{
    // The IGES norm has to be initialised before a writer is made; mode 1 writes BRep entities
    // instead of loose trimmed surfaces.
    IGESControl_Controller::Init();
    IGESControl_Writer writer("MM", 1);
    for (const TopoDS_Shape& shape : shapes)
        writer.AddShape(shape);
    // Completes the model after the last shape is added and before it is written.
    writer.ComputeModel();
    if (!writer.Write(path.c_str()))
        throw std::runtime_error("cannot write " + path.string());
}

void writeMotorStep(const std::filesystem::path& path)
{
    CadDocument cad;
    const TopoDS_Shape coreShape = box(10.0, 20.0, 30.0);
    const TDF_Label motor = cad.addAssembly("Motor");
    const TDF_Label core = cad.addPart(coreShape, "Core");
    cad.setColor(core, Quantity_Color(1.0, 0.0, 0.0, Quantity_TOC_RGB));
    cad.setFaceColor(core, firstFace(coreShape), Quantity_Color(0.0, 0.0, 1.0, Quantity_TOC_RGB));
    const TDF_Label coil = cad.addPart(annulus(5.0, 3.0, 4.0), "Coil");
    cad.setLayer(coil, "Ombrelix:appearance:copper");
    // Offsets 0, 20 and 40 leave 10 mm between the cores, which are 10 wide in x.
    for (int k = 0; k < 3; ++k)
        cad.place(motor, core, gp_Vec(20.0 * k, 0.0, 0.0));
    cad.place(motor, coil, gp_Vec(0.0, 40.0, 0.0));
    cad.writeStep(path);
}

} // namespace formwright_test
