// Legacy VTK attribute sections of edge-element fields: the one-form field
// (H, or E of wave problems) as corner-averaged magnitudes or cell vectors,
// the two-form fields (B from the curl of the edge values, the eddy-current
// density J) as cell vectors, and the point average of |B|. Fields are taken
// at the element barycentre; curls in mesh units are divided by s^2 and
// gradients by s (s the mesh's scaling_factor, edge values in metres).
#include "fem3d_RgstSolution.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Spline.h"
#include "ISolverProgress.h"
#include "fem3d_Domain.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Tetra.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "yException3D.h"

#include "detail/error_codes.h"
#include "detail/output_file.h"
#include "detail/saturation_curve.h"
#include "detail/text_buffer.h"
#include "mesh/detail/id_rows.h"
#include "mesh/detail/solid_fields.h"
#include "results/detail/held_geometry.h"

#include <cmath>
#include <vector>

using voluna::detail::open_result_file;

namespace {

using ydetail::TextBuffer;
namespace vd = voluna::detail;

constexpr double kCentre = 0.25; // barycentre of the reference tetrahedron
constexpr int kPermanentMagnet = 6;
constexpr short kPermeability = 2;
constexpr int kBoundaryDiagnostics = -1; // bem_method value that asks for n.B
// Printed in place of a value for elements without a marked boundary facet, so that the array
// keeps one row per element. The text carries its own line end.
constexpr const char* kNoBoundaryFacet = "-10000\n";

double norm(const double* v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Problem types whose one form has an imaginary part. For these, solution_vector_allocation links
// second arrays to both the points and the edges, which the writer then reads.
bool harmonic_one_form(int type)
{
    return type == 3 || type == 5 || type == 7 || type == 13;
}

// Type 18 joins only for the curl: its edge values are complex too, but the one-form writer treats
// that type as real.
bool harmonic_two_form(int type)
{
    return harmonic_one_form(type) || type == 18;
}

// Fields at the element centre: the tetrahedron's own evaluators, the
// prism and hexahedron ones of the solid-field helpers (the one form is
// vd::centre_one_form).
void centre_curl(fem3d_Element& el, const double* edge, double* out)
{
    // The tetrahedron's evaluator needs el.tetra. An element of kind 0 without it falls through to
    // the solid helper below.
    if (el.kind == 0 && el.tetra) {
        el.tetra->curl_field(out, kCentre, kCentre, kCentre, edge, nullptr);
        return;
    }
    vd::solid_curl_field(el, vd::reference_centre(el.kind), edge, out);
}

void centre_gradient(fem3d_Element& el, const double* nodal, double* out)
{
    if (el.kind == 0 && el.tetra) {
        el.tetra->grad_field(out, kCentre, kCentre, kCentre, nodal, nullptr);
        return;
    }
    // The nodal values go in with a null edge array, which leaves only the gradient part of the
    // one form.
    vd::solid_one_form_field(el, vd::reference_centre(el.kind), nodal, nullptr, out);
}

// Material factor c of the one-form writer: 1 for codes above 2, the
// material constant, or b(h) / h of the first B-H curve in nonlinear domains.
double one_form_factor(const fem3d_Element& el, short code, double field_magnitude, double s)
{
    // Negative codes and elements without a domain or material also get 1, so the field is written
    // as it is.
    if (code > 2 || code < 0 || el.domain == nullptr || el.domain->material == nullptr)
        return 1.0;
    fem_Material& m = *el.domain->material;
    // The caller passes the magnitude before division by s. The curve is looked up at the scaled
    // field, so that h matches what the caller finally writes.
    const double h = field_magnitude / s;
    // The test h > 0 keeps b / h from dividing by zero; a vanishing field takes the material
    // constant instead. With b = 1.2 at h = 400 the factor is 0.003, and the caller's product 400
    // * 0.003 gives back 1.2.
    if (el.domain->is_nonlinear() && !m.bh_splines.empty() && m.bh_splines[0] && h > 0.0) {
        double b = 0.0, slope = 0.0;
        vd::curve_flux_density(*m.bh_splines[0], h, &b, &slope);
        return b / h;
    }
    return m.get_material(code);
}

// Opens the cell section. Cell arrays written after it belong to it until a POINT_DATA line
// follows, so callers clear mask_pending once this has run. The rows follow the element list, and
// count has to equal the list's length.
void write_element_labels(TextBuffer& out, const fem3d_ElementList& elements, int count)
{
    out.text("\nCELL_DATA   ");
    out.integer(count);
    out.text("\nSCALARS   mask   double\nLOOKUP_TABLE default\n");
    for (const fem3d_Element* e = elements.head; e; e = e->next) {
        out.integer(e->domain_id);
        out.text(" \n");
    }
}

// Rows run in list order while the values are looked up by element id, so the arrays must span the
// largest id. Inactive elements still get a row, with the zeros left by zeroed_element_vectors.
void write_vectors(TextBuffer& out, const fem3d_ElementList& elements, const double* x,
                   const double* y, const double* z)
{
    for (const fem3d_Element* e = elements.head; e; e = e->next) {
        out.scientific(x[e->id]);
        out.text(" ");
        out.scientific(y[e->id]);
        out.text(" ");
        out.scientific(z[e->id]);
        out.text(" \n");
    }
}

void write_named_vectors(TextBuffer& out, const char* name, const fem3d_ElementList& elements,
                         const double* x, const double* y, const double* z)
{
    // The same vectors are written twice, under the plain name and with a trailing C, for example
    // as B and BC.
    for (const char* suffix : {"", "C"}) {
        out.text("\nVECTORS   ");
        out.text(name);
        out.text(suffix);
        out.text("   double\n");
        write_vectors(out, elements, x, y, z);
    }
}

// n . v of the element at its marked boundary facet, and its jump to the
// neighbour across it; sign -1 inverts both.
void write_boundary_diagnostics(TextBuffer& out, const fem3d_ElementList& elements, const double* x,
                                const double* y, const double* z, double sign)
{
    // The facet is passed apart from the element, so that the neighbour's vector can be projected
    // on the very same normal. With two different normals the difference in the second pass would
    // not be a jump.
    auto n_dot = [&](const fem3d_Element& e, fem3d_Facet& f) {
        return f.normal(0) * x[e.id] + f.normal(1) * y[e.id] + f.normal(2) * z[e.id];
    };
    // One pass per array, since a legacy VTK array has to be complete before the next header
    // starts. With n = (0, 0, 1), 0.5 in the element and 0.3 in its neighbour along z, the passes
    // write 0.5 and 0.2, or -0.5 and -0.2 for sign -1.
    for (int pass = 0; pass < 2; ++pass) {
        out.text(pass == 0 ? "\nSCALARS   ndotb   double\n" : "\nSCALARS   ndotberror   double\n");
        out.text("LOOKUP_TABLE default\n");
        for (const fem3d_Element* e = elements.head; e; e = e->next) {
            if (e->bem_facet < 0 || e->bem_facet >= e->n_facets) {
                out.text(kNoBoundaryFacet);
                continue;
            }
            fem3d_Facet& f = *e->facets[e->bem_facet];
            double v = n_dot(*e, f);
            // Without a neighbour the outer value counts as zero, and the second array repeats the
            // first.
            if (pass == 1)
                v -= e->bem_neighbor ? n_dot(*e->bem_neighbor, f) : 0.0;
            out.scientific(sign * v);
            out.text(" \n");
        }
    }
}

// Divides the sums collected by add_to_corners by their weights. A point that received no weight
// is not divided: it prints 0 or its bare sum, as the flag says.
void point_average_lines(TextBuffer& out, const fem3d_PointList& points, const double* values,
                         const double* weights, bool zero_without_weight)
{
    for (const fem3d_Point* p = points.head; p; p = p->next) {
        const double w = weights[p->id];
        out.scientific(w != 0.0 ? values[p->id] / w : (zero_without_weight ? 0.0 : values[p->id]));
        out.text("\n");
    }
}

} // namespace

// Replaces the three per-element arrays by zeroed ones, freeing those of an earlier pass. They are
// sized by the id span and not by the element count, because every access goes by id. The zeros
// matter: elements skipped by the field loops are written from them.
void fem3d_RgstSolution::zeroed_element_vectors()
{
    const int n = voluna::detail::element_id_span(*mesh) + 1;
    for (double** a : {&vector_x, &vector_y, &vector_z}) {
        delete[] * a;
        *a = new double[n]();
    }
}

// Same scheme for the point sums and their weights. Both must start at zero because add_to_corners
// only adds to them.
void fem3d_RgstSolution::zeroed_point_values()
{
    const int n = voluna::detail::point_id_span(*mesh) + 1;
    for (double** a : {&nodal_values, &weights}) {
        delete[] * a;
        *a = new double[n]();
    }
}

// Spreads an element's value over its corners, weighted by the angle the element has at each. A
// corner that gets 2 with angle 0.5 and 4 with angle 1.5 collects 7 and weight 2, which
// point_average_lines turns into 3.5. With held geometry the stored vertex ids and angles are
// used; otherwise the angles are computed here.
void fem3d_RgstSolution::add_to_corners(fem3d_Element& el, double value,
                                        const vd::HeldElement* held)
{
    if (held) {
        for (int i = 0; i < held->n_vertices; ++i) {
            nodal_values[held->vertex[i]] += value * held->angle[i];
            weights[held->vertex[i]] += held->angle[i];
        }
        return;
    }
    // Eight entries are enough for the hexahedron, the element with the most corners.
    double angle[8];
    vd::corner_angles(el, angle);
    for (int i = 0; i < el.n_vertices; ++i) {
        nodal_values[el.vertices[i]->id] += value * angle[i];
        weights[el.vertices[i]->id] += angle[i];
    }
}

// Evaluates the one form at each active element's centre, turns it to the given phase and scales
// it by c / s. Mode 0 averages the magnitudes to the points and ends with a point section; other
// modes write cell vectors, followed by the boundary arrays if asked for.
void fem3d_RgstSolution::register_one_form_field_vtk(short material_code, double phase, int mode)
{
    FILE* const f = open_result_file(file, file_name);
    const int type = sys->problem_type;
    fem3d_PointList& points = *mesh->points;
    const fem3d_EdgeList& edges = *mesh->edges;
    const double s = mesh->scaling_factor;
    if (mode == 0)
        zeroed_point_values();
    else
        zeroed_element_vectors();
    TextBuffer out(f);
    const int n_elements = mesh->elements->count;
    // The cell header goes out once per file. Later calls find the flag cleared and add their
    // arrays to the section already open.
    if (mask_pending) {
        write_element_labels(out, *mesh->elements, n_elements);
        mask_pending = false;
    }
    // This clears the mesh's own nodal solution and not a copy: the fields of type 1 then come
    // from the edge arrays alone, and anything that reads points.solution afterwards sees zeros.
    if (type == 1 && points.solution)
        std::fill(points.solution, points.solution + voluna::detail::point_id_span(*mesh), 0.0);
    const bool imaginary = harmonic_one_form(type);
    const double c_phase = std::cos(phase), s_phase = std::sin(phase);
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (!el->active)
            continue;
        double re[3] = {0.0, 0.0, 0.0}, im[3] = {0.0, 0.0, 0.0};
        vd::centre_one_form(*el, points.solution, edges.value0, edges.solution, re);
        if (imaginary)
            vd::centre_one_form(*el, points.solution2, edges.value2, edges.solution2, im);
        // The factor is taken at the real part before the phase rotation, so it does not change
        // with the phase.
        const double c = one_form_factor(*el, material_code, norm(re), s);
        // Phase 0 gives the real part and pi / 2 the imaginary part. For real problems im stays
        // zero, leaving re * cos(phase).
        const double v[3] = {re[0] * c_phase + im[0] * s_phase, re[1] * c_phase + im[1] * s_phase,
                             re[2] * c_phase + im[2] * s_phase};
        if (mode == 0) {
            add_to_corners(*el, norm(v) * c / s);
        } else {
            vector_x[el->id] = v[0] * c / s;
            vector_y[el->id] = v[1] * c / s;
            vector_z[el->id] = v[2] * c / s;
        }
    }
    if (mode == 0) {
        out.text("\nPOINT_DATA   ");
        out.integer(points.count);
        point_header_pending = false;
        out.text(type == 7 ? "\nSCALARS   IntensityE   double\n" : "\nSCALARS   Bmag   double\n");
        out.text("LOOKUP_TABLE default\n");
        point_average_lines(out, points, nodal_values, weights, false);
        return;
    }
    const char* name = material_code == 2   ? "B"
                       : material_code == 1 ? "J"
                       : material_code == 0 ? "D"
                                            : "T";
    write_named_vectors(out, name, *mesh->elements, vector_x, vector_y, vector_z);
    // The sign is -1 here, whereas the two-form writer passes 1 for the same arrays.
    if (sys->bem_method == kBoundaryDiagnostics)
        write_boundary_diagnostics(out, *mesh->elements, vector_x, vector_y, vector_z, -1.0);
}

// The real counterpart of the writer above: no phase and no imaginary part, but a factor that
// multiplies the material one. It takes centre fields and corner angles from the held geometry
// where there is one.
void fem3d_RgstSolution::register_one_form_field_dc_vtk(short material_code, double factor,
                                                        int mode)
{
    FILE* const f = open_result_file(file, file_name);
    fem3d_PointList& points = *mesh->points;
    const fem3d_EdgeList& edges = *mesh->edges;
    const double s = mesh->scaling_factor;
    if (mode == 0)
        zeroed_point_values();
    else
        zeroed_element_vectors();
    TextBuffer out(f);
    const vd::HeldGeometry* held = held_geometry();
    std::size_t i = 0;
    // The index i pairs each list element with its held record. It is stepped in the loop header
    // so that inactive elements, which are skipped by continue, still advance it; otherwise all
    // later elements would read a wrong record.
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next, ++i) {
        if (!el->active)
            continue;
        const vd::HeldElement* h = held ? &held->elements[i] : nullptr;
        double v[3] = {0.0, 0.0, 0.0};
        // The held shortcut covers tetrahedra only. Other shapes are evaluated afresh, though
        // add_to_corners still uses their held angles.
        if (h && h->tetra)
            vd::held_centre_one_form(*h, points.solution, edges.solution, v);
        else
            vd::centre_one_form(*el, points.solution, edges.value0, edges.solution, v);
        const double c = one_form_factor(*el, material_code, norm(v), s) * factor;
        if (mode == 0) {
            add_to_corners(*el, norm(v) * c / s, h);
        } else {
            vector_x[el->id] = v[0] * c / s;
            vector_y[el->id] = v[1] * c / s;
            vector_z[el->id] = v[2] * c / s;
        }
    }
    const int n_elements = mesh->elements->count;
    if (mode == 0) {
        out.text("\nPOINT_DATA   ");
        out.integer(points.count);
        point_header_pending = false;
        out.text("\nSCALARS   IntensityE   double\nLOOKUP_TABLE default\n");
        point_average_lines(out, points, nodal_values, weights, false);
        // The cell section is opened after the point values, not before, so that a following
        // vector call, finding mask_pending cleared, adds its arrays directly to it.
        write_element_labels(out, *mesh->elements, n_elements);
        mask_pending = false;
        return;
    }
    // The vectors belong to the cell section the mask opened.
    if (mask_pending) {
        write_element_labels(out, *mesh->elements, n_elements);
        mask_pending = false;
    }
    write_named_vectors(out, "J", *mesh->elements, vector_x, vector_y, vector_z);
}

// Without a mode the cell vectors are written, never the point magnitudes.
void fem3d_RgstSolution::register_two_form_field_vtk(short field_type, double phase)
{
    register_two_form_field_vtk(field_type, phase, 1);
}

// Selects the field by type: 1 is the eddy-current density, 2 the flux density, and -1 the plain
// curl written under the name J. The vectors are filled first and written afterwards. Mode counts
// only for type 1, where 0 asks for point magnitudes.
void fem3d_RgstSolution::register_two_form_field_vtk(short field_type, double phase, int mode)
{
    FILE* const f = open_result_file(file, file_name);
    if (sys->context && sys->progress)
        sys->progress->setMessage("Registering field ...");
    zeroed_element_vectors();
    const bool magnitudes = field_type == 1 && mode == 0;
    if (magnitudes)
        zeroed_point_values();
    TextBuffer out(f);
    if (mask_pending) {
        write_element_labels(out, *mesh->elements, mesh->elements->count);
        mask_pending = false;
    }
    switch (field_type) {
    case 1:
        current_density_vectors(phase, magnitudes);
        break;
    case -1:
    case 2:
        curl_vectors(field_type, phase);
        break;
    default:
        // The arrays were already allocated above, so they are freed before the exception leaves.
        free_arrays();
        throw yException3D(voluna::detail::kProblemType, voluna::detail::kProblemTypeCode,
                           "two-form VTK field type %d", field_type);
    }
    if (magnitudes) {
        out.text("\nPOINT_DATA   ");
        out.integer(mesh->points->count);
        out.text("\nSCALARS   Mag_J   double\nLOOKUP_TABLE default\n");
        // Only eddy-current domains add to the sums, so points that touch none have no weight and
        // print 0.
        point_average_lines(out, *mesh->points, nodal_values, weights, true);
    } else {
        write_named_vectors(out, field_type == 2 ? "B" : "J", *mesh->elements, vector_x, vector_y,
                            vector_z);
        if (field_type == 2 && sys->bem_method == kBoundaryDiagnostics)
            write_boundary_diagnostics(out, *mesh->elements, vector_x, vector_y, vector_z, 1.0);
    }
    out.flush();
    // The flux-density vectors are kept on purpose: register_scalar_b_vtk reads them for its point
    // average.
    if (field_type != 2)
        free_arrays();
}

// Fills the element vectors with the curl of the edge values. For the flux density the phase is a
// plain angle and the problem type decides on the imaginary part. For type -1 a phase of exactly
// -1.0 is a marker for a static field and not an angle.
void fem3d_RgstSolution::curl_vectors(short field_type, double phase)
{
    const fem3d_EdgeList& edges = *mesh->edges;
    const double s = mesh->scaling_factor;
    const int type = sys->problem_type;
    const bool flux_density = field_type == 2;
    const bool imaginary = flux_density ? harmonic_two_form(type) : phase != -1.0;
    // With the marker these become 1 and 0, so the real curl passes through unrotated.
    const double c_phase = flux_density || phase != -1.0 ? std::cos(phase) : 1.0;
    const double s_phase = flux_density || phase != -1.0 ? std::sin(phase) : 0.0;
    // With s = 0.001 the flux density is multiplied by 1e6; the plain curl stays in mesh units.
    const double scale = flux_density ? 1.0 / (s * s) : 1.0;
    const vd::HeldGeometry* held = held_geometry();
    std::size_t i = 0;
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next, ++i) {
        if (!el->active)
            continue;
        const vd::HeldElement* h = held ? &held->elements[i] : nullptr;
        double re[3] = {0.0, 0.0, 0.0}, im[3] = {0.0, 0.0, 0.0};
        // Held geometry serves the real part only; the imaginary part goes through centre_curl.
        if (h && h->tetra)
            vd::held_centre_curl(*h, edges.solution, re);
        else
            centre_curl(*el, edges.solution, re);
        if (imaginary && edges.solution2)
            centre_curl(*el, edges.solution2, im);
        double b[3];
        for (int c = 0; c < 3; ++c)
            b[c] = (re[c] * c_phase + im[c] * s_phase) * scale;
        // Added after phase and scaling, since the magnet's share is already in final units and
        // must not be divided by s^2.
        if (flux_density)
            add_magnetisation(*el, b);
        vector_x[el->id] = b[0];
        vector_y[el->id] = b[1];
        vector_z[el->id] = b[2];
    }
}

// Adds mu times the source's vector for each permanent magnet of the element's domain; several
// magnets add up. A value of 8e5 along z with mu = 1.25e-6 raises b[2] by 1.0.
void fem3d_RgstSolution::add_magnetisation(const fem3d_Element& el, double* b) const
{
    fem3d_Domain* d = el.domain;
    if (d == nullptr || d->material == nullptr)
        return;
    for (const fem_Source* src : d->sources) {
        if (src == nullptr || src->type() != kPermanentMagnet)
            continue;
        const double mu = d->material->get_material(kPermeability);
        for (int c = 0; c < 3; ++c)
            b[c] += src->value(c) * mu;
    }
}

// Combines the edge potential a and the nodal gradient g into the current density at each element
// centre. Elements outside eddy-current domains are skipped and keep their zeros.
void fem3d_RgstSolution::current_density_vectors(double phase, bool magnitudes)
{
    const fem3d_PointList& points = *mesh->points;
    const fem3d_EdgeList& edges = *mesh->edges;
    const double s = mesh->scaling_factor;
    const double omega = 2.0 * M_PI * sys->frequency;
    const double cp = std::cos(phase), sp = std::sin(phase);
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (!el->active || el->domain == nullptr || !el->domain->is_eddycurrent())
            continue;
        double a_re[3] = {}, a_im[3] = {}, g_re[3] = {}, g_im[3] = {}, j[3];
        // The nodal arrays are passed as null, so that a holds the edge part alone and the
        // gradient can be weighted separately below.
        vd::centre_one_form(*el, nullptr, nullptr, edges.solution, a_re);
        centre_gradient(*el, points.solution, g_re);
        // The static marker: real parts only, with no conductivity, frequency or length factor
        // applied.
        if (phase == -1.0) {
            for (int c = 0; c < 3; ++c)
                j[c] = -(a_re[c] + g_re[c]);
        } else {
            vd::centre_one_form(*el, nullptr, nullptr, edges.solution2, a_im);
            centre_gradient(*el, points.solution2, g_im);
            // An element without material gets zero conductivity and so zero current density.
            const double sigma =
                el->domain->material ? el->domain->material->get_material(short{1}) : 0.0;
            // Both forms are re * cos + im * sin of a complex J. Type 18 uses J = -sigma (j omega
            // a + g), so omega multiplies only the edge part; the others use J = -j omega sigma (a
            // + g), where omega multiplies both and moves into k. At phase 0 the first gives
            // -sigma / s * (g_re - omega * a_im), the second sigma * omega / s * (a_im + g_im).
            const double k = sys->problem_type == 18 ? -sigma / s : sigma * omega / s;
            for (int c = 0; c < 3; ++c)
                j[c] = sys->problem_type == 18
                           ? k * (omega * a_re[c] * sp - omega * a_im[c] * cp + g_im[c] * sp +
                                  g_re[c] * cp)
                           : k * (a_im[c] * cp - a_re[c] * sp + g_im[c] * cp - g_re[c] * sp);
        }
        // Magnitudes go to the points only; the element vectors stay zero and are not written in
        // this case.
        if (magnitudes) {
            add_to_corners(*el, norm(j));
            continue;
        }
        vector_x[el->id] = j[0];
        vector_y[el->id] = j[1];
        vector_z[el->id] = j[2];
    }
}

// Averages the element magnitudes at each point. It computes no field itself but reads the vectors
// a previous pass left behind, so it has to run after the flux-density writer and before the
// arrays are freed.
void fem3d_RgstSolution::register_scalar_b_vtk()
{
    FILE* const f = open_result_file(file, file_name);
    if (vector_x == nullptr || vector_y == nullptr || vector_z == nullptr)
        throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kMissingInputCode,
                           "VTK file %s: no flux-density pass precedes the point average",
                           file_name.c_str());
    const int n = voluna::detail::point_id_span(*mesh);
    // A plain mean by element count, without the corner angles used elsewhere: elements with 1.0,
    // 2.0 and 1.5 around a point give 1.5.
    std::vector<double> sum(n, 0.0);
    std::vector<int> count(n, 0);
    for (const fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        const double b[3] = {vector_x[el->id], vector_y[el->id], vector_z[el->id]};
        for (int i = 0; i < el->n_vertices; ++i) {
            sum[el->vertices[i]->id] += norm(b);
            ++count[el->vertices[i]->id];
        }
    }
    TextBuffer out(f);
    out.text("\nPOINT_DATA   ");
    out.integer(mesh->points->count);
    out.text("\n\nSCALARS   B(point)   double\nLOOKUP_TABLE default\n");
    for (int i = 0; i < n; ++i) {
        // A point that belongs to no element prints 0, which also avoids a division by zero.
        out.scientific(count[i] > 0 ? sum[i] / count[i] : 0.0);
        out.text("\n");
    }
}
