// The fixed B-H curve files, the core-loss splines of the materials and
// the domain list made from the triangles' domain numbers. The curve
// readers write point k of a file to entry k - 1 of the callers' arrays of
// 100 entries; a point number outside 1 to 100, or a missing file, is
// refused instead of writing past the arrays or reading nothing.
#include "fem2d_Parser.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "yException2D.h"
#include "yException2D_Parse.h"

#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Material.h"
#include "fem_MaterialList.h"

#include "detail/list_chain.h"
#include "detail/text_lines.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

using planix_detail::parse_fail;

namespace {

// Relative paths, so fopen resolves them against the working directory of the process, not against
// the program's own location.
constexpr const char* kCurvePath = "../../bh_curves/bh-curve.txt";
constexpr const char* kCurvePath2 = "../../bh_curves/bh-curvex.txt";
constexpr int kCurveCapacity = 100; // entries of the callers' B and H arrays
constexpr int kMissingFileCode = 11;
constexpr int kPointNumberCode = 12;
constexpr int kSplineOfPoints = 1;
constexpr const char* kDomainLine = " domain id = %d, material id = %d, is_nonlinear: %d, "
                                    "is_force: %d,  is_heat: %d, is_eddycurrent: %d\n";

} // namespace

// Scans the file for "NumberPoints" lines and takes the point rows that follow each one. A later
// block writes over the entries of an earlier one and replaces *count; a file with no such line
// leaves the arrays and *count as the caller passed them.
void fem2d_Parser::read_bh_file(const char* path, double* b, double* h, int* count)
{
    FILE* file = std::fopen(path, "r");
    if (!file)
        parse_fail(kMissingFileCode, "the B-H curve file %s cannot be opened", path);
    std::printf("read BH curve from %s\n", path);
    const std::string text = planix_detail::read_rest(file);
    std::fclose(file);
    planix_detail::TextLines lines(text, true);
    std::string_view line;
    while (lines.next(line)) {
        planix_detail::Words words(line, lines.line_number());
        std::string_view first;
        // The compare covers just the first 12 characters, the length of "NumberPoints", so a word
        // such as "NumberPoints:" is accepted too.
        if (!words.next(first) || first.substr(0, 12) != "NumberPoints")
            continue;
        std::string_view word;
        int n = 0;
        if (!words.next(word) || !planix_detail::leading_integer(word, n)) {
            std::printf("GetInteger error! No input read.\n");
            parse_fail(1, "get integer field error (point count on line %d)", lines.line_number());
        }
        // Zero passes: *count becomes 0 and no row is read.
        if (n < 0 || n > kCurveCapacity)
            parse_fail(kPointNumberCode, "%d B-H points on line %d: at most %d fit", n,
                       lines.line_number(), kCurveCapacity);
        *count = n;
        // *count is already set here, so a failure in row 40 of 60 leaves *count at 60 with the
        // earlier rows stored.
        for (int i = 0; i < n; ++i) {
            if (!lines.next(line))
                parse_fail(kPointNumberCode, "the file ends after %d of %d B-H points", i, n);
            planix_detail::Words data(line, lines.line_number());
            data.skip_lone_brace();
            // The columns are point number, H, B, while the parameters of this method run b, h.
            // All three are read before the range check, so a refused row stores nothing.
            const int k = data.integer("point number");
            const double hk = data.number("H");
            const double bk = data.number("B");
            if (k < 1 || k > kCurveCapacity)
                parse_fail(kPointNumberCode, "B-H point number %d on line %d lies outside 1 to %d",
                           k, lines.line_number(), kCurveCapacity);
            h[k - 1] = hk;
            b[k - 1] = bk;
        }
    }
}

void fem2d_Parser::read_BHcurve(double* b, double* h, int* count)
{
    read_bh_file(kCurvePath, b, h, count);
}

void fem2d_Parser::read_BHcurve(const char* path, double* b, double* h, int* count)
{
    read_bh_file(path, b, h, count);
}

void fem2d_Parser::read_BHcurve2(double* b, double* h, int* count)
{
    read_bh_file(kCurvePath2, b, h, count);
}

// Materials with a bp_count of zero are passed over, so the spline builder is never called without
// points. The points must be in the materials before this runs.
void fem2d_Parser::set_bp_material()
{
    if (!system || !system->material_list)
        return;
    for (fem_Material* m = system->material_list->head; m; m = m->next)
        if (m->bp_count != 0)
            m->build_spline_BP_interpolation_function(kSplineOfPoints);
}

// Rebuilds mesh->domains from nothing. Triangles with domain numbers 3, 3, 1 give domains 3 and 1,
// in order of first appearance, and a count of 2. Pointers into the former list are invalid
// afterwards.
void fem2d_Parser::build_domain_list()
{
    if (!mesh)
        return;
    auto* list = new fem2d_DomainList();
    if (mesh->domains) {
        mesh->domains->delete_domain_list();
        delete mesh->domains;
    }
    // The mesh gets the list while it is still empty, so a mesh without triangles ends with an
    // empty list, not a null one.
    mesh->domains = list;
    if (!mesh->triangles)
        return;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        // The lookup sees the domains appended so far, so head, tail and count have to be up to
        // date before the next triangle.
        if (list->get_domain_by_id(t->domain_index))
            continue;
        auto* d = new fem2d_Domain();
        // The material id starts out equal to the domain number.
        d->id = d->material_id = t->domain_index;
        d->set_name("tmp");
        std::printf(kDomainLine, d->id, d->material_id, d->is_nonlinear(), d->force_computation(),
                    d->heat_computation(), d->is_eddycurrent());
        if (list->tail)
            list->tail->link_next(d);
        else
            list->head = d;
        // Ends the chain at the new domain, which the next append extends through tail.
        d->link_next(nullptr);
        list->tail = d;
        ++list->count;
    }
}
