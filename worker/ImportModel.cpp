// The small operations on the import model: layer names of labels and
// faces, colour bytes and text conversion.
#include "ImportModel.h"

#include <cmath>
#include <memory>

#include <TColStd_HSequenceOfExtendedString.hxx>
#include <TDF_LabelSequence.hxx>
#include <TopAbs_ShapeEnum.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include "detail/color_bytes.h"

namespace formwright {

namespace {

// A null handle gives an empty list. OCCT sequences count from 1, so the loop runs up to and
// including Length().
std::vector<std::string> utf8List(const Handle(TColStd_HSequenceOfExtendedString) & names)
{
    std::vector<std::string> list;
    if (names.IsNull())
        return list;
    list.reserve(static_cast<std::size_t>(names->Length()));
    for (int i = 1; i <= names->Length(); ++i)
        list.push_back(utf8Text(names->Value(i)));
    return list;
}

} // namespace

// LengthOfCString gives the UTF-8 byte count without the terminator, hence the extra byte in the
// buffer. ToUTF8CString takes its pointer by reference, so it needs the named cursor and not a
// temporary.
std::string utf8Text(const TCollection_ExtendedString& text)
{
    const int length = text.LengthOfCString();
    if (length <= 0)
        return {};
    auto buffer = std::make_unique<char[]>(static_cast<std::size_t>(length) + 1);
    Standard_PCharacter cursor = buffer.get();
    const int written = text.ToUTF8CString(cursor);
    return std::string(buffer.get(), static_cast<std::size_t>(written));
}

// Works in two passes. The first gathers the distinct faces found under the layers, so a face on
// several layers is kept once. The second asks for the full layer list of each face.
LayerIndex collectFaceLayers(const Handle(XCAFDoc_LayerTool) & layerTool)
{
    TopTools_IndexedMapOfShape candidates;
    TDF_LabelSequence layerLabels;
    layerTool->GetLayerLabels(layerLabels);
    for (const TDF_Label& layer : layerLabels) {
        TDF_LabelSequence shapeLabels;
        layerTool->GetShapesOfLayer(layer, shapeLabels);
        for (const TDF_Label& shapeLabel : shapeLabels) {
            const TopoDS_Shape shape = XCAFDoc_ShapeTool::GetShape(shapeLabel);
            if (!shape.IsNull() && shape.ShapeType() == TopAbs_FACE)
                candidates.Add(shape);
        }
    }

    LayerIndex index;
    for (int k = 1; k <= candidates.Extent(); ++k) {
        Handle(TColStd_HSequenceOfExtendedString) names;
        if (!layerTool->GetLayers(candidates(k), names))
            continue;
        // These two appends must stay paired: the face at map index k has its names at layers[k -
        // 1], so map index 3 reads layers[2].
        index.faces.Add(candidates(k));
        index.layers.push_back(utf8List(names));
    }
    return index;
}

// FindIndex returns 0 for a face that is not in the map, and the shared empty list answers for it.
// The result refers into the index, so the index must outlive its use.
const std::vector<std::string>& layersOf(const LayerIndex& index, const TopoDS_Shape& face)
{
    const int k = index.faces.FindIndex(face);
    return k > 0 ? index.layers[static_cast<std::size_t>(k - 1)] : index.none;
}

std::vector<std::string> labelLayerNames(const Handle(XCAFDoc_LayerTool) & layerTool,
                                         const TDF_Label& label)
{
    if (label.IsNull())
        return {};
    Handle(TColStd_HSequenceOfExtendedString) names;
    if (!layerTool->GetLayers(label, names))
        return {};
    return utf8List(names);
}

Rgb8 colorToRgb8(const Quantity_Color& color)
{
    double red = 0, green = 0, blue = 0;
    color.Values(red, green, blue, Quantity_TOC_sRGB);
    return {detail::unitToByte(red), detail::unitToByte(green), detail::unitToByte(blue)};
}

} // namespace formwright
