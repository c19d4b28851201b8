// The problem reader's entry: mesh and problem file selection, the top-level
// keys of the problem JSON in their fixed order, the choice between a single
// and a coupled problem, the circuits generated for current-driven
// eddy-current domains, and the steps that bind materials, domains,
// triangles, boundary lines, boundary conditions and sources together.
#include "fem2d_Parser.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "yException2D.h"
#include "yException2D_Parse.h"

#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Circuit.h"
#include "fem2d_CircuitList.h"
#include "fem2d_Coupling.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Line.h"
#include "fem2d_LineList.h"
#include "fem2d_Mortar.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_MaterialList.h"
#include "fem_Param.h"
#include "fem_Source.h"
#include "fem_SourceList.h"

#include "detail/conductor_drive.h"
#include "detail/length_unit.h"
#include "detail/mesh_extent.h"
#include "detail/run_dispatch.h"
#include "mesh/detail/geometry_seam.h"
#include "parser_steps.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using planix_reader::json;

namespace {

// Turns a mesh and a problem JSON into a bound model on the system and mesh passed to
// get_input_data. That entry takes the mesh from the geometry model or a file, then read_json
// drives the rest: top-level keys, model sections, the single or coupled problem, and the binding
// steps. The order matters, because parameters must be known before values refer to them, domains
// need materials before they are classified, and lines must exist before sources and conditions
// are attached. Section errors are rethrown as yException2D with a code for the section.
constexpr const char* kStarting = "\nStarting file parser ...\n";
constexpr const char* kNoGeometryModel =
    "Warning: there are no existing GModel object. Try read mesh according to mesh model.\n";
constexpr const char* kMeshName = "  file_prbmsh_name: %s\n";
constexpr const char* kNoMesh = "Error: Unable to open the input mesh file *.prbmsh or *.unv !\n";
constexpr const char* kProblemName = "  file_prb_name: %s\n";
constexpr const char* kNoProblem = "Error: Unable to open the input file *.prb !\n";
constexpr const char* kNoVersion = "Error: This version of current input file is not supported!!\n";
constexpr const char* kOldVersion = "Warning: This is an old version of input file!!\n";
constexpr const char* kOtherVersion =
    "Warning: This version of input file may not be supported!!\n";
constexpr const char* kNoFrequency = "Error: Frequency is not set!\n";
constexpr const char* kEddyMissing =
    "Eddy current domains need to be specified in Specific Setting! ";
constexpr int kSectionErrorType = 3;
constexpr int kEddyType = 4;
constexpr int kEddyCode = 1050029;
constexpr int kParametricCode = 1050040;
constexpr int kDomainCode = 1050041;
constexpr int kMaterialCode = 1050042;
constexpr int kMotionCode = 1050043;
constexpr int kNoTrianglesType = 1;
constexpr int kNoTrianglesCode = 1;
constexpr const char* kNoTriangles = "the problem has no domains or no triangles to bind";
constexpr int kPathType = 10;
constexpr int kPathCode = 1;
constexpr int kNoMeshCode = 1050031;

// A value of the problem document that names nothing the reader knows.
constexpr int kDocumentCode = 1050046;

bool verbose(const Fem2d_Sys* s)
{
    return s && s->verbose;
}

// Prints only for a verbose system; a null system is silent, so callers need no test of their own.
void progress(const Fem2d_Sys* s, const char* text)
{
    if (verbose(s))
        std::printf("%s\n", text);
}

// Runs a section reader; any exception becomes yException2D (3, code) with
// the section's text (a standard exception's text is printed first).
template <class Read> void wrapped(Read read, int code, const char* text, const char* other_text)
{
    // The section code replaces the code of the inner error, so callers can tell sections apart
    // but not inner codes. The handler for yException2D stands first to keep its message in the
    // new text; a standard exception's detail goes to stdout only. Texts are passed as "%s"
    // arguments, so a percent sign in a message is printed as it stands.
    try {
        read();
    } catch (const yException2D& e) {
        // The section's own error says what was wrong (the material and the property, ...).
        throw yException2D(kSectionErrorType, code, "%s %s", text, e.message.c_str());
    } catch (const std::exception& e) {
        std::printf("%s", e.what());
        std::printf("\n");
        throw yException2D(kSectionErrorType, code, "%s", text);
    } catch (...) {
        throw yException2D(kSectionErrorType, code, "%s", other_text);
    }
}

// Used only for a warning in the uncoupled case; reading goes on without a frequency.
bool needs_frequency(int problem_type)
{
    return problem_type == 3 || problem_type == 5 || problem_type == 7;
}

// Whether the problem block of a problem that is not coupled steps in time
// ("time" "apply" of its solver settings). Read before "Motion", so that a
// motion of a transient binds no position parameter ahead of "time"; the
// block itself is checked when it is read.
bool steps_in_time(const json& root)
{
    const auto coupled = root.find("coupling");
    if (coupled != root.end() && coupled->is_boolean() && coupled->get<bool>())
        return false;
    const auto code = root.find("ProblemType");
    if (code == root.end() || !code->is_string())
        return false;
    const json* node = &root;
    // Descends one key at a time, starting with the block named by the ProblemType value: for "X"
    // it follows X, Problem Description, Solver, time and then reads apply. A missing key or a
    // value of another type means false and not an exception, since the real reader reports such
    // errors later.
    for (const std::string& key : {code->get<std::string>(), std::string("Problem Description"),
                                   std::string("Solver"), std::string("time")}) {
        const auto next = node->find(key);
        if (next == node->end() || !next->is_object())
            return false;
        node = &*next;
    }
    const auto apply = node->find("apply");
    return apply != node->end() && apply->is_boolean() && apply->get<bool>();
}

} // namespace

namespace {

// The mesh from base.prbmsh, else from base.unv.
void read_mesh_files(fem2d_Parser& parser, const std::string& prbmsh, const std::string& unv)
{
    // The second file is tried only when the first cannot be opened. A .prbmsh that opens but
    // fails to parse ends the read with its error; it does not fall back to .unv.
    if (FILE* file = std::fopen(prbmsh.c_str(), "r")) {
        try {
            parser.read_prbmsh(file);
        } catch (const yException2D_Parse& e) {
            // The handle is closed on each way out: after a parse error, after any other
            // exception, and after success. Only the parse error gets the file name, without its
            // directory, put before its message.
            std::fclose(file);
            // The reader's message names the line; the file is named here.
            throw yException2D_Parse(e.code, std::filesystem::path(prbmsh).filename().string() +
                                                 ": " + e.message);
        } catch (...) {
            std::fclose(file);
            throw;
        }
        // A positive return of read_unvmsh counts as failure, and then neither mesh file was
        // usable.
        std::fclose(file);
    } else if (parser.read_unvmsh(unv.c_str()) > 0) {
        std::printf("%s", kNoMesh);
        throw yException2D(kPathType, kNoMeshCode, "%s", "Error: No mesh file exist.");
    }
}

} // namespace

// base is the path without extension; the names of the mesh and problem files are built from it.
// When text is given it is parsed as the problem JSON and base.json is not opened.
void fem2d_Parser::get_input_data(fem2d_Coupling* coupling_, Fem2d_Sys* system_, Fem2d_Mesh* mesh_,
                                  const char* base, const char* text)
{
    system = system_;
    mesh = mesh_;
    geometry = system ? system->geometry_model : nullptr;
    coupling = coupling_;
    std::printf("%s", kStarting);
    std::fflush(stdout);
    const std::string stem = base ? base : "";
    const std::string prbmsh = stem + ".prbmsh";
    const std::string unv = stem + ".unv";

    if (system) {
        // mesh_file is a fixed array and needs one place for the terminator, so a name as long as
        // the array is refused. Otherwise snprintf would cut it silently and later writes would go
        // to another file.
        if (prbmsh.size() >= sizeof system->mesh_file)
            throw yException2D(kPathType, kPathCode, "mesh file name longer than %zu characters",
                               sizeof system->mesh_file - 1);
        // Also for a mesh of the geometry library: a remeshing motion writes
        // the reordered model mesh under this name.
        std::snprintf(system->mesh_file, sizeof system->mesh_file, "%s", prbmsh.c_str());
    }
    double box[4] = {0.0, 0.0, 0.0, 0.0};
    // The result is kept as a member because read_top_keys must know later whether the coordinates
    // came from the model, already in the problem's unit, or from a file.
    mesh_in_model_unit_ =
        mesh && planix_mesh::geometry_seam().mesh_from_current_model(*mesh, geometry, box);
    if (mesh_in_model_unit_) {
        triangle_numbering_order();
        // A mesh from the model gets its triangle centres and bounding box here, on the branch
        // that skips the mesh file readers.
        for (fem2d_Triangle* t = mesh->triangles ? mesh->triangles->head : nullptr; t; t = t->next)
            t->set_center();
        mesh->set_xmin(box[0]);
        mesh->set_ymin(box[1]);
        mesh->set_xmax(box[2]);
        mesh->set_ymax(box[3]);
    } else {
        std::printf("%s", kNoGeometryModel);
        std::printf(kMeshName, prbmsh.c_str());
        read_mesh_files(*this, prbmsh, unv);
    }

    if (text) {
        read_json(json::parse(text));
    } else {
        const std::string name = stem + ".json";
        // The probe serves only the message. With a missing file the code still goes on to
        // read_jsonprb_file, where parsing the unopened stream throws.
        FILE* probe = std::fopen(name.c_str(), "r");
        std::printf(kProblemName, name.c_str());
        if (!probe)
            std::printf("%s", kNoProblem);
        else
            std::fclose(probe);
        read_jsonprb_file(name.c_str());
    }
    std::fflush(stdout);
}

// Errors of the JSON library are not caught here: a file that cannot be opened or is malformed
// leaves as its parse exception.
void fem2d_Parser::read_jsonprb_file(const char* path)
{
    std::ifstream in(path ? path : "");
    const json value = json::parse(in);
    read_json(value);
}

// Translates an id of the input to the one the parameter was stored under. An id without an entry
// is returned unchanged: with only 7 -> 2 in the map, 7 gives 2 and 9 gives 9.
int fem2d_Parser::parameter_id(int input_id) const
{
    const auto found = parameter_ids_.find(input_id);
    return found == parameter_ids_.end() ? input_id : found->second;
}

void fem2d_Parser::read_top_keys(const json& root, bool& frequency_given)
{
    delete[] system->title;
    system->title = planix_reader::copy_name(root.at("title").get<std::string>());

    // A missing or unknown version only prints a line and reading continues. Only v1.0 changes
    // input_version, and that turns off the millimetre conversion below, which asks for a version
    // above 1.0.
    if (!root.contains("version")) {
        std::printf("%s", kNoVersion);
    } else {
        const std::string version = root["version"].get<std::string>();
        if (version == "v1.0") {
            system->input_version = 1.0;
            std::printf("%s", kOldVersion);
        } else if (version != "v1.1") {
            std::printf("%s", kOtherVersion);
        }
    }
    // Read ahead of Frequency and the model sections, because values bound to a parameter are
    // resolved through parameter_ids_.
    if (root.contains("Parametric")) {
        system->parameter_bound = true;
        const json& section = root["Parametric"];
        wrapped([&] { read_parameters_json(section); }, kParametricCode,
                "The parametric input is problematic!", "The parametric input is problematic!");
    }
    const std::string unit_text = root.at("Unit").get<std::string>();
    const std::optional<ydetail::LengthUnit> unit = ydetail::length_unit(unit_text);
    if (!unit)
        throw yException2D(kSectionErrorType, kDocumentCode, "%s",
                           ydetail::unknown_unit_message(unit_text).c_str());
    mesh->unit = unit->metres;
    mesh->unit_name = unit->name;
    // Scaling is on unless mode is present and equals 2.
    system->scale_mesh = !(root.contains("mode") && root["mode"].get<planix_reader::Int>() == 2);
    const bool in_millimetres = system->scale_mesh && system->input_version > 1.0;
    // A problem in millimetres already matches the mesh file, so nothing is converted. For any
    // other unit, such as 1e-6 m, a file mesh is scaled once; a model mesh keeps its coordinates
    // but is still flagged as scaled.
    if (in_millimetres && mesh->unit != 0.001) {
        // A mesh file holds millimetres; the geometry model's mesh, its
        // triangle centres and box are in the problem's unit already.
        if (!mesh_in_model_unit_)
            mesh->scale_mesh();
        mesh->scaled = true;
    }
    // The warning is about how a mesh file was read; a shape is meshed in
    // the unit itself.
    if (mesh->points && mesh->points->head && !mesh_in_model_unit_)
        ydetail::warn_implausible_extent("mesh", mesh->feature_size(), mesh->unit_name.c_str(),
                                         mesh->unit, in_millimetres);
    if (root.contains("axissymmetric"))
        system->axisymmetric = root["axissymmetric"].get<bool>();
    if (root.contains("Frequency")) {
        // Reported back to read_json, since the value in system->frequency alone does not tell
        // whether the input gave one.
        frequency_given = true;
        planix_reader::read_bound_value(system, root["Frequency"], system->frequency,
                                        parameter_ids_);
    }
    // An explicit TimeDependent wins, even when it is false; the solver settings are looked at
    // only without it.
    if (root.contains("TimeDependent"))
        system->sys_flags[0] = root["TimeDependent"].get<bool>();
    else if (steps_in_time(root))
        system->sys_flags[0] = true;
}

void fem2d_Parser::read_model_sections(const json& root)
{
    progress(system, "reading domain");
    // The lookup stands outside wrapped, so a missing Domain section shows up as the JSON
    // library's own exception and not as the domain error code. The same holds for Material.
    const json& domains = root.at("Domain");
    wrapped([&] { read_domains_json(domains); }, kDomainCode, "The domain input is problematic!",
            "The  domain input is problematic!");
    progress(system, "reading material");
    const json& materials = root.at("Material");
    wrapped([&] { read_materials_json(materials); }, kMaterialCode,
            "The material input is problematic!", "The material input is problematic!");
    // Optional, unlike Domain and Material. Motions are read after the top keys so that the
    // time-stepping flag is already settled.
    if (root.contains("Motion")) {
        progress(system, "reading motion settings");
        const json& motions = root["Motion"];
        wrapped([&] { read_motions_json(motions); }, kMotionCode,
                "The motion input is problematic!", "The motion input is problematic!");
    }
    if (root.contains("Moving_mesh")) {
        progress(system, "reading moving mesh");
        // Not wrapped: an exception from this section reaches the caller with its own type and
        // code.
        read_moving_mesh_json(root["Moving_mesh"]);
    }
}

// Builds one Fem2d_Sys for each entry of analysis. Every entry is a problem code that also names a
// top-level block, so analysis ["A", "B"] needs the blocks A and B in the root; a missing one
// throws.
void fem2d_Parser::read_coupled_problem(const json& root, bool frequency_given)
{
    const json& info = root.at("coupling_info");
    const std::string type = info.at("type").get<std::string>();
    auto* record = new fem2d_Coupling(mesh);
    // Only the first four characters are compared, so "strong" and "strongly" both match on
    // "stro". Any other beginning leaves the coupling not strong.
    record->strong = type.compare(0, 4, "strong", 4) == 0;
    coupling = record;
    const json& analysis = info.at("analysis");
    for (std::size_t i = 0; i < analysis.size(); ++i) {
        auto* part = new Fem2d_Sys(2, system->case_name());
        record->parts.push_back(part);
        part->initiation_sys(system->case_name(), true);
        part->shares_model = true;
        const std::string code = analysis.at(i).get<std::string>();
        identify_problem_type(part, code);
        const int t = part->problem_type;
        // Parts of these types take over the main system's frequency. Without one, a line is
        // printed for each such part and reading continues.
        if (t == 3 || t == 4 || t == 5 || t == 7 || t == 16 || t == 17) {
            if (frequency_given)
                part->frequency = system->frequency;
            else
                std::printf("%s", kNoFrequency);
        }
        // Materials and motions are shared by pointer with the main system, so a change made
        // through one part is seen by the others.
        part->material_list = system->material_list;
        part->motion_list = system->motion_list;
        // Own copies: each system frees its parameters (the copies drive the
        // same targets as the main system's).
        for (const fem_Param* p : system->parameters)
            part->parameters.push_back(new fem_Param(*p));
        part->num_parameters = system->num_parameters;
        identify_problem(part, root.at(code));
    }
    // Runs after the loop, when the types of all the parts are known.
    identify_coupling_type();
}

// Gives each eddy-current domain that has a source of type 1 its own circuit. Domains without such
// a source are skipped, and if several sources match, the first in the list is used.
void fem2d_Parser::add_generated_circuits()
{
    if (!mesh->domains || !system->source_list)
        return;
    int counter = 0;
    for (fem2d_Domain* d = mesh->domains->head; d; d = d->next) {
        if (!d->is_eddycurrent())
            continue;
        fem_Source* driving = nullptr;
        for (fem_Source* s : system->source_list->sources)
            if (s && s->type() == 1 && s->domain_id() == d->id) {
                driving = s;
                break;
            }
        if (!driving)
            continue;
        // The list is created at the first driven domain, so a model without one does not get a
        // list from here.
        if (!system->circuit_list)
            system->circuit_list = new fem2d_CircuitList();
        auto* c = new fem2d_Circuit();
        // Id and index are the same zero-based number, counted over driven domains only. With
        // eddy-current domains 4, 7 and 9 where 7 has no source, domain 4 gets 0 and domain 9 gets
        // 1.
        c->set_id(counter);
        c->index = counter;
        c->domain_id = d->id;
        ++counter;
        if (driving->get_name())
            c->own_name(planix_reader::copy_name(driving->get_name()));
        system->circuit_list->add_domain_circuit(c);
        // The circuit and the domain refer to each other: the circuit by the domain's id, the
        // domain by pointer.
        d->circuit_ = c;
        d->source_direction = static_cast<double>(driving->direction());
    }
    if (system->circuit_list)
        system->circuit_list->count = counter;
}

// The order of these steps is fixed: materials are assigned before domains are identified from
// them, and domains are identified before the triangles and areas that depend on them.
void fem2d_Parser::bind_model()
{
    progress(system, "process assign_material_to_domain");
    assign_material_to_domain();
    set_bp_material();
    if (!mesh->domains || !mesh->triangles)
        throw yException2D(kNoTrianglesType, kNoTrianglesCode, "%s", kNoTriangles);
    progress(system, "process sort_triangle_by_domain");
    mesh->domains->group_triangles_by_domain(mesh->triangles);
    progress(system, "process domain_material_identification");
    mesh->domains->identify_domains();
    progress(system, "process triangle_domain_identification");
    // Tested after identify_domains, because n_eddy_current is read as the result of that step.
    // Without an eddy-current domain these two problem types are refused.
    if ((system->problem_type == 3 || system->problem_type == 4) &&
        mesh->domains->n_eddy_current == 0)
        throw yException2D(kEddyType, kEddyCode, "%s", kEddyMissing);
    mesh->triangles->triangle_domain_identification(mesh->domains, system->problem_type);
    mesh->domains->compute_areas(mesh->triangles);
    // read_json sets the list to null beforehand, so an object is created here unless an earlier
    // step already made one.
    if (!mesh->lines)
        mesh->lines = new fem2d_LineList();
    fem2d_LineList::build_line_list(mesh);
}

namespace {

void bind_sources_to_domains(fem2d_DomainList* domains, const fem_SourceList* sources)
{
    if (!domains || !sources)
        return;
    for (fem2d_Domain* d = domains->head; d; d = d->next)
        for (fem_Source* s : sources->sources)
            if (s)
                if (const int direction = s->is_domain_id(d->id); direction != 0) {
                    // is_domain_id answers 0 for no match and otherwise the direction, so one call
                    // both selects the source and gives its sign. The search does not stop at a
                    // match; later matching sources are applied too.
                    d->set_source(s);
                    d->set_source_dir(direction);
                }
}

void bind_sources_to_lines(fem2d_LineList* lines, const fem_SourceList* sources)
{
    if (!lines || !sources)
        return;
    // There is no break, so when several sources name the same line, the last one in the list
    // stays. A line that no source names keeps its current value.
    for (fem2d_Line* l = lines->head; l; l = l->next)
        for (fem_Source* s : sources->sources)
            if (s && s->panel_id() == l->id)
                l->source = s;
}

constexpr char kUnmatchedReference[] = "Warning: the %s boundary condition \"%s\" refers to %s %d, "
                                       "which the mesh does not have; it is "
                                       "ignored.\n";
// A Dirichlet condition on what the mesh lacks would fix nothing: the
// solve would go on without it (an electrostatic problem without a plate).
constexpr int kUnmatchedDirichletCode = 1050049;
constexpr char kUnmatchedDirichlet[] = "the Dirichlet boundary condition \"%s\" refers to %s %d, "
                                       "which the mesh does not have";

// A missing list counts as having no lines, so every reference into it is reported as unmatched.
bool has_line(const fem2d_LineList* lines, int id)
{
    for (const fem2d_Line* l = lines ? lines->head : nullptr; l; l = l->next)
        if (l->id == id)
            return true;
    return false;
}

bool has_domain(const fem2d_DomainList* domains, int id)
{
    for (const fem2d_Domain* d = domains ? domains->head : nullptr; d; d = d->next)
        if (d->id == id)
            return true;
    return false;
}

struct Unmatched {
    // Points to a string literal, so entries can be copied and outlive the function that made
    // them.
    const char* kind; // "boundary reference" or "domain"
    int id;
};

// The references of the entry that the mesh lacks. An entry with
// references of neither kind (a source terminal's, made later) lacks none.
template <class Entry>
std::vector<Unmatched> unmatched_references(const Entry& e, const Fem2d_Mesh& mesh)
{
    std::vector<int> panels = e.panel_refs, domains = e.domain_refs;
    if (panels.empty() && e.panel_ref >= 0)
        panels.push_back(e.panel_ref);
    if (domains.empty() && e.domain_ref >= 0)
        domains.push_back(e.domain_ref);
    std::vector<Unmatched> missing;
    for (const int id : panels)
        if (!has_line(mesh.lines, id))
            missing.push_back({"boundary reference", id});
    for (const int id : domains)
        if (!has_domain(mesh.domains, id))
            missing.push_back({"domain", id});
    return missing;
}

template <class Entry> const char* entry_name(const Entry& e)
{
    // A null or empty name is replaced, because the result goes to a %s conversion.
    return e.name() && *e.name() ? e.name() : "(unnamed)";
}

// Refuses a Dirichlet condition whose reference the mesh lacks; a Neumann
// condition's (a flux left out) is named by a "Warning:" line.
void check_boundary_references(const Fem2d_Sys& system, const Fem2d_Mesh& mesh)
{
    const fem2d_BndcdList* bc = system.bndcd_list;
    if (!bc)
        return;
    // Dirichlet conditions come first, so a refused problem prints no Neumann warnings. The
    // exception names only the first missing reference of the first condition concerned, whereas
    // the Neumann loop prints a line for each one.
    for (const fem2d_Dirichlet* d = bc->dirichlet_head; d; d = d->next)
        if (const std::vector<Unmatched> missing = unmatched_references(*d, mesh); !missing.empty())
            throw yException2D(kSectionErrorType, kUnmatchedDirichletCode, kUnmatchedDirichlet,
                               entry_name(*d), missing.front().kind, missing.front().id);
    for (const fem2d_Neumann* n = bc->neumann_head; n; n = n->next)
        for (const Unmatched& m : unmatched_references(*n, mesh))
            std::printf(kUnmatchedReference, "Neumann", entry_name(*n), m.kind, m.id);
}

constexpr int kSteadyCurrentType = 1;
// A drive that no conductor carries.
constexpr int kNoConductorCode = 1050050;

// A current or voltage that no conductor carries: a steady current's
// Dirichlet condition or a Current or Voltage source on a line that only
// insulators (sigma = 0) border, or such a source of an eddy-current domain
// of sigma 0, leaves the conductor without its drive (a loss of 0, or a
// singular system). A stranded coil's source on a domain of sigma 0 is fine.
void require_conducting_terminals(const Fem2d_Sys& system, const Fem2d_Mesh& mesh)
{
    // A side without a domain counts as not conducting. An outer line therefore needs a conductor
    // on its one existing side, and one conducting side is enough for any line.
    const auto conducts = [](const fem_Domain* d) { return d != nullptr && d->is_conductor(); };
    for (const fem2d_Line* l = mesh.lines ? mesh.lines->head : nullptr; l; l = l->next) {
        if (conducts(l->left_domain) || conducts(l->right_domain))
            continue;
        const std::string sides = ydetail::insulating_sides(l->left_domain, l->right_domain);
        // A null kind means the source is not such a drive. The first letter then selects the word
        // in the message: C gives "current", anything else "voltage".
        if (const char* kind = ydetail::drive_kind(l->source))
            throw yException2D(kSectionErrorType, kNoConductorCode, ydetail::kNoConductorBeside,
                               (std::string(kind) + " source").c_str(),
                               ydetail::name_or_unnamed(l->source->get_name()), l->id,
                               kind[0] == 'C' ? "current" : "voltage", sides.c_str());
        // Reached only when the line's source is no current or voltage drive; in a steady-current
        // problem a Dirichlet condition plays that role.
        if (system.problem_type == kSteadyCurrentType && l->dirichlet)
            throw yException2D(kSectionErrorType, kNoConductorCode, ydetail::kNoConductorBeside,
                               "Dirichlet boundary condition",
                               ydetail::name_or_unnamed(l->dirichlet->name()), l->id, "voltage",
                               sides.c_str());
    }
    if (!system.source_list || !mesh.domains)
        return;
    // Covers sources that name a domain and not a line. Only eddy-current domains are tested,
    // which is what lets a stranded coil on an insulator pass.
    for (const fem_Source* s : system.source_list->sources)
        if (const char* kind = ydetail::drive_kind(s))
            for (const fem2d_Domain* d = mesh.domains->head; d; d = d->next)
                if (s->is_domain_id(d->id) && d->is_eddycurrent() && !d->is_conductor())
                    throw yException2D(kSectionErrorType, kNoConductorCode,
                                       ydetail::kNoConductorDriven, kind,
                                       ydetail::name_or_unnamed(s->get_name()),
                                       ydetail::name_or_unnamed(d->name()), d->id);
}

bool any_lorenz_domain(const fem2d_DomainList* domains)
{
    if (domains)
        for (const fem2d_Domain* d = domains->head; d; d = d->next)
            if (d->lorenz())
                return true;
    return false;
}

} // namespace

// Needs the line list and the identified domains from bind_model. The coupled branch returns
// early: it binds the domain sources of each part and leaves the reference and conductor checks,
// mortar links and motion step to the uncoupled path.
void fem2d_Parser::assign_to_lines_and_domains(bool coupled)
{
    if (coupled) {
        assign_bndcd_to_panel_1();
        assign_source_to_panel();
        if (any_lorenz_domain(mesh->domains))
            system->lorentz_motion = true;
        if (coupling)
            for (Fem2d_Sys* part : coupling->parts)
                bind_sources_to_domains(mesh->domains, part->source_list);
        return;
    }
    assign_bndcd_to_panel();
    // Placed right after the conditions are assigned, so that a bad Dirichlet reference stops the
    // read before sources are bound.
    check_boundary_references(*system, *mesh);
    bind_sources_to_lines(mesh->lines, system->source_list);
    if (any_lorenz_domain(mesh->domains))
        system->lorentz_motion = true;
    bind_sources_to_domains(mesh->domains, system->source_list);
    // Must follow both bind steps and assign_bndcd_to_panel, since it reads the source and the
    // Dirichlet condition stored on each line.
    require_conducting_terminals(*system, *mesh);
    if (system->bndcd_list)
        for (fem2d_Mortar* m = system->bndcd_list->mortar_head; m; m = m->next)
            if (m->duplicated_slave())
                mesh->triangles->link_mortar_slave(mesh->domains, system->bndcd_list);
    // Only the first motion gets its step from the speed, and the time step must already be set by
    // then.
    if (fem2d_Motion* motion = planix_reader::first_motion(system))
        motion->set_step_from_speed(system->time_step);
}

void fem2d_Parser::read_json(nlohmann::json value)
{
    // The steps below use both pointers without further tests.
    if (!system || !mesh)
        throw yException2D(kPathType, kPathCode, "%s", "the problem reader has no system or mesh");
    // Lookups go through a const reference, where operator[] does not insert a missing key and
    // must not be used for one. Hence optional keys are tested with contains first, and required
    // ones use at, which throws.
    const json& root = value;
    // Drops the lines of an earlier read. The pointer is then cleared so that bind_model builds a
    // new list and does not reuse the freed one.
    if (mesh->lines) {
        mesh->lines->delete_line_list();
        delete mesh->lines;
    }
    mesh->lines = nullptr;
    bool frequency_given = false;
    read_top_keys(root, frequency_given);
    read_model_sections(root);

    progress(system, "reading coupling");
    // An absent key means uncoupled. A value that is not a boolean throws here, although
    // steps_in_time treated it as false.
    const bool coupled = root.contains("coupling") && root["coupling"].get<bool>();
    if (coupled) {
        read_coupled_problem(root, frequency_given);
    } else {
        std::printf("reading ProblemType\n");
        const std::string code = root.at("ProblemType").get<std::string>();
        identify_problem_type(system, code);
        if (needs_frequency(system->problem_type) && !frequency_given)
            std::printf("%s", kNoFrequency);
        identify_problem(system, root.at(code));
        // Follows identify_problem because the circuits are derived from the system's source list.
        if (system->problem_type == 3 || system->problem_type == 4)
            add_generated_circuits();
    }
    // A mesh read for the nodal vector-potential solve keeps its partial
    // edge list only while the problem is one: the steps below (the mortar
    // sides' links) and every other road use the interior edges.
    if (mesh->edge_list_partial &&
        (coupled || !planix_detail::runs_on_kept_edges("ms", *system, coupling)))
        mesh->require_edges();
    // Binding works on the finished input of either branch; lines and domains must be ready before
    // conditions and sources are attached to them.
    bind_model();
    assign_to_lines_and_domains(coupled);

    if (root.contains("postprocessing")) {
        // Keeps its own copy, because root refers to the parameter value, which is gone when this
        // method returns.
        system->postprocessing = std::make_unique<json>(root["postprocessing"]);
        system->has_postprocessing = true;
    }
    planix_reader::read_machine_settings(system, coupling, root, parameter_ids_);
    if (root.contains("write_nlmat"))
        system->write_nlmat = root["write_nlmat"].get<bool>();
    planix_reader::read_launcher(system, root);
    if (!coupled && system->problem_type == 12) {
        // The source assignment below works on lines, so a list is built if none exists at this
        // point.
        if (!mesh->lines) {
            mesh->lines = new fem2d_LineList();
            fem2d_LineList::build_line_list(mesh);
        }
        assign_source_to_panel_1();
    }
}
