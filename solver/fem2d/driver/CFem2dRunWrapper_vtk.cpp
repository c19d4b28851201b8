// Legacy ASCII VTK files of one field record and of the mesh outline. The
// field file is the shown triangles as an unstructured grid with the record
// as point or cell data and the domain number as the "mask" cell data; the
// outline file is the mesh edges with a "Highlight" value (outer boundary
// and domain interfaces 1, matching boundaries 2). Points on conductor
// interfaces marked by the E, D and J evaluation get a second copy so that
// each side shows its own values; the copies are rebuilt from the points'
// marks for every file and only carry the point kinds 1 and 2 write.
#include "CFem2dRunWrapper.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "FieldQuantityValue.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Domain.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "results/vtk_text.h"
#include "yException2D.h"

#include "detail/error_codes.h"
#include "detail/path_join.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr char kCannotCreate[] = "Error: cannot create the VTK file %s\n";
constexpr int kPointScalar = 1;
constexpr int kTriangleVector = 2;
constexpr int kPointTensor = 3;
constexpr int kPointVector = 6;
constexpr double kMillimetre = 0.001; // metres per millimetre: the reader's scaling target

using planix::results::TextBuffer;

// A VTK file being written: closed on every way out; finish() reports
// whether every byte reached the file. A file that failed (a folder in its
// place, a full disk) is reported and a partial one removed, so that no
// truncated result is left behind.
class OutputFile {
public:
    explicit OutputFile(std::string path)
        : path_(std::move(path)), file_(std::fopen(path_.c_str(), "w"))
    {
        if (!file_)
            std::printf(kCannotCreate, path_.c_str());
    }
    ~OutputFile()
    {
        if (file_)
            std::fclose(file_);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::FILE* get() const { return file_; }
    // Closes the file (the writer's buffer flushed before); false, after the
    // message, when it was never opened or a write or the close failed.
    bool finish()
    {
        if (!file_)
            return false;
        const bool failed = std::ferror(file_) != 0;
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!failed && closed)
            return true;
        std::printf(kCannotCreate, path_.c_str());
        std::remove(path_.c_str());
        return false;
    }

private:
    std::string path_;
    std::FILE* file_;
};

enum class Writer { kCase, kMotor, kTemp };
enum class CellRule { kConductorSide, kOuterSide }; // rule E, rule J

// How a writer places the points: the factor on the stored coordinates.
double coordinate_factor(const Fem2d_Mesh& mesh, Writer writer)
{
    switch (writer) {
    case Writer::kCase:
        return mesh.scaled ? mesh.unit / kMillimetre : 1.0;
    case Writer::kMotor:
        return 1.0;
    default:
        return 1000.0;
    }
}

const fem2d_Point* placed(const fem2d_Point* p)
{
    return (p->has_moved && p->moved) ? p->moved : p;
}

void write_point(TextBuffer& out, const fem2d_Point* p, double factor)
{
    const fem2d_Point* at = placed(p);
    out.fixed(at->x * factor);
    out.text("  ");
    out.fixed(at->y * factor);
    out.text("  0\n");
}

// The interface copies in index order: the points whose split index runs
// on from the point count without a gap. Marks that do not form that run
// (left by an older mesh) give no copies.
std::vector<const fem2d_Point*> interface_copies(const Fem2d_Mesh& mesh)
{
    std::vector<const fem2d_Point*> copies;
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next)
        if (p->aux_index > 0)
            copies.push_back(p);
    std::sort(copies.begin(), copies.end(), [](const fem2d_Point* a, const fem2d_Point* b) {
        return a->aux_index < b->aux_index;
    });
    const int n = mesh.points->count;
    for (std::size_t k = 0; k < copies.size(); ++k)
        if (copies[k]->aux_index != n + static_cast<int>(k))
            return {};
    return copies;
}

bool written(const fem2d_Triangle* t, Writer writer)
{
    return t->shown && !(writer == Writer::kTemp && t->is_in_shadow());
}

// The point number a vertex of t is written with.
int vertex_number(const fem2d_Triangle* t, int k, bool split, CellRule rule)
{
    const fem2d_Point* p = t->points[k];
    if (!split || p->aux_index <= 0)
        return p->id;
    const fem_Domain* d = t->domain;
    const bool conductor = d && d->is_conductor();
    const bool use_copy =
        rule == CellRule::kConductorSide ? conductor : !(conductor || (d && d->is_eddycurrent()));
    return use_copy ? p->aux_index : p->id;
}

CellRule cell_rule(const char* name, Writer writer)
{
    if (writer != Writer::kCase)
        return CellRule::kOuterSide;
    for (const char* j_name : {"Mag_J", "Jz", "ComplexMag_J", "Ohmic_Loss"})
        if (std::strcmp(name, j_name) == 0)
            return CellRule::kOuterSide;
    return CellRule::kConductorSide;
}

// Rows the record must have for its kind, or -1 for a kind without data.
void check_record(const KOR::FieldQuantityValue& record, const Fem2d_Mesh& mesh)
{
    int rows = -1, columns = 0;
    switch (record.kind) {
    case kPointScalar:
        rows = mesh.points->count;
        columns = 1;
        break;
    case kPointVector:
        rows = mesh.points->count;
        columns = 2;
        break;
    case kPointTensor:
        rows = mesh.points->count;
        columns = 6;
        break;
    case kTriangleVector:
        rows = mesh.triangles->count;
        columns = 2;
        break;
    default:
        return;
    }
    if (!record.values || record.m != rows || record.n < columns)
        throw yException2D(
            planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
            "VTK field %s: a record of %d x %d values does not fit the mesh (%d rows of %d)",
            record.name, record.m, record.n, rows, columns);
}

void write_mask(TextBuffer& out, const std::vector<const fem2d_Triangle*>& cells)
{
    out.text("\nCELL_DATA   ");
    out.integer(static_cast<long>(cells.size()));
    out.text("\nSCALARS   mask   int\nLOOKUP_TABLE default\n");
    for (const fem2d_Triangle* t : cells) {
        out.integer(t->domain_index);
        out.text("\n");
    }
}

void write_triangle_vectors(TextBuffer& out, const std::string& label,
                            const KOR::FieldQuantityValue& r,
                            const std::vector<const fem2d_Triangle*>& cells)
{
    out.text("\nVECTORS   ");
    out.text(label.c_str());
    out.text("   double\n");
    for (const fem2d_Triangle* t : cells) {
        out.scientific(r.values[t->id]);
        out.text(" ");
        out.scientific(r.values[t->id + r.m]);
        out.text(" 0.0 \n");
    }
}

void write_point_data(TextBuffer& out, const char* name, const KOR::FieldQuantityValue& r,
                      const Fem2d_Mesh& mesh, std::size_t n_copies,
                      const std::vector<const fem2d_Triangle*>& cells, bool second_block)
{
    const int n = mesh.points->count;
    const double* v = r.values;
    if (r.kind == kPointScalar) {
        out.text("POINT_DATA ");
        out.integer(n + static_cast<long>(n_copies));
        out.text("\nSCALARS  ");
        out.text(name);
        out.text("   double\nLOOKUP_TABLE default\n");
        for (const fem2d_Point* p = mesh.points->head; p; p = p->next) {
            out.scientific(v[p->id]);
            out.text("\n");
        }
        for (std::size_t k = 0; k < n_copies; ++k)
            out.text("0.0\n");
    } else if (r.kind == kPointVector) {
        out.text("\nPOINT_DATA  ");
        out.integer(n);
        out.text("\nVECTORS  ");
        out.text(name);
        out.text("   double\n");
        for (const fem2d_Point* p = mesh.points->head; p; p = p->next) {
            out.scientific(v[p->id]);
            out.text(" ");
            out.scientific(v[p->id + r.m]);
            out.text(" 0.0 \n");
        }
    } else if (r.kind == kPointTensor) {
        out.text("\nPOINT_DATA  ");
        out.integer(n);
        out.text("\nFIELD  FieldSolution 1\n\n");
        out.text(name);
        out.text(" 9 ");
        out.integer(n);
        out.text(" double\n");
        constexpr int kColumns[9] = {0, 3, 5, 3, 1, 4, 5, 4, 2}; // xx xy xz / xy yy yz / xz yz zz
        for (const fem2d_Point* p = mesh.points->head; p; p = p->next)
            for (int c = 0; c < 9; ++c) {
                out.scientific(v[p->id + kColumns[c] * r.m]);
                out.text(c == 8 ? "\n" : (c % 3 == 2 ? "  " : " "));
            }
    } else if (r.kind == kTriangleVector) {
        write_mask(out, cells);
        write_triangle_vectors(out, name, r, cells);
        if (second_block)
            write_triangle_vectors(out, std::string(name) + "_", r, cells);
        return;
    } else {
        return;
    }
    write_mask(out, cells);
}

// The field file's text, buffered; the buffer is flushed on return.
void write_field_body(std::FILE* file, const char* title, const char* name,
                      const KOR::FieldQuantityValue& r, const Fem2d_Mesh& mesh, bool split_points,
                      Writer writer)
{
    const bool point_copies = split_points && (r.kind == kPointScalar || r.kind == kTriangleVector);
    const std::vector<const fem2d_Point*> copies =
        point_copies ? interface_copies(mesh) : std::vector<const fem2d_Point*>{};
    const bool split = !copies.empty();
    const double factor = coordinate_factor(mesh, writer);
    std::vector<const fem2d_Triangle*> cells;
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next)
        if (written(t, writer))
            cells.push_back(t);

    TextBuffer out(file);
    out.text("# vtk DataFile Version 2.0\n");
    out.text(title);
    out.text("\nASCII\n\nDATASET UNSTRUCTURED_GRID\nPOINTS ");
    out.integer(mesh.points->count + static_cast<long>(copies.size()));
    out.text(" double\n");
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next)
        write_point(out, p, factor);
    for (const fem2d_Point* p : copies)
        write_point(out, p, factor);
    const long c = static_cast<long>(cells.size());
    out.text("CELLS ");
    out.integer(c);
    out.text(" ");
    out.integer(4 * c);
    out.text("\n");
    const CellRule rule = cell_rule(name, writer);
    for (const fem2d_Triangle* t : cells) {
        out.text("3   ");
        for (int k = 0; k < 3; ++k) {
            out.integer(vertex_number(t, k, split, rule));
            out.text(k < 2 ? "  " : "\n");
        }
    }
    out.text("CELL_TYPES  ");
    out.integer(c);
    out.text("\n");
    for (long i = 0; i < c; ++i)
        out.text("5\n");
    write_point_data(out, name, r, mesh, copies.size(), cells, writer != Writer::kCase);
}

// The whole field file; returns false when it could not be written.
bool write_field_file(const std::string& path, const char* title, const char* name,
                      const KOR::FieldQuantityValue& r, const Fem2d_Mesh& mesh, bool split_points,
                      Writer writer)
{
    check_record(r, mesh);
    OutputFile file(path);
    if (!file.get())
        return false;
    write_field_body(file.get(), title, name, r, mesh, split_points, writer);
    return file.finish();
}

int highlight(const fem2d_Edge* e, const std::vector<int>& matching_refs, int matching_value)
{
    if (!e->triangle1 || !e->triangle2)
        return 1;
    if (e->triangle1->domain_index == e->triangle2->domain_index)
        return 0;
    // Reference 0 is no tagged line (also what a side without its record gives).
    if (e->reference != 0 &&
        std::find(matching_refs.begin(), matching_refs.end(), e->reference) != matching_refs.end())
        return matching_value;
    return 1;
}

bool moved(const fem2d_Point* p)
{
    return p->has_moved && p->moved;
}

// The outline file's text, buffered; the buffer is flushed on return.
void write_outline_body(std::FILE* file, const Fem2d_Mesh& mesh, const Fem2d_Sys& sys,
                        Writer writer)
{
    std::vector<int> refs;
    if (sys.bndcd_list)
        sys.bndcd_list->collect_matching_references(refs);
    const double factor = coordinate_factor(mesh, writer);
    std::vector<const fem2d_Edge*> edges;
    for (const fem2d_Edge* e = mesh.edges->head; e; e = e->next)
        if (moved(e->p1) == moved(e->p2))
            edges.push_back(e);
    const long n_edges = static_cast<long>(edges.size());

    TextBuffer out(file);
    out.text("# vtk DataFile Version 2.0\noutline\nASCII\n\nDATASET UNSTRUCTURED_GRID\nPOINTS ");
    out.integer(mesh.points->count);
    out.text(" double\n");
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next)
        write_point(out, p, factor);
    out.text("\nCELLS ");
    out.integer(n_edges);
    out.text(" ");
    out.integer(3 * n_edges);
    out.text("\n");
    for (const fem2d_Edge* e : edges) {
        out.text("2   ");
        out.integer(e->p1->id);
        out.text("  ");
        out.integer(e->p2->id);
        out.text(" \n");
    }
    out.text("\nCELL_TYPES  ");
    out.integer(n_edges);
    out.text("\n");
    for (long i = 0; i < n_edges; ++i)
        out.text("3\n");
    out.text("\nCELL_DATA   ");
    out.integer(n_edges);
    out.text("\nSCALARS   Highlight   int\nLOOKUP_TABLE default\n");
    const int matching_value = writer == Writer::kCase ? 2 : 1;
    for (const fem2d_Edge* e : edges) {
        out.integer(highlight(e, refs, matching_value));
        out.text("\n");
    }
}

// Returns false when the outline file could not be written.
bool write_outline_file(const std::string& path, const Fem2d_Mesh& mesh, const Fem2d_Sys& sys,
                        Writer writer)
{
    OutputFile file(path);
    if (!file.get())
        return false;
    write_outline_body(file.get(), mesh, sys, writer);
    return file.finish();
}

// name + "_POST" + entry + "_" + step
std::string post_name(const char* name, int entry, const fem2d_Solution* solution)
{
    return std::string(name) + "_POST" + std::to_string(entry) + "_" +
           std::to_string(solution->sample);
}

void require_vtk_output(const Fem2d_Sys* system, const Fem2d_Mesh* mesh,
                        const fem2d_Solution* solution, const char* name, const char* member)
{
    if (!system || !mesh || !mesh->points || !mesh->edges || !mesh->triangles)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "%s: no problem system or mesh is loaded", member);
    if (!solution || !name)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "%s: no solution or quantity name given", member);
}

} // namespace

void CFem2dRunWrapper::writevtk_FieldQuantity(fem2d_Solution* solution, const char* name,
                                              KOR::FieldQuantityValue* record, int entry)
{
    require_vtk_output(system, mesh, solution, name, "writevtk_FieldQuantity");
    if (!record)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "writevtk_FieldQuantity: no record given");
    std::printf("%s\n", system->case_name());
    const std::string path =
        std::string(system->case_name()) + "_" + post_name(name, entry, solution) + ".vtk";
    if (write_field_file(path, system->case_name(), name, *record, *mesh, split_points,
                         Writer::kCase))
        split_points = false;
    else
        vtk_failed_ = true;
}

void CFem2dRunWrapper::writevtk_FieldQuantity_pmsm(fem2d_Solution* solution, const char* name,
                                                   KOR::FieldQuantityValue* record, int entry)
{
    require_vtk_output(system, mesh, solution, name, "writevtk_FieldQuantity_pmsm");
    if (!record)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "writevtk_FieldQuantity_pmsm: no record given");
    const std::string path = planix_detail::join_path(
        system->project_folder, (post_name(name, entry, solution) + ".vtk").c_str());
    if (write_field_file(path, system->project_folder, name, *record, *mesh, split_points,
                         Writer::kMotor))
        split_points = false;
    else
        vtk_failed_ = true;
}

void CFem2dRunWrapper::writevtk_FieldQuantity_temp(fem2d_Solution* solution, const char* name,
                                                   KOR::FieldQuantityValue* record)
{
    require_vtk_output(system, mesh, solution, name, "writevtk_FieldQuantity_temp");
    if (!record)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "writevtk_FieldQuantity_temp: no record given");
    const std::string path = std::string(system->case_name()) + "_" + name + "_" +
                             std::to_string(solution->sample) + ".vtk";
    if (write_field_file(path, system->case_name(), name, *record, *mesh, split_points,
                         Writer::kTemp))
        split_points = false;
    else
        vtk_failed_ = true;
}

void CFem2dRunWrapper::write_outline_vtk(fem2d_Solution* solution, const char* name, int entry)
{
    require_vtk_output(system, mesh, solution, name, "write_outline_vtk");
    const std::string path = std::string(system->case_name()) + "_" +
                             post_name(name, entry, solution) + "_Outline2D.vtk";
    if (!write_outline_file(path, *mesh, *system, Writer::kCase))
        vtk_failed_ = true;
}

void CFem2dRunWrapper::write_outline_vtk_pmsm(fem2d_Solution* solution, const char* name, int entry)
{
    require_vtk_output(system, mesh, solution, name, "write_outline_vtk_pmsm");
    const std::string path = planix_detail::join_path(
        system->project_folder, (post_name(name, entry, solution) + "_Outline2D.vtk").c_str());
    if (!write_outline_file(path, *mesh, *system, Writer::kMotor))
        vtk_failed_ = true;
}
