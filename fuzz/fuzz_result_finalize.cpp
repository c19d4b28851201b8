// The finalization report reader on arbitrary bytes: it must refuse or
// accept without fault, and what it accepts must pass through the result
// checks without fault and be written into a manifest (a JSON reader never
// yields a number the writer cannot write).
#include "ResultManifest.h"
#include "ResultValidation.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace kor::resultpublisher;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto report = decodeFinalizationReport(text);
    if (report.err)
        return 0;
    const Finalization& f = report.value;
    ValidateFields(f.Fields);
    ValidateGlobals(f.Globals);
    Manifest m;
    m.Dimension = f.Dimension;
    m.DomainIDs = f.DomainIDs;
    m.Fields = f.Fields;
    m.Globals = f.Globals;
    for (const FinalizedSeries& s : f.Series) {
        ManifestSeries ms;
        ms.ID = s.ID;
        ms.Label = s.Label;
        ms.Kind = s.Kind;
        ms.Quantity = s.Quantity;
        ms.Components = s.Components;
        ms.FieldName = s.FieldName;
        ms.FieldAssociation = s.FieldAssociation;
        ms.FieldComponents = s.FieldComponents;
        ms.TopologyPolicy = s.TopologyPolicy;
        ms.FieldRange = s.FieldRange;
        ms.Parameter = s.Parameter;
        ms.Values = s.Values;
        for (const FinalizedFrame& fr : s.Frames)
            ms.Frames.push_back({fr.Index, fr.SampleID, fr.ParameterValue, fr.TopologyHash,
                                 fr.FieldRange, "", 0, ""});
        ValidateSeries(ms);
        m.Series.push_back(std::move(ms));
    }
    std::vector<ManifestSupport> supports;
    for (const FinalizedSupport& s : f.Supports)
        supports.push_back({s.Kind, s.Dimension, s.Marker, s.IDs, {}});
    ValidateSupports(f.Dimension, supports);
    m.Supports = std::move(supports);
    if (encodeManifest(m).err)
        std::abort();
    return 0;
}
