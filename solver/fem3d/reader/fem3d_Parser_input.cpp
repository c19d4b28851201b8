// The problem reader's top level: the mesh source, the problem document, its
// sections in their fixed order and the links of the model (materials on
// domains, elements by domain, panels, sources and conditions on panels).
// The mesh comes from the geometry library's current model when that
// library is loaded and holds a meshed model, else from the files. The
// pure boundary-element method links the panels of the surface mesh instead
// of the volume mesh's. A coupled problem reads one system per analysis of
// "coupling_info" into a new coupling record.
#include "fem3d_Parser.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "ILogger.h"
#include "bem_Mesh.h"
#include "fem3d_Bndcd.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Coupling.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_EdgeList.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Motion.h"
#include "fem3d_Panel.h"
#include "fem3d_PanelList.h"
#include "fem3d_PointList.h"
#include "fem3d_SourceList.h"
#include "fem_Source.h"
#include "yException3D.h"

#include "assembly/detail/unavailable.h"
#include "detail/conductor_drive.h"
#include "detail/error_codes.h"
#include "detail/length_unit.h"
#include "detail/mesh_extent.h"
#include "reader/detail/json_items.h"
#include "reader/detail/model_mesh.h"
#include "reader/detail/surface_mesh.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

constexpr const char* kNoFrequency = "Warning: Frequency is not set!\n";
constexpr const char* kNoVolumeMesh = "no points: the mesh file holds no volume mesh";
constexpr int kNoVolumeMeshType = 1; // the mesh readers' "no points"
constexpr int kNoVolumeMeshCode = 1;
constexpr const char* kDomainProblem = "The domain input is problematic!";
constexpr const char* kDomainOther = "The  domain input is problematic!";
constexpr const char* kMaterialProblem = "The material input is problematic!";
constexpr const char* kParametricProblem = "The parametric input is problematic!";
constexpr const char* kMotionProblem = "The motion input is problematic!";
constexpr const char* kReadingMotions = "reading motion settings\n";
constexpr int kMagnetostaticType = 2;
constexpr int kMotionType = 3;
constexpr int kMotionCode = 1050043;
constexpr int kParametricTypeParserInput = 3;
constexpr int kParametricCodeParserInput = 1050040;
constexpr int kDomainType = 3;
constexpr int kDomainCodeParserInput = 1050041;
constexpr int kMaterialType = 3;
constexpr int kMaterialCode = 1050042;
constexpr int kNoFileType = 3;
constexpr int kNoFileCode = 1050017;
constexpr int kBoundaryElementsOnly = 1;
constexpr int kBoundaryElectrostaticType = 14; // "bem-es", whatever its method
constexpr const char* kNoSurfaceMesh =
    "no surface mesh: the boundary-element method needs a \"SurfaceMesh\" part in the mesh file";
constexpr const char* kCouplingMismatch = "Error: The definition of the problem is not compatible: "
                                          "problem type should match coupling type!\n";
// A printf format for the exception: the arguments must come in this order, the document's problem
// type first and the type derived from the analyses second. The text above it has no numbers and
// goes to the console.
constexpr const char* kCouplingMismatchMessage = "The definition of the problem is not compatible: "
                                                 "problem type %d does not match coupling type %d!";
constexpr int kCouplingMismatchType = 4;
constexpr int kCouplingMismatchCode = 1050028;
constexpr const char* kNoEddyDomains =
    "Eddy current domains need to be specified in Specific Setting! ";
constexpr int kNoEddyDomainsType = 4;
constexpr int kNoEddyDomainsCode = 1050029;
constexpr int kPrestressedModalType = 5;
constexpr double kMillimetre = 0.001; // m: the mesh files' length unit

// The deleter for the mesh file's unique_ptr. A unique_ptr does not call its deleter on a null
// pointer, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// True for the problem types that need a frequency. For these both read_json and
// read_coupled_analyses fall back to 50.0 with a warning when the document has no "Frequency".
bool frequency_domain(int problem_type)
{
    return problem_type == 3 || problem_type == 4 || problem_type == 5 || problem_type == 7;
}

// A section {"num": n, "items": [...]} with a positive count or an item;
// anything else but null or an empty object counts as entries too.
// The reader's failures become (3, 1050043); a road of a later build keeps
// its own refusal.
void guarded_motions(const std::function<void()>& read)
{
    // The refusal of a later-build road is copied out of the lambda and thrown again after the
    // guard has returned, so guarded_section does not get to see it. Other exceptions leave the
    // lambda as they are, for the guard to treat.
    std::optional<yException3D> later;
    voluna::reader::guarded_section(kMotionType, kMotionCode, kMotionProblem, kMotionProblem, [&] {
        try {
            read();
        } catch (const yException3D& e) {
            if (e.type != voluna::detail::kLaterBuildType)
                throw;
            later = e;
        }
    });
    if (later)
        throw *later;
}

// A first motion with a sliding boundary splits the mesh along the panels
// between its moving and its fixed domains and ties the two sides.
void split_sliding_interface(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    // The head of the motion list alone decides: a sliding boundary on a later motion does not
    // lead to a split.
    fem3d_Motion* first = sys->motions ? sys->motions->head : nullptr;
    if (first == nullptr || !first->slip_boundary())
        return;
    // Only the magnetostatic solve knows a split mesh (and refuses to step
    // it in this build); another solve would run on two unjoined halves.
    if (sys->problem_type != kMagnetostaticType)
        voluna::detail::not_available("a sliding boundary outside magnetostatics");
    // The order matters: the moving side's ids are collected on the mesh as read, the boundary is
    // built from them, and the link works on the condition list that now holds it. The neighbour
    // tables of edges and facets are rebuilt after the link, since they must describe the changed
    // mesh.
    std::vector<int> ids;
    first->get_moving_boundary_for_mortar(mesh, ids);
    sys->bndcd_list->add_slip_boundary(mesh, ids, first);
    mesh->link_mortar_slave(sys->bndcd_list);
    mesh->rebuild_neighbour_edges();
    mesh->rebuild_neighbour_facets();
    if (fem3d_SlipBndr* s = sys->bndcd_list->slip.head)
        s->adjust_link_signs(1);
}

// {"num": 0, "items": []} has no entries, while {"num": 1} alone has, as has a non-empty "items"
// beside a "num" of 0. A section that is neither null nor an object counts as filled, even an
// empty array, so that the section's reader gets to judge it.
bool section_has_entries(const json& section)
{
    if (section.is_null() || (section.is_object() && section.empty()))
        return false;
    if (!section.is_object())
        return true;
    const auto items = section.find("items");
    const auto num = section.find("num");
    // A missing key counts as empty or zero, but a key of the wrong kind does not: a "num" given
    // as text makes num_zero false and the section filled.
    const bool items_empty = items == section.end() || (items->is_array() && items->empty());
    const bool num_zero = num == section.end() || (num->is_number() && *num == 0);
    return !(items_empty && num_zero);
}

// The analysis object named by code: a JSON library error in it is the
// document's error naming the analysis.
void read_analysis(fem3d_Parser& parser, Fem3d_Sys* target, const json& document,
                   const std::string& code)
{
    // The lookup stands outside the guard, so a missing section is reported by required_key itself
    // and not as an error inside the analysis. The settings are a reference into the document,
    // which must outlive the call.
    const json& settings = voluna::reader::required_key(document, code.c_str());
    voluna::reader::guarded_document("the \"" + code + "\" analysis",
                                     [&] { parser.identify_problem(target, settings); });
}

// Runs read; a yException3D it throws is thrown again with the file's
// name in front of its message (which names the line).
template <class Read> void naming_the_file(const std::string& path, Read read)
{
    try {
        read();
    } catch (const yException3D& e) {
        // Type and code stay as they were, so callers can still tell the errors apart. The old
        // message goes in as an argument and not as the format, so a percent sign in it does no
        // harm. Exceptions of other types pass through without the file's name.
        throw yException3D(e.type, e.code, "%s, %s", std::filesystem::path(path).filename().c_str(),
                           e.message.c_str());
    }
}

constexpr const char* kUnmatchedDirichlet = "the Dirichlet boundary condition \"%s\" refers to "
                                            "boundary reference %d, which the mesh does not have";

// A Dirichlet condition on a boundary reference that no panel carries
// would fix nothing: the solve would go on without it.
void require_dirichlet_panels(const fem3d_BndcdList* conditions, const fem3d_PanelList* panels)
{
    // No condition list means nothing to check. With a list but no panels, the first condition
    // that names a panel is refused.
    if (conditions == nullptr)
        return;
    for (const fem3d_Dirichlet* d = conditions->dirichlet.head; d != nullptr; d = d->next) {
        // Conditions with a negative panel id name no panel, and those flagged from_source are
        // skipped as well. Of the rest, a condition on reference 7 in a mesh with panels 1 to 6 is
        // refused.
        if (d->panel_id < 0 || d->from_source)
            continue;
        bool found = false;
        for (const fem3d_Panel* p = panels ? panels->head : nullptr; p && !found; p = p->next)
            found = p->id == d->panel_id;
        if (!found)
            throw yException3D(voluna::detail::kProblemType, voluna::detail::kIncompatibleCode,
                               kUnmatchedDirichlet, d->name ? d->name : "(unnamed)", d->panel_id);
    }
}

constexpr int kSteadyCurrentType = 1;

// A null domain counts as not conducting, so a panel with a domain on one side only is judged by
// that domain alone.
bool conducts(const fem3d_Domain* d)
{
    return d != nullptr && d->is_conductor();
}

// A current or voltage that no conductor carries: a steady current's
// Dirichlet condition or a Current or Voltage source on a panel that only
// insulators (sigma = 0) border, or such a source of an eddy-current domain
// of sigma = 0, would leave the conductor without its drive (a loss of 0,
// exit 0). A stranded coil's source on a domain of sigma 0 is fine.
void require_conducting_terminals(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh)
{
    using ydetail::name_or_unnamed;
    // One conducting side is enough for a panel to pass. The loop reads the panels' source,
    // dirichlet and side_domain, so the sources and conditions must have been assigned to the
    // panels before this check runs.
    for (const fem3d_Panel* p = mesh.panels ? mesh.panels->head : nullptr; p; p = p->next) {
        if (conducts(p->side_domain[0]) || conducts(p->side_domain[1]))
            continue;
        const std::string sides = ydetail::insulating_sides(p->side_domain[0], p->side_domain[1]);
        // drive_kind gives null for a source that is not of interest here, which skips the throw.
        // Otherwise it gives the kind's name, whose first letter picks the word in the message: a
        // "Current" source lacks a path for its current, any other kind for its voltage.
        if (const char* kind = ydetail::drive_kind(p->source))
            throw yException3D(voluna::detail::kProblemType, voluna::detail::kIncompatibleCode,
                               ydetail::kNoConductorBeside, (std::string(kind) + " source").c_str(),
                               name_or_unnamed(p->source->get_name()), p->id,
                               kind[0] == 'C' ? "current" : "voltage", sides.c_str());
        // In the other problem types a Dirichlet condition between insulators is legitimate, so
        // the test is limited to steady current.
        if (sys.problem_type == kSteadyCurrentType && p->dirichlet && !p->dirichlet->from_source)
            throw yException3D(voluna::detail::kProblemType, voluna::detail::kIncompatibleCode,
                               ydetail::kNoConductorBeside, "Dirichlet boundary condition",
                               name_or_unnamed(p->dirichlet->name), p->id, "voltage",
                               sides.c_str());
    }
    if (sys.source_list == nullptr || mesh.domains == nullptr)
        return;
    for (const fem_Source* s : sys.source_list->sources)
        if (const char* kind = ydetail::drive_kind(s))
            for (const fem3d_Domain* d = mesh.domains->head; d; d = d->next)
                if (s->is_domain_id(d->id) && d->is_eddycurrent() && !d->is_conductor())
                    throw yException3D(
                        voluna::detail::kProblemType, voluna::detail::kIncompatibleCode,
                        ydetail::kNoConductorDriven, kind, name_or_unnamed(s->get_name()),
                        name_or_unnamed(d->name()), d->id);
}

// The volume and surface meshes' extents against the unit (in the unit now).
void warn_implausible_extents(const Fem3d_Mesh& mesh, const bem_Mesh* surface, bool in_millimetres)
{
    const char* unit = mesh.unit.c_str();
    // Each mesh is tested for a first point before its extent is taken, because a file may hold
    // just one of the two and an empty mesh has no extent to judge.
    if (mesh.points != nullptr && mesh.points->head != nullptr)
        ydetail::warn_implausible_extent("volume mesh", mesh.feature_size(), unit,
                                         mesh.scaling_factor, in_millimetres);
    if (surface != nullptr && surface->points != nullptr && surface->points->head != nullptr)
        ydetail::warn_implausible_extent("surface mesh", voluna::detail::surface_extent(*surface),
                                         unit, mesh.scaling_factor, in_millimetres);
}

json parse_text(const char* text)
{
    const char* start = text;
    // Skips a UTF-8 byte order mark. strncmp stops at the terminating zero, so a text shorter than
    // three bytes is not read past its end.
    if (std::strncmp(start, "\xEF\xBB\xBF", 3) == 0)
        start += 3;
    return json::parse(start);
}

} // namespace

void fem3d_Parser::get_input_data(fem3d_Coupling* coupling_, Fem3d_Sys* sys_, Fem3d_Mesh* mesh_,
                                  const char* text, int subproblem)
{
    sys = sys_;
    mesh = mesh_;
    coupling = coupling_;
    const std::string case_path = sys->case_name();
    std::printf("  file_prbmsh_name/file_unvmsh_name: %s\n", case_path.c_str());
    std::string base = case_path;
    // The suffix goes on the mesh files alone. Case "motor" with subproblem 2 reads motor_2.prbmsh
    // or motor_2.unv, but still motor.json. Subproblem 0 adds no suffix yet is stored in the mesh;
    // a negative one leaves the mesh's value untouched.
    if (subproblem > 0)
        base += "_" + std::to_string(subproblem);
    const std::string prbmsh = base + ".prbmsh";
    const std::string unv = base + ".unv";
    if (subproblem >= 0)
        mesh->subproblem = subproblem;

    json document;
    // A text handed in is parsed before the mesh is loaded, so malformed JSON fails early. The
    // document is read further down, once the mesh is there to be scaled and linked. A problem
    // file, in contrast, is opened after the mesh.
    if (text)
        voluna::reader::guarded_document("the problem text is not valid JSON",
                                         [&] { document = parse_text(text); });

    double box[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    voluna_reader::ModelMeshSource* model = voluna_reader::model_mesh_source();
    // The flag outlives this call: read_json uses it to leave the coordinates unscaled and to skip
    // the extent warning. Without a model source, or when the source supplies no mesh, it is false
    // and the files are tried.
    mesh_in_model_unit_ = model && model->mesh_from_current_model(*mesh, box);
    if (mesh_in_model_unit_) {
        mesh->set_xmin(box[0]);
        mesh->set_ymin(box[1]);
        mesh->set_zmin(box[2]);
        mesh->set_xmax(box[3]);
        mesh->set_ymax(box[4]);
        mesh->set_zmax(box[5]);
        // A facet without a second element lies on the outer surface, and just these get an outer
        // normal.
        for (fem3d_Facet* f = mesh->facets ? mesh->facets->head : nullptr; f; f = f->next) {
            f->center_point_set();
            if (!f->elem[1])
                f->get_outer_normal();
        }
        const auto count = [](const auto* list) { return list ? list->count : 0; };
        // The Euler relation for a solid without holes: points - edges + facets - elements = 1. A
        // single tetrahedron gives 4 + 4 - 1 - 6 - 1 = 0. A body with a through hole or an inner
        // void also gives a value other than 0, so the result leads to a message and not to an
        // error.
        const int betti = count(mesh->facets) + count(mesh->points) - count(mesh->elements) -
                          count(mesh->edges) - 1;
        std::printf(" Betti number = %d\n", betti);
        if (betti != 0)
            std::printf("Maybe mesh error.\n");
        std::printf("  file_prbmsh_name: %s\n", prbmsh.c_str());
        std::snprintf(sys->mesh_file, sizeof sys->mesh_file, "%s", prbmsh.c_str());
    } else {
        std::printf("  file_prbmsh_name: %s\n", prbmsh.c_str());
        // The .prbmsh file has precedence, and the .unv file is tried just when the first cannot
        // be opened. An error inside a .prbmsh file is thrown on and does not lead to the .unv
        // file. A positive result of read_unvmsh counts as failure.
        if (std::unique_ptr<FILE, FileCloser> file{std::fopen(prbmsh.c_str(), "r")}) {
            std::snprintf(sys->mesh_file, sizeof sys->mesh_file, "%s", prbmsh.c_str());
            naming_the_file(prbmsh, [&] { read_prbmsh(file.get(), false); });
        } else if (read_unvmsh(unv.c_str()) > 0) {
            std::printf("Error: Unable to open the input mesh file *.prbmsh or *.unv !\n");
            throw yException3D(kNoFileType, kNoFileCode,
                               "Error: Unable to open the input mesh file *.prbmsh or *.unv!");
        }
    }
    // Must come before the document is read, because read_json rescales the surface mesh and
    // link_surface_model then builds the panels from it.
    hand_over_surface_mesh();

    if (text) {
        voluna::reader::guarded_document("the problem document",
                                         [&] { read_json(std::move(document)); });
    } else {
        const std::string name = case_path + ".json";
        std::printf("  file_prb_name: %s\n", name.c_str());
        read_jsonprb_file(name.c_str());
    }
    // Reached only when no step above has thrown.
    mesh->sys = sys;
}

void fem3d_Parser::read_jsonprb_file(const char* path)
{
    std::ifstream in(path);
    if (!in) {
        std::printf("Error: Unable to open the input file *.prb !\n");
        throw yException3D(kNoFileType, kNoFileCode, "Error: Unable to open the input file %s",
                           path);
    }
    json document;
    // Two guards keep two kinds of error apart: this one names the file when its text is not JSON,
    // the next one covers wrong or missing values in a text that parsed.
    voluna::reader::guarded_document("the problem file " +
                                         std::filesystem::path(path).filename().string() +
                                         " is not valid JSON",
                                     [&] { document = json::parse(in); });
    voluna::reader::guarded_document("the problem document",
                                     [&] { read_json(std::move(document)); });
}

void fem3d_Parser::read_json(json document)
{
    // Panels left from an earlier read go first. link_model creates the new list without deleting
    // an old one on the volume mesh road, so the pointer must be null by then.
    if (mesh->panels) {
        mesh->panels->delete_panel_list();
        delete mesh->panels;
        mesh->panels = nullptr;
    }
    const std::string title = voluna::reader::required_string(document, "title");
    delete[] sys->title;
    // The array is zero-filled and four characters longer than the title, so the copy needs no
    // terminator of its own: "motor" takes 5 of 9 bytes. The old title is freed after the new one
    // was found, so a document without a title leaves it in place.
    sys->title = new char[title.size() + 4]();
    std::memcpy(sys->title, title.data(), title.size());

    if (document.contains("Parametric")) {
        sys->parameter_bound = true;
        voluna::reader::guarded_section(kParametricTypeParserInput, kParametricCodeParserInput,
                                        kParametricProblem, kParametricProblem,
                                        [&] { read_parameters_json(document.at("Parametric")); });
    }

    const std::string unit_text = voluna::reader::required_string(document, "Unit");
    const std::optional<ydetail::LengthUnit> unit = ydetail::length_unit(unit_text);
    // The refusal has to leave by an exception, since the lines below dereference the optional.
    if (!unit)
        voluna::reader::refuse_document_value(ydetail::unknown_unit_message(unit_text));
    mesh->scaling_factor = unit->metres;
    mesh->unit = unit->name;

    // Scaling is on unless "mode" is 2. With it on, nothing is rescaled either when the switch is
    // 1.0 or when the unit is the millimetre, in which the file's numbers already are.
    sys->scale_mesh_enabled = !(document.contains("mode") && document.at("mode") == 2);
    if (sys->scale_mesh_enabled && sys->scale_switch != 1.0 && mesh->scaling_factor != 0.001) {
        // A mesh file holds millimetres, its surface part as its volume; the
        // geometry model's mesh and box are in the document's unit already.
        if (!mesh_in_model_unit_) {
            mesh->scale_mesh();
            // The factor turns millimetres into the document's unit. For metres it is 0.001 / 1 =
            // 0.001, so a coordinate of 20 becomes 0.02. The surface must follow the volume mesh,
            // or the two would differ in size.
            if (bem_mesh)
                voluna::detail::scale_surface(*bem_mesh, kMillimetre / mesh->scaling_factor);
        }
        mesh->scaled = true;
    }
    // The warning tells how a mesh file was read; a shape is meshed in the
    // unit itself.
    if (!mesh_in_model_unit_)
        warn_implausible_extents(*mesh, bem_mesh, sys->scale_mesh_enabled);

    // Tells a frequency given by the document from a value the system already holds, which
    // sys->frequency alone could not show.
    bool frequency_set = false;
    if (document.contains("Frequency")) {
        bind_frequency(sys, document.at("Frequency"));
        frequency_set = true;
    }
    if (document.contains("TimeDependent"))
        sys->sys_flags[0] = document.at("TimeDependent").get<bool>();

    // The "Domain" key is looked up inside the guard, so a document without it fails with the
    // domain section's error. "Material" below is looked up before its guard and gets the
    // missing-key error instead.
    voluna::reader::guarded_section(kDomainType, kDomainCodeParserInput, kDomainProblem,
                                    kDomainOther,
                                    [&] { read_domains_json(document.at("Domain")); });

    const bool coupled = document.contains("coupling") && document.at("coupling").get<bool>();
    const std::string code = voluna::reader::required_string(document, "ProblemType");
    // The type must be known before the materials are read: read_materials_json takes it from sys,
    // and for type 3 each B-H table is replaced by its effective curve.
    identify_problem_type(sys, code);
    const json& materials = voluna::reader::required_key(document, "Material");
    voluna::reader::guarded_section(kMaterialType, kMaterialCode, kMaterialProblem,
                                    kMaterialProblem, [&] { read_materials_json(materials); });
    // The solver input compiler writes an empty "Motion" section into every
    // problem; only one that holds entries asks for motion.
    if (document.contains("Motion") && section_has_entries(document.at("Motion"))) {
        std::printf("%s", kReadingMotions);
        // Motions are read before the analyses, because read_coupled_analyses passes sys->motions
        // on to each of them.
        guarded_motions([&] { read_motions_json(document.at("Motion")); });
    }
    if (coupled) {
        read_coupled_analyses(document, frequency_set);
    } else {
        if (frequency_domain(sys->problem_type) && !frequency_set) {
            std::printf("%s", kNoFrequency);
            if (sys->logger)
                sys->logger->log(kNoFrequency);
            sys->frequency = 50.0;
        }
        // The problem type's code is also the key of its settings: a "ProblemType" of "bem-es"
        // reads the section "bem-es".
        read_analysis(*this, sys, document, code);
    }

    // Materials come before the links, since link_model asks the domains whether they conduct. A
    // domain whose material id is not in the list stops the reading here.
    assign_material_to_domain();
    set_bh_material();
    set_bp_material();
    link_model();
    if (coupled)
        check_coupled_eddy_domains();
    // Comes last because the split follows panels and adds to the condition list, and both must be
    // complete by then.
    split_sliding_interface(sys, mesh);

    if (document.contains("postprocessing")) {
        // A copy is kept, since the document is a local value that ends with this call.
        sys->postprocessing = std::make_unique<json>(document.at("postprocessing"));
        sys->has_postprocessing = true;
    }
}

void fem3d_Parser::link_model()
{
    // This road is taken before the volume mesh is looked at, so a file with a surface part alone
    // is enough for it.
    if (sys->bem_method == kBoundaryElementsOnly ||
        sys->problem_type == kBoundaryElectrostaticType) {
        link_surface_model();
        return;
    }
    // A mesh file without a volume mesh (only its surface part, or nothing)
    // leaves the finite-element roads nothing to link.
    if (mesh->points == nullptr || mesh->elements == nullptr || mesh->facets == nullptr) {
        std::printf("%s\n", kNoVolumeMesh);
        throw yException3D(kNoVolumeMeshType, kNoVolumeMeshCode, "%s", kNoVolumeMesh);
    }
    // Each step builds on the one before: elements are sorted into domains, domains and elements
    // are identified, then panels are made from the facets, and the domains receive their panels.
    // The conditions come after that, as they are attached to panels and domains.
    mesh->domains->sort_elements_by_domain(mesh->elements);
    mesh->domains->identify_domains();
    mesh->elements->element_domain_identification(sys, mesh);
    mesh->elements->conductor_identification();
    mesh->panels = new fem3d_PanelList();
    fem3d_PanelList::build_panel_list(mesh->panels, mesh->facets, 0);
    mesh->domains->build_domain_panels(mesh->panels->head, mesh->elements->head,
                                       mesh->facets->head);
    // In a coupled problem each analysis has its own sources and conditions, and each is linked to
    // the one shared mesh. The parser's own system is linked only when there are no analyses.
    if (coupling == nullptr || coupling->sub_systems.empty()) {
        link_conditions(sys);
        return;
    }
    for (Fem3d_Sys* analysis : coupling->sub_systems)
        link_conditions(analysis);
}

void fem3d_Parser::link_surface_model()
{
    bem_Mesh* surface = sys->bem_mesh;
    if (surface == nullptr || surface->facets == nullptr || surface->points == nullptr) {
        std::printf("%s\n", kNoSurfaceMesh);
        throw yException3D(kNoVolumeMeshType, kNoVolumeMeshCode, "%s", kNoSurfaceMesh);
    }
    delete[] surface->name;
    surface->name = nullptr;
    if (sys->title != nullptr) {
        const std::size_t n = std::strlen(sys->title);
        surface->name = new char[n + 4]();
        std::memcpy(surface->name, sys->title, n);
    }
    // The surface's coordinates are in the problem unit (rescaled with the
    // volume mesh's): its length scale is that unit in metres.
    surface->length_scale = mesh->scaling_factor;
    delete mesh->panels;
    mesh->panels = new fem3d_PanelList();
    // The surface and the volume mesh now point to the same list, so it must be freed through one
    // of them only.
    surface->panels = mesh->panels;
    fem3d_PanelList::build_panel_list(mesh->panels, surface->facets, 1);
    // The panels know their two sides by domain id. This turns the ids into pointers; a side whose
    // id matches no domain keeps what build_panel_list gave it.
    for (fem3d_Panel* p = mesh->panels->head; p != nullptr; p = p->next)
        for (int side = 0; side < 2; ++side)
            for (fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d != nullptr;
                 d = d->next)
                if (d->id == p->side_index[side])
                    p->side_domain[side] = d;
    if (sys->source_list)
        sys->source_list->assign_source_to_panel(mesh->panels, mesh->scaling_factor);
    if (sys->bndcd_list)
        sys->bndcd_list->assign_bndcd_to_panel(mesh->panels);
    require_dirichlet_panels(sys->bndcd_list, mesh->panels);
    mesh->panels->sort_facets_by_panel(surface->facets);
    for (fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d != nullptr;
         d = d->next) {
        d->collect_panels(mesh->panels);
        if (d->bem()) {
            // One zeroed entry for each ordered pair of the domain's panels, plus one, so that the
            // array is not empty for a domain without panels: 6 panels give 36 pairs and 37
            // numbers. The panels must be collected first, as their number sets the size.
            const int n = static_cast<int>(d->panels.size());
            delete[] d->pair_matrix;
            d->pair_matrix =
                new double[static_cast<std::size_t>(n) * static_cast<std::size_t>(n) + 1]();
            d->pair_count = n * n;
        }
        for (const fem3d_Panel* p : d->panels)
            std::printf("dm %d: panel:%d\n", d->id, p->id);
    }
}

void fem3d_Parser::link_conditions(Fem3d_Sys* target)
{
    if (target->source_list) {
        target->source_list->assign_source_to_domain(mesh->domains);
        target->source_list->assign_source_to_panel(mesh->panels, mesh->scaling_factor);
    }
    if (target->bndcd_list) {
        target->bndcd_list->build_terminal_list(target, mesh);
        target->bndcd_list->assign_bndcd_to_panel(mesh->panels);
        require_dirichlet_panels(target->bndcd_list, mesh->panels);
    }
    // Comes last because it reads the sources and conditions that the steps above put on the
    // panels.
    require_conducting_terminals(*target, *mesh);
}

void fem3d_Parser::read_coupled_analyses(const json& document, bool frequency_set)
{
    const json& info = voluna::reader::required_key(document, "coupling_info");
    const std::string type = info.at("type").get<std::string>();
    auto record = std::make_unique<fem3d_Coupling>(mesh);
    // Only the first four characters of the type are compared, against "stro". Both "strong" and
    // "strongly" match, while "weak" or a text shorter than four characters does not.
    record->strong = type.compare(0, 4, "strong", 4) == 0;
    record->note_shared(sys->material_list, sys->motions, sys->parameters);
    // The old record goes only once the new one is complete, so a failure up to here leaves the
    // parser's coupling as it was.
    delete coupling;
    coupling = record.release();
    const json& analysis = info.at("analysis");
    // "analysis" may be an array of codes or a single code: null gives 0 systems, ["ma", "elst"]
    // gives 2 and "ma" alone gives 1.
    const std::size_t count = analysis.is_null() ? 0 : analysis.is_array() ? analysis.size() : 1;
    int out_ref = 1;
    for (std::size_t i = 0; i < count; ++i) {
        auto* target = new Fem3d_Sys(0);
        // The system is entered into the record at once, so it stays reachable if reading its
        // settings throws.
        coupling->sub_systems.push_back(target);
        target->initiation_sys(sys->case_name());
        target->context = nullptr;
        target->progress = nullptr;
        target->logger = sys->logger;
        target->sys_aux = 0.0;
        std::string code = (analysis.is_array() ? analysis.at(i) : analysis).get<std::string>();
        // A prestressed modal problem needs the static analysis first, so ["ma", "elst"] is read
        // as "elst", then "ma". The settings are looked up under the changed code. A list already
        // in that order stays as it is.
        if (sys->problem_type == kPrestressedModalType) {
            if (i == 0 && code == "ma")
                code = "elst";
            else if (i == 1 && code == "elst")
                code = "ma";
        }
        identify_problem_type(target, code);
        if (frequency_domain(target->problem_type)) {
            if (!frequency_set) {
                std::printf("%s", kNoFrequency);
                if (sys->logger)
                    sys->logger->log(kNoFrequency);
                // The default is stored in the parent system and marked as set, so the warning
                // appears once and later frequency-domain analyses take the same 50.0.
                sys->frequency = 50.0;
                frequency_set = true;
            }
            target->frequency = sys->frequency;
        }
        // The material list, like the motions below, is shared by pointer and not copied. The
        // record was told of both by note_shared.
        target->material_list = sys->material_list;
        read_analysis(*this, target, document, code);
        const int ref = target->bndcd_list ? target->bndcd_list->out_ref : 0;
        std::printf("~out_ref: %d\n", ref);
        out_ref = std::max(out_ref, ref);
        target->motions = sys->motions;
        if (!target->parameter_bound)
            target->parameter_bound = sys->parameter_bound;
        target->parameters.insert(target->parameters.end(), sys->parameters.begin(),
                                  sys->parameters.end());
    }
    // A second pass is needed because the largest reference is known only after the last analysis.
    // References of 0 and 3 both become 3; two of 0 become 1, the starting value.
    for (Fem3d_Sys* target : coupling->sub_systems)
        if (target->bndcd_list)
            target->bndcd_list->out_ref = out_ref;
    // A type is derived for exactly two analyses. With any other number the record keeps its
    // initial type, which is then compared with the problem type in the same way.
    if (coupling->sub_systems.size() == 2)
        coupling->coupling_type = coupling_type_of(coupling->sub_systems[0]->problem_type,
                                                   coupling->sub_systems[1]->problem_type);
    if (coupling->coupling_type != sys->problem_type) {
        std::printf("%s", kCouplingMismatch);
        throw yException3D(kCouplingMismatchType, kCouplingMismatchCode, kCouplingMismatchMessage,
                           sys->problem_type, coupling->coupling_type);
    }
}

void fem3d_Parser::check_coupled_eddy_domains()
{
    if (coupling == nullptr)
        return;
    // n_eddy belongs to the mesh and not to one analysis: a single eddy-current domain satisfies
    // each analysis of type 3 or 4. Other types do not need one.
    for (const Fem3d_Sys* target : coupling->sub_systems)
        if ((target->problem_type == 3 || target->problem_type == 4) &&
            mesh->domains->n_eddy == 0) {
            std::printf("%s\n", kNoEddyDomains);
            throw yException3D(kNoEddyDomainsType, kNoEddyDomainsCode, "%s", kNoEddyDomains);
        }
}
