// The definition table of a STEP import, built from the STEP model's product
// definitions and assembly usage occurrences (ids are their entity numbers),
// with labels, shapes, placements and instance colours from the XCAF
// document the reader transferred into.
#pragma once

#include <string>
#include <string_view>

#include <TCollection_HAsciiString.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include "ImportModel.h"

class STEPCAFControl_Reader;

namespace formwright {

struct StepGraphContext {
    const STEPCAFControl_Reader& reader; // after a successful transfer
    Handle(XCAFDoc_ShapeTool) shapeTool;
    Handle(XCAFDoc_ColorTool) colorTool;
    DefinitionTable& definitions; // empty on entry
    std::string displayName;
};

// Fills the table and returns the root definition id ("__synthetic_root__"
// over several roots). Fails with the graph's messages ("NAUO <n> ...",
// "ProductDefinition graph has no root", ...).
std::string buildStepAssemblyGraph(StepGraphContext& context);

// True for an empty text or one of blanks, tabs, carriage returns and line
// feeds only.
bool isBlank(std::string_view text);
// The text of an OpenCASCADE ASCII string; empty for a null handle.
std::string asciiText(const Handle(TCollection_HAsciiString) & text);

} // namespace formwright
