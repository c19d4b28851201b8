// The model of one edit evaluation: the Body record shared by the source
// reader, the operations, the preview and the exporters, and the ordered
// body map. Copies share geometry: a Body holds shape handles and shared
// pointers, never copies of the lists or measures they point to.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Bnd_Box.hxx>
#include <Quantity_Color.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS_Shape.hxx>

namespace formwright {

// One step of a body's path from the outermost assembly down to the body.
struct AssemblyPath {
    std::string id;
    std::string name;
    TopLoc_Location worldPlacement;
    TopLoc_Location localPlacement;
};

// What the preview shows of a body: filled by measureBody.
struct PreviewMeasure {
    Bnd_Box bounds;
    double volume = 0;
    double area = 0;
    std::vector<double> solidVolumes;
};

struct Body {
    TopoDS_Shape shape;
    std::string name;
    std::vector<AssemblyPath> assemblyPath;
    std::shared_ptr<std::vector<Quantity_Color>> faceColors;
    std::optional<Quantity_Color> color;
    std::shared_ptr<PreviewMeasure> previewMeasure;
    std::optional<TopLoc_Location> placement;
    std::string appearance;
};

// Body id to Body, ordered by byte-wise comparison of the ids.
using BodyMap = std::map<std::string, Body>;

// The XCAF layer that carries an appearance tag is this prefix + the tag.
inline constexpr const char* kAppearanceLayerPrefix = "Ombrelix:appearance:";

} // namespace formwright
