/*
 * Fills the context's definition table from a STEP model and returns the id of the root
 * definition. A first pass over the entities makes a Definition for each product definition and
 * sets the assembly usages aside; a second ties each usage to its parent and child in the table
 * and to their XCAF labels. The passes can't be merged, because a usage may come before the
 * definitions it names. Definitions that are no one's child are roots, and several roots are
 * joined under a synthetic one. Inconsistent data throws, which can leave the table partly filled.
 */
#include "StepAssemblyGraph.h"

#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include <Interface_InterfaceModel.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <STEPConstruct_Tool.hxx>
#include <STEPControl_Reader.hxx>
#include <StepBasic_Product.hxx>
#include <StepBasic_ProductDefinition.hxx>
#include <StepBasic_ProductDefinitionFormation.hxx>
#include <StepData_StepModel.hxx>
#include <StepRepr_NextAssemblyUsageOccurrence.hxx>
#include <TopLoc_Location.hxx>
#include <XSControl_TransferReader.hxx>
#include <XSControl_WorkSession.hxx>
#include <gp_Trsf.hxx>

namespace formwright {

namespace {

// Can't clash with a real id, since those are decimal entity numbers.
constexpr const char* kSyntheticRootId = "__synthetic_root__";

std::string nauoError(int n, const char* what)
{
    return "NAUO " + std::to_string(n) + " " + what;
}

// Label and shape of a definition: set once; a second, different label fails.
void bindLabel(Definition& definition, const TDF_Label& label)
{
    // The label may come from the transfer result in makeDefinition or from an earlier usage, so
    // this also checks that those routes agree.
    if (!definition.label.IsNull() && !(definition.label == label))
        throw std::runtime_error("ProductDefinition " + definition.definitionId +
                                 " maps to multiple XCAF definition labels");
    definition.label = label;
    definition.shape = XCAFDoc_ShapeTool::GetShape(label);
}

Definition makeDefinition(const StepGraphContext& context, int number,
                          const Handle(StepBasic_ProductDefinition) & productDefinition)
{
    Definition definition;
    // Entity 42 gets the id "42". addOccurrence rebuilds the same text from the model number to
    // find the definition again.
    definition.definitionId = std::to_string(number);
    // Stand in when there is no formation or product. Otherwise the product's texts replace them
    // below, even where those are empty.
    definition.productId = asciiText(productDefinition->Id());
    definition.productDescription = asciiText(productDefinition->Description());
    const Handle(StepBasic_ProductDefinitionFormation) formation = productDefinition->Formation();
    if (!formation.IsNull() && !formation->OfProduct().IsNull()) {
        const Handle(StepBasic_Product) product = formation->OfProduct();
        definition.productId = asciiText(product->Id());
        definition.name = asciiText(product->Name());
        definition.productDescription = asciiText(product->Description());
    }
    // A name of spaces alone counts as missing too, so entity 42 becomes "Definition 42".
    if (isBlank(definition.name))
        definition.name = "Definition " + definition.definitionId;

    const Handle(XSControl_TransferReader)& transfer =
        context.reader.Reader().WS()->TransferReader();
    const TopoDS_Shape result =
        transfer.IsNull() ? TopoDS_Shape() : transfer->ShapeResult(productDefinition);
    const XCAFDoc_DataMapOfShapeLabel& labels = context.reader.GetShapeLabelMap();
    // Without a transferred shape the label stays null here. A usage can still bind it later, and
    // only roots are required to have one at the end.
    if (!result.IsNull() && labels.IsBound(result)) {
        definition.label = labels.Find(result);
        definition.shape = XCAFDoc_ShapeTool::GetShape(definition.label);
    }
    return definition;
}

std::array<double, 12> placementOf(const TDF_Label& occurrenceLabel)
{
    const gp_Trsf trsf = XCAFDoc_ShapeTool::GetLocation(occurrenceLabel).Transformation();
    std::array<double, 12> matrix{};
    // Row by row, while gp_Trsf counts from 1: row 2, column 4, the y translation, lands at 4 * 1
    // + 4 - 1 = 7.
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 4; ++c)
            matrix[static_cast<std::size_t>(4 * (r - 1) + c - 1)] = trsf.Value(r, c);
    return matrix;
}

std::optional<Rgb8> instanceColor(const StepGraphContext& context, const TDF_Label& label,
                                  const TopoDS_Shape& shape)
{
    // A surface colour on the occurrence label wins over one found through the instance shape.
    // With neither, the occurrence carries no colour of its own.
    Quantity_Color color;
    if (context.colorTool->GetColor(label, XCAFDoc_ColorSurf, color))
        return colorToRgb8(color);
    if (!shape.IsNull() && context.colorTool->GetInstanceColor(shape, XCAFDoc_ColorSurf, color))
        return colorToRgb8(color);
    return std::nullopt;
}

using OccurrenceEntity = std::pair<int, Handle(StepRepr_NextAssemblyUsageOccurrence)>;

// Adds one usage to its parent's children. The occurrence is appended last, so a usage that fails
// a check adds no child, though labels may already be bound by then.
void addOccurrence(StepGraphContext& context, const STEPConstruct_Tool& constructTool,
                   const Handle(Interface_InterfaceModel) & model, const OccurrenceEntity& entity,
                   std::set<std::string>& childIds)
{
    const auto& [n, nauo] = entity;
    // Number gives 0 for an entity that is not in the model; valid numbers start at 1.
    const int p = model->Number(nauo->RelatingProductDefinition());
    const int c = model->Number(nauo->RelatedProductDefinition());
    if (p < 1 || c < 1)
        throw std::runtime_error(
            nauoError(n, "does not reference ProductDefinition entities in StepModel"));
    // Being in the model is not enough: the entity must also have been entered in the table by the
    // first pass.
    const auto parent = context.definitions.find(std::to_string(p));
    const auto child = context.definitions.find(std::to_string(c));
    if (parent == context.definitions.end() || child == context.definitions.end())
        throw std::runtime_error(nauoError(n, "references an unknown ProductDefinition"));
    // Recorded once however often the definition is placed; the caller takes the ids left out of
    // this set as roots.
    childIds.insert(child->first);

    const TDF_Label label = STEPCAFControl_Reader::FindInstance(
        nauo, context.shapeTool, constructTool, context.reader.GetShapeLabelMap());
    if (label.IsNull())
        throw std::runtime_error(nauoError(n, "has no XCAF occurrence label"));
    // An occurrence label lies directly below the label of its assembly, so its father is the
    // parent's definition label.
    const TDF_Label father = label.Father();
    if (father.IsNull())
        throw std::runtime_error(nauoError(n, "has no XCAF parent label"));
    bindLabel(parent->second, father);
    TDF_Label referred;
    // The occurrence label only refers to the child; the referred label is the one its occurrences
    // share.
    if (!XCAFDoc_ShapeTool::GetReferredShape(label, referred))
        throw std::runtime_error(nauoError(n, "has no referred XCAF definition"));
    bindLabel(child->second, referred);

    Occurrence occurrence;
    occurrence.occurrenceId = std::to_string(n);
    occurrence.definitionId = child->first;
    occurrence.localMatrix3x4 = placementOf(label);
    occurrence.name = asciiText(nauo->Name());
    if (nauo->HasReferenceDesignator())
        occurrence.referenceDesignator = asciiText(nauo->ReferenceDesignator());
    // The usage name comes first, then the reference designator, then the child's name: a blank
    // name with designator "R12" gives "R12".
    if (isBlank(occurrence.name))
        occurrence.name = isBlank(occurrence.referenceDesignator) ? child->second.name
                                                                  : occurrence.referenceDesignator;
    occurrence.instanceShape = XCAFDoc_ShapeTool::GetShape(label);
    occurrence.colorRgb = instanceColor(context, label, occurrence.instanceShape);
    parent->second.children.push_back(std::move(occurrence));
}

// Joins the roots as children of one made-up definition. It has no label or shape, and its
// occurrences keep their default placement.
std::string syntheticRoot(StepGraphContext& context, const std::vector<std::string>& roots)
{
    Definition root;
    root.definitionId = root.productId = kSyntheticRootId;
    root.name = context.displayName.empty() ? "STEP roots" : context.displayName;
    root.synthetic = true;
    for (std::size_t k = 0; k < roots.size(); ++k) {
        Occurrence occurrence;
        // Counts from 1, so the first root is "__root_1__", which can't equal a usage id made of
        // digits.
        occurrence.occurrenceId = "__root_" + std::to_string(k + 1) + "__";
        occurrence.definitionId = roots[k];
        occurrence.name = context.definitions.at(roots[k]).name;
        root.children.push_back(std::move(occurrence));
    }
    context.definitions.emplace(kSyntheticRootId, std::move(root));
    return kSyntheticRootId;
}

} // namespace

bool isBlank(std::string_view text)
{
    // Empty text has no such character either, so it is blank as well.
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::string asciiText(const Handle(TCollection_HAsciiString) & text)
{
    return text.IsNull() ? std::string()
                         : std::string(text->ToCString(), static_cast<std::size_t>(text->Length()));
}

std::string buildStepAssemblyGraph(StepGraphContext& context)
{
    const Handle(StepData_StepModel) model = context.reader.Reader().StepModel();
    if (model.IsNull())
        throw std::runtime_error("STEP reader has no StepModel");

    std::vector<std::string> productDefinitions;
    std::vector<OccurrenceEntity> occurrences;
    // Model entities are numbered from 1, and that number becomes the id.
    for (int i = 1; i <= model->NbEntities(); ++i) {
        const Handle(Standard_Transient)& entity = model->Value(i);
        if (entity.IsNull())
            continue;
        const std::string_view type = entity->DynamicType()->Name();
        // Compares the exact class name, so an entity of a derived class is not taken.
        if (type == "StepBasic_ProductDefinition") {
            Definition definition =
                makeDefinition(context, i, Handle(StepBasic_ProductDefinition)::DownCast(entity));
            // The id is copied before the definition is moved into the table.
            productDefinitions.push_back(definition.definitionId);
            context.definitions.emplace(definition.definitionId, std::move(definition));
        } else if (type == "StepRepr_NextAssemblyUsageOccurrence") {
            occurrences.emplace_back(
                i, Handle(StepRepr_NextAssemblyUsageOccurrence)::DownCast(entity));
        }
    }
    if (context.definitions.empty())
        throw std::runtime_error("STEP model contains no ProductDefinition entities");

    const STEPConstruct_Tool constructTool(context.reader.Reader().WS());
    std::set<std::string> childIds;
    for (const OccurrenceEntity& occurrence : occurrences)
        addOccurrence(context, constructTool, model, occurrence, childIds);

    std::vector<std::string> roots;
    // Walking this list keeps the roots in entity order, with 2 before 10, which sorting the ids
    // as text would reverse.
    for (const std::string& id : productDefinitions)
        if (!childIds.count(id))
            roots.push_back(id);
    // Happens only if every definition is someone's child, as when A uses B and B uses A.
    if (roots.empty())
        throw std::runtime_error("ProductDefinition graph has no root");
    // Must run before a synthetic root is made, as that one has neither label nor shape and would
    // fail.
    for (const std::string& id : roots) {
        const Definition& root = context.definitions.at(id);
        if (root.label.IsNull() || root.shape.IsNull())
            throw std::runtime_error("root ProductDefinition " + id +
                                     " has no transferred XCAF shape identity");
    }
    return roots.size() == 1 ? roots.front() : syntheticRoot(context, roots);
}

} // namespace formwright
