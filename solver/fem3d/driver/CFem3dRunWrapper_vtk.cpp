// The field and outline VTK files of the wrapper's post-processing (legacy
// ASCII unstructured grids in mesh coordinates, point index = point id; the
// interface copies of a current-density or ohmic-loss field follow the
// mesh points, numbered by their aux_index).
// Each file is written under a temporary name and renamed into place, so a
// failed write never leaves a partial file behind.
#include "CFem3dRunWrapper.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "FieldQuantityValue.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem_Table_Multicol.h"
#include "yException3D.h"

#include "detail/error_codes.h"
#include "detail/prefetch.h"
#include "detail/request_json.h"
#include "detail/text_buffer.h"
#include "driver/detail/wrapper_fields.h"
#include "mesh/detail/id_rows.h"
#include "mesh/detail/vtk_cells.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using ydetail::TextBuffer;

constexpr int kFileNameType = 10;
constexpr int kFileNameCode = 1;
// The test is "not shorter than", so 99 characters is the longest part accepted.
constexpr std::size_t kFieldNameLimit = 100;  // part of a field file name after the base path
constexpr std::size_t kOutlineNameLimit = 50; // the same for the outline file

// Checks the part of a file name after the base path.
void check_suffix(const std::string& suffix, std::size_t limit)
{
    if (suffix.size() >= limit)
        throw yException3D(kFileNameType, kFileNameCode,
                           "the file name part %s is not shorter than %zu characters",
                           suffix.c_str(), limit);
    // The name comes from the caller; a separator in it would turn part of the file name into a
    // directory.
    if (suffix.find_first_of("/\\") != std::string::npos)
        throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kBadInputCode,
                           "the file name part %s holds a path separator", suffix.c_str());
}

// Closes the file on paths that leave early, such as a throw while the grid is written. The
// regular path goes through close_checked, which takes the pointer away first.
struct ClosingFile {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, ClosingFile>;

File open_for_writing(const std::string& path)
{
    File f(std::fopen(path.c_str(), "w+"));
    if (!f)
        throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kMissingInputCode,
                           "cannot open the file %s for writing", path.c_str());
    return f;
}

// Closes f and reports a write error seen on it.
void close_checked(File f, const std::string& path)
{
    // The error flag has to be read before fclose, after which the stream may no longer be
    // touched. fclose is still called when the flag is set, and its own result counts too, because
    // the last buffered bytes are written there. release() keeps the deleter from closing a second
    // time.
    const bool failed = std::ferror(f.get()) != 0;
    if (std::fclose(f.release()) != 0 || failed)
        throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kMissingInputCode,
                           "cannot write the file %s", path.c_str());
}

// The points of the mesh by id (gaps null).
std::vector<const fem3d_Point*> points_by_id(const Fem3d_Mesh& mesh)
{
    // Sized by the id span and not by the number of points, so that a point's place equals its id.
    // With ids 0, 1 and 3 there are four places and place 2 is null.
    std::vector<const fem3d_Point*> points(
        static_cast<std::size_t>(voluna::detail::point_id_span(mesh)), nullptr);
    for (const fem3d_Point* p = mesh.points->head; p; p = p->next)
        points[static_cast<std::size_t>(p->id)] = p;
    return points;
}

void write_points(TextBuffer& out, const std::vector<const fem3d_Point*>& points)
{
    out.text("POINTS ");
    out.integer(static_cast<long>(points.size()));
    out.text(" double\n");
    // A gap is written as a point at the origin. Skipping it would shift the later points, and the
    // cells, which refer to points by id, would join the wrong ones.
    for (const fem3d_Point* p : points) {
        out.fixed(p ? p->x : 0.0);
        out.text("  ");
        out.fixed(p ? p->y : 0.0);
        out.text("  ");
        out.fixed(p ? p->z : 0.0);
        out.text("\n");
    }
}

// The caller passes the number of active elements as shown: one value follows for each of them,
// and a legacy VTK reader takes exactly as many as the header announces. This also opens the
// CELL_DATA section, so further cell arrays can follow without a new header.
void write_mask(TextBuffer& out, const fem3d_ElementList& elements, int shown)
{
    out.text("\nCELL_DATA   ");
    out.integer(shown);
    out.text("\nSCALARS   mask   int\nLOOKUP_TABLE default\n");
    for (const fem3d_Element* e = elements.head; e; e = e->next)
        if (e->active) {
            out.integer(e->domain_id);
            out.text("\n");
        }
}

void vector_line(TextBuffer& out, double x, double y, double z)
{
    out.scientific(x);
    out.text(" ");
    out.scientific(y);
    out.text(" ");
    out.scientific(z);
    out.text(" \n");
}

[[noreturn]] void rename_failed(const std::string& message)
{
    throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kMissingInputCode, "%s",
                       message.c_str());
}

// Writes path (under a temporary name, then renamed) as a legacy VTK
// unstructured grid titled `title`; body writes what follows the header.
template <class Body>
void publish_grid(const std::string& path, const std::string& title, Body body)
{
    // The body writes to the temporary file handed in as part, not to path. Errors on the way
    // throw, so control does not come back to the caller as if the file were complete.
    ydetail::publish_file(
        path,
        [&](const std::string& part) {
            File f = open_for_writing(part);
            {
                // The inner block ends the buffer's life before the file is closed, since the
                // buffer works on the raw FILE that close_checked gives up.
                TextBuffer out(f.get());
                out.text("# vtk DataFile Version 2.0\n");
                out.text(title.c_str());
                out.text("\n\nASCII\n\nDATASET UNSTRUCTURED_GRID\n");
                body(out);
            }
            close_checked(std::move(f), part);
        },
        rename_failed);
}

// The record's values column c at row r, 0 beyond the record.
double value_at(const KOR::FieldQuantityValue& record, int c, long r)
{
    // Rows are point or element ids, which may run past the record; such places read as 0 and the
    // file keeps its full length.
    if (r < 0 || r >= record.m || c >= record.n)
        return 0.0;
    // Values lie column by column, m rows each. With m = 5, column 2 of row 3 is at 2 * 5 + 3 =
    // 13.
    return record.values[static_cast<long>(c) * record.m + r];
}

} // namespace

// A step of 0 or more is taken as given. Otherwise the number is the solution's place in the list,
// so the third solution gives 2; one that is not in the list gives the list's length, and a
// missing list gives 0.
int CFem3dRunWrapper::file_step(const fem3d_Solution* solution, int step) const
{
    if (step >= 0)
        return step;
    if (system && system->problem_type == 19)
        return 0;
    int place = 0;
    for (const fem3d_Solution* s = system && system->solution_list ? system->solution_list->head
                                                                   : nullptr;
         s && s != solution; s = s->next)
        ++place;
    return place;
}

// Checks the input and the name, gathers the points, then publishes one grid whose data section
// depends on the record's kind. The point and cell counts are fixed before writing because the VTK
// headers state them ahead of the data.
void CFem3dRunWrapper::writevtk_FieldQuantity(fem3d_Solution* solution, const std::string& name,
                                              KOR::FieldQuantityValue* record, int index, int step)
{
    // The facets are required unless the quantity is one that reads the kept ones. This runs
    // before the null checks, hence its own test of mesh and system.
    if (mesh && !(system && voluna::detail::query_reads_kept_facets(*system, name.c_str())))
        mesh->require_facets();
    if (system == nullptr || mesh == nullptr || mesh->points == nullptr ||
        mesh->elements == nullptr || record == nullptr)
        throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kMissingInputCode,
                           "the field file of %s: no problem or record", name.c_str());
    // Name "B", index 2 and step 0 give "_B_POST2_0.vtk"; without a solution the step part is
    // dropped and it is "_B_POST2.vtk".
    std::string suffix = "_" + name + "_POST" + std::to_string(index);
    if (solution)
        suffix += "_" + std::to_string(file_step(solution, step));
    suffix += ".vtk";
    check_suffix(suffix, kFieldNameLimit);
    const std::string base = system->case_name();
    const std::string path = base + suffix;

    const fem3d_ElementList& elements = *mesh->elements;
    std::vector<const fem3d_Point*> points = points_by_id(*mesh);
    const long n_points = static_cast<long>(points.size());
    // Interface copies: each at the place of the point that received it.
    const bool copies = virtual_points && virtual_point_counter > n_points;
    // Copies take the places from n_points up to the counter. With a span of 10 and a counter of
    // 13, places 10 to 12 are added, and each is filled by the point whose aux_index names it.
    if (copies) {
        points.resize(static_cast<std::size_t>(virtual_point_counter), nullptr);
        for (const fem3d_Point* p = mesh->points->head; p; p = p->next)
            if (p->aux_index >= n_points && p->aux_index < virtual_point_counter)
                points[static_cast<std::size_t>(p->aux_index)] = p;
    }
    const long n_written = static_cast<long>(points.size());
    // Inactive elements get no cell data, so the count in the headers covers the active ones only.
    int shown = 0;
    for (const fem3d_Element* e = elements.head; e; e = e->next)
        shown += e->active ? 1 : 0;

    publish_grid(path, base, [&](TextBuffer& out) {
        write_points(out, points);
        voluna::detail::write_vtk_cells(out, elements, true, "", "", copies);
        const char* q = name.c_str();
        // Any other kind still publishes the grid, without a data section.
        switch (record->kind) {
        case 1: // nodal scalar
            out.text("POINT_DATA ");
            out.integer(n_written);
            out.text("\nSCALARS  ");
            out.text(q);
            out.text("   double\nLOOKUP_TABLE default\n");
            for (long p = 0; p < n_points; ++p) {
                out.scientific(value_at(*record, 0, p));
                out.text("\n");
            }
            // The header announced n_written values, so the places of the copies must be filled as
            // well; the record is read for the mesh points only.
            for (long p = n_points; p < n_written; ++p)
                out.text("0.0\n");
            write_mask(out, elements, shown);
            break;
        case 2: // element vector
            // Goes first because it writes the CELL_DATA header; the vectors then join the same
            // section as a second array.
            write_mask(out, elements, shown);
            out.text("\nVECTORS   ");
            out.text(q);
            out.text("   double\n");
            // Rows are looked up by element id, not by the place among the shown elements, so
            // skipping an inactive element does not shift the values of the next.
            for (const fem3d_Element* e = elements.head; e; e = e->next)
                if (e->active)
                    vector_line(out, value_at(*record, 0, e->id), value_at(*record, 1, e->id),
                                value_at(*record, 2, e->id));
            break;
        case 3: // nodal tensor
            out.text("\nPOINT_DATA  ");
            out.integer(n_points);
            out.text("\nFIELD  FieldSolution 1\n\n");
            out.text(q);
            out.text(" 9 ");
            out.integer(n_points);
            out.text(" double\n");
            for (long p = 0; p < n_points; ++p)
                for (int c = 0; c < 9; ++c) {
                    out.scientific(value_at(*record, c, p));
                    // Nine components to a line in groups of three: two blanks after components 2
                    // and 5, a line end after 8.
                    out.text(c == 8 ? "\n" : c % 3 == 2 ? "  " : " ");
                }
            break;
        case 6: // nodal vector
            out.text("\nPOINT_DATA  ");
            out.integer(n_points);
            out.text("\nVECTORS  ");
            out.text(q);
            out.text("   double\n");
            for (long p = 0; p < n_points; ++p)
                vector_line(out, value_at(*record, 0, p), value_at(*record, 1, p),
                            value_at(*record, 2, p));
            // Comes after the vectors, since it opens CELL_DATA and what follows would no longer
            // count as point data.
            write_mask(out, elements, shown);
            break;
        case 8: // element scalar
            out.text("\nCELL_DATA   ");
            out.integer(shown);
            out.text("\nSCALARS   ");
            out.text(q);
            out.text("   double\nLOOKUP_TABLE default\n");
            for (const fem3d_Element* e = elements.head; e; e = e->next)
                if (e->active) {
                    out.scientific(value_at(*record, 0, e->id));
                    out.text("\n");
                }
            // The mask is written out here and not through write_mask, which would start a second
            // CELL_DATA section.
            out.text("\nSCALARS   mask   int\nLOOKUP_TABLE default\n");
            for (const fem3d_Element* e = elements.head; e; e = e->next)
                if (e->active) {
                    out.integer(e->domain_id);
                    out.text("\n");
                }
            break;
        default:
            break;
        }
    });
    // The copies belong to this one file; the next field file has none unless the flag is set
    // again.
    virtual_points = false;
}

// Takes the highlight off the outer surface when that surface touches a single domain. If a body
// of domain 2 lies wholly inside domain 1, the outer edges go and the interface of the body stays.
// With two or more domains on the surface nothing changes.
void CFem3dRunWrapper::fem3d_clear_out_boundary_post_processing(fem3d_FacetList* facets,
                                                                std::vector<int>& highlight)
{
    if (facets == nullptr)
        return;
    std::vector<const fem3d_Facet*> boundary;
    std::set<int> domains;
    for (const fem3d_Facet* f = facets->head; f; f = f->next) {
        // A facet with an element on both sides is inside the mesh; the others form the surface.
        if (f->elem[0] && f->elem[1])
            continue;
        boundary.push_back(f);
        for (const fem3d_Element* e : f->elem)
            if (e)
                domains.insert(e->domain_id);
    }
    if (domains.size() != 1)
        return;
    // Sets the entries to 0 outright, whatever they had counted, so it has to run after the
    // counting is complete.
    for (const fem3d_Facet* f : boundary)
        for (int k = 0; k < f->n_edges; ++k)
            if (const fem3d_Edge* e = f->edges[k];
                e && e->id >= 0 && e->id < static_cast<int>(highlight.size()))
                highlight[static_cast<std::size_t>(e->id)] = 0;
}

void CFem3dRunWrapper::write_outline_vtk(fem3d_Solution* solution, const std::string& name,
                                         int index, int step)
{
    if (system == nullptr || mesh == nullptr || mesh->points == nullptr || mesh->edges == nullptr)
        throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kMissingInputCode,
                           "the outline file of %s: no problem", name.c_str());
    // The step is part of this name even without a solution. "_B_POST1_0_Outline3D.vtk" has 24
    // characters; with one-digit index and step, a quantity name of up to 26 stays below the limit
    // of 50.
    const std::string suffix = "_" + name + "_POST" + std::to_string(index) + "_" +
                               std::to_string(file_step(solution, step)) + "_Outline3D.vtk";
    check_suffix(suffix, kOutlineNameLimit);
    const std::string path = std::string(system->case_name()) + suffix;

    // Highlight: edges on the mesh boundary or between two domains.
    int n_edges = 0;
    // The largest id plus one, since highlight is indexed by edge id. The number of edges in the
    // list is counted separately below for the VTK headers, and the two differ when ids have gaps.
    for (const fem3d_Edge* e = mesh->edges->head; e; e = e->next)
        n_edges = std::max(n_edges, e->id + 1);
    std::vector<int> highlight(static_cast<std::size_t>(n_edges), 0);
    // Facets and edges lie in build order, their elements and points far
    // apart: ask for those of the records a few places on.
    constexpr int kAhead = 8;
    const fem3d_Facet* facet_ahead =
        voluna::detail::chain_ahead(mesh->facets ? mesh->facets->head : nullptr, kAhead);
    for (const fem3d_Facet* f = mesh->facets ? mesh->facets->head : nullptr; f; f = f->next) {
        // The leading pointer moves one facet per turn and so keeps its distance until it runs off
        // the end, where the hints stop. They do not affect the result.
        if (facet_ahead != nullptr) {
            for (const fem3d_Element* el : facet_ahead->elem)
                if (el != nullptr)
                    voluna::detail::prefetch_line(&el->domain_id);
            facet_ahead = facet_ahead->next;
        }
        // Tested first: on a facet with a missing element the domain comparison below would follow
        // a null pointer.
        const bool outer = !(f->elem[0] && f->elem[1]);
        if (!outer && f->elem[0]->domain_id == f->elem[1]->domain_id)
            continue;
        // Counts the facets that ask for the edge; the output later only tests for more than 0.
        for (int k = 0; k < f->n_edges; ++k)
            if (const fem3d_Edge* e = f->edges[k]; e && e->id >= 0 && e->id < n_edges)
                ++highlight[static_cast<std::size_t>(e->id)];
    }
    fem3d_clear_out_boundary_post_processing(mesh->facets, highlight);

    const std::vector<const fem3d_Point*> points = points_by_id(*mesh);
    int edges = 0;
    for (const fem3d_Edge* e = mesh->edges->head; e; e = e->next)
        ++edges;
    ydetail::publish_file(
        path,
        [&](const std::string& part) {
            File f = open_for_writing(part);
            {
                TextBuffer out(f.get());
                out.text(
                    "# vtk DataFile Version 2.0\noutline\nASCII\n\nDATASET UNSTRUCTURED_GRID\n");
                write_points(out, points);
                out.text("\nCELLS ");
                out.integer(edges);
                out.text(" ");
                // Each cell line holds three integers, the number of points and two ids, so 12
                // edges give "CELLS 12 36". The long constant makes the product a long.
                out.integer(3L * edges);
                out.text("\n");
                const fem3d_Edge* edge_ahead =
                    voluna::detail::chain_ahead(mesh->edges->head, kAhead);
                for (const fem3d_Edge* e = mesh->edges->head; e; e = e->next) {
                    if (edge_ahead != nullptr) {
                        voluna::detail::prefetch_line(edge_ahead->p[0]);
                        voluna::detail::prefetch_line(edge_ahead->p[1]);
                        edge_ahead = edge_ahead->next;
                    }
                    out.text("2   ");
                    // The point id serves directly as the VTK index, because write_points put each
                    // point at the place of its id.
                    out.integer(e->p[0]->id);
                    out.text("  ");
                    out.integer(e->p[1]->id);
                    out.text("\n");
                }
                out.text("\nCELL_TYPES  ");
                out.integer(edges);
                out.text("\n");
                // Cell type 3 is the line in the legacy VTK format, one entry per edge.
                for (int i = 0; i < edges; ++i)
                    out.text("3\n");
                out.text("\nCELL_DATA   ");
                out.integer(edges);
                out.text("\nSCALARS   Highlight   int\nLOOKUP_TABLE default\n");
                // Walks the edges in the same order as the CELLS block above, since VTK matches
                // cell data to cells by position.
                for (const fem3d_Edge* e = mesh->edges->head; e; e = e->next)
                    out.text(e->id >= 0 && e->id < n_edges &&
                                     highlight[static_cast<std::size_t>(e->id)] > 0
                                 ? "1\n"
                                 : "0\n");
            }
            close_checked(std::move(f), part);
        },
        rename_failed);
}

// Writes one grid per table row, numbered from 0. The first value column gives the shift along the
// chosen axis, and a table without rows writes no file.
void CFem3dRunWrapper::writevtk_motion_FieldQuantity(fem_Table_Multicol* table, int axis)
{
    if (mesh)
        mesh->require_facets();
    if (system == nullptr || mesh == nullptr || mesh->points == nullptr ||
        mesh->elements == nullptr)
        throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kMissingInputCode,
                           "the motion files: no problem");
    if (table == nullptr || table->n_col() < 1 || axis < 1 || axis > 3)
        throw yException3D(
            voluna::detail::kInputErrorType, voluna::detail::kBadInputCode,
            "the motion files need a table with a value column and an axis 1 to 3 (%d)", axis);
    // Both selections are made once before the loop, whose files show the elements and read the
    // in_moving_part marks.
    int shown[] = {1, 3, 4, 5, 7};
    domainFilter(shown, 5);
    int moving[] = {1, 3};
    mark_motion_vertex(moving, 2);
    const std::string base = system->case_name();
    const std::vector<const fem3d_Point*> points = points_by_id(*mesh);
    for (int r = 0; r < table->n_item(); ++r) {
        // Each row's shift counts from the mesh position and not from the row before: shifts of
        // 0.1 and 0.3 place the part at +0.1 and then at +0.3.
        const double shift = table->y_value(0, static_cast<short>(r));
        const std::string path = base + "_" + std::to_string(r) + ".vtk";
        publish_grid(path, base, [&](TextBuffer& out) {
            out.text("POINTS ");
            out.integer(static_cast<long>(points.size()));
            out.text(" double\n");
            for (const fem3d_Point* p : points) {
                // Works on a local copy, so the mesh keeps its coordinates. With axis 3 and a
                // shift of 0.5, a marked point at z = 1 is written at 1.5 and an unmarked one
                // stays at 1.
                double x[3] = {p ? p->x : 0.0, p ? p->y : 0.0, p ? p->z : 0.0};
                if (p && p->in_moving_part)
                    x[axis - 1] += shift;
                for (int k = 0; k < 3; ++k) {
                    out.fixed(x[k]);
                    out.text(k < 2 ? "  " : "\n");
                }
            }
            voluna::detail::write_vtk_cells(out, *mesh->elements, true, "", "");
            out.text("POINT_DATA ");
            out.integer(static_cast<long>(points.size()));
            out.text("\nSCALARS  coil   int\nLOOKUP_TABLE default\n");
            // One flag per place in the point list; id gaps get 0, which keeps the count equal to
            // the header's.
            for (const fem3d_Point* p : points)
                out.text(p && p->in_moving_part ? "1\n" : "0\n");
        });
    }
}
