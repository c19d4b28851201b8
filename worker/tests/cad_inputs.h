// CAD inputs made in the tests with OpenCASCADE's own writers: an XCAF
// document with names, colours and layers written as STEP, and shapes
// written as BREP and IGES.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <Quantity_Color.hxx>
#include <TDocStd_Document.hxx>
#include <TopoDS_Shape.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_LayerTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Vec.hxx>

namespace formwright_test {

class CadDocument {
public:
    CadDocument();
    TDF_Label addPart(const TopoDS_Shape& shape, const char* name);
    TDF_Label addAssembly(const char* name);
    void place(const TDF_Label& assembly, const TDF_Label& part, const gp_Vec& offset);
    void setColor(const TDF_Label& label, const Quantity_Color& color);
    // Colours one face of a part on its own sub-shape label.
    void setFaceColor(const TDF_Label& part, const TopoDS_Shape& face, const Quantity_Color& color);
    void setLayer(const TDF_Label& label, const char* layer);
    void writeStep(const std::filesystem::path& path);

private:
    Handle(TDocStd_Document) document_;
    Handle(XCAFDoc_ShapeTool) shapes_;
    Handle(XCAFDoc_ColorTool) colors_;
    Handle(XCAFDoc_LayerTool) layers_;
};

TopoDS_Shape box(double dx, double dy, double dz);
// A ring of outer radius R, inner radius r and height h on the z axis.
TopoDS_Shape annulus(double R, double r, double h);
TopoDS_Shape firstFace(const TopoDS_Shape& shape);

void writeBrep(const TopoDS_Shape& shape, const std::filesystem::path& path);
void writeIges(const std::vector<TopoDS_Shape>& shapes, const std::filesystem::path& path);

// Root "Motor" with "Core" (box 10 x 20 x 30, red with its first face blue)
// placed three times and "Coil" (annulus R 5, r 3, h 4 on the layer
// "Ombrelix:appearance:copper") placed once.
void writeMotorStep(const std::filesystem::path& path);

} // namespace formwright_test
