// Motor post-processing: loss densities per triangle by the fixed
// three-term iron-loss model (k_h, k_e, k_a), the iGSE and Steinmetz forms
// of the magnet loss and the ohmic loss, in time form (rates from the |B|
// history over the system's time step) and frequency form (amplitudes of
// the real and imaginary solutions). B of a triangle is its centroid flux
// density from the mesh's nodal and edge solutions scaled by p_a / s (the
// air-gap writer: factor p_a / s^2), s the mesh's length unit. A triangle
// whose peak |B| is still 0 has no hysteresis term.
#include "KORMotor2D.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Domain.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Flux.h"
#include "fem2d_PeriodicLink.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Material.h"
#include "yException2D.h"

#include "detail/error_codes.h"
#include "detail/path_join.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kMotorPi = 3.141592653589793;
// The three-term iron-loss model: hysteresis, eddy-current, excess.
constexpr double kHysteresis = 0.0234036674983145;
constexpr double kEddy = 4.90676565925369e-5;
constexpr double kExcess = 3.43281781418302e-5;
// iGSE form of the magnet loss: k (|r|^alpha) (peak cos theta)^(beta - alpha).
constexpr double kIgse = 12.0;
constexpr double kIgseAlpha = 1.0;
constexpr double kIgseBeta = 2.0;
// Steinmetz form: k b^beta f^alpha.
constexpr double kSteinmetz = 12.0;
constexpr double kSteinmetzBeta = 2.55;
constexpr double kSteinmetzAlpha = 1.3;
// Passed as both coordinates of a triangle position; the third barycentric coordinate is then 1 -
// 2/3 = 1/3 as well.
constexpr double kCentroid = 1.0 / 3.0;
// Point label that selects the points the air-gap writer prints.
constexpr int kAirGapMark = 20;

constexpr const char* kTotalCore = "total core loss : %e W/m \n";
constexpr const char* kTotalPM = "total PM loss : %e W/m \n";
constexpr const char* kTotalOhmic = "total ohmic loss : %e W/m \n";
constexpr const char* kCannotOpen = "can not open %s!\n";
constexpr const char* kFluxLinkageFile = "flux_linkage_ABC.txt";
constexpr const char* kCoreLabel = "Lc";
constexpr const char* kOhmicLabel = "L";

// Gives the file-name word of a loss or force kind. last_kind cuts the table short for callers
// with fewer kinds: kind 4 is "PM_loss" under a limit of 6 but the empty word under a limit of 3.
const char* kind_word(int kind, int last_kind)
{
    static const char* const words[] = {"",        "rotor_force", "ohmic_loss",  "core_loss",
                                        "PM_loss", "Total_loss",  "stator_force"};
    return kind >= 1 && kind <= last_kind ? words[kind] : "";
}

// Hands the file back so that a writer can check and use it in one expression. A writer called
// before its open call, or after its close call, ends here with an exception instead of a null
// stream in fprintf.
std::FILE* require(std::FILE* f, const char* what)
{
    if (!f)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kFileErrorCode,
                           "Motor post-processing: the %s file is not open", what);
    return f;
}

// Deleter for unique_ptr, which does not call it on a null pointer, so a failed fopen never
// reaches fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Takes the pointer by reference and nulls it, so closing twice does nothing and a later writer is
// stopped by require rather than using a closed stream.
void close(std::FILE*& f)
{
    if (f)
        std::fclose(f);
    f = nullptr;
}

// A triangle without a domain or material yields 0. Since B is scaled by this value, such a
// triangle has zero flux density and zero loss instead of failing.
double property(const fem2d_Triangle& t, short a)
{
    return t.domain && t.domain->material ? t.domain->material->get_material(a) : 0.0;
}

// |B| at the centroid from a nodal array and the mesh's edge solution.
double flux_magnitude(const fem2d_Triangle& t, const double* nodal, const double* edge)
{
    double b[2] = {0.0, 0.0};
    t.two_form_field(b, kCentroid, kCentroid, nodal, edge);
    return std::hypot(b[0], b[1]);
}

// The hysteresis angle's cosine, cos(asin(b / peak)); 0 without a peak.
double peak_cosine(double b, double peak)
{
    if (!(peak > 0.0))
        return 0.0;
    // With b = 0.6 and peak = 1.0 the result is 0.8; at b = peak it is 0. The clamp keeps rounding
    // from pushing the quotient outside the domain of asin, which would give NaN.
    return std::cos(std::asin(std::clamp(b / peak, -1.0, 1.0)));
}

// Returns a new array that the caller owns. Null stays null, so histories that were not initiated
// remain so in a copy. For strings, n has to include the terminating zero.
template <class Copy> Copy* copy_array(const Copy* from, std::size_t n)
{
    if (!from)
        return nullptr;
    auto* to = new Copy[n];
    std::copy(from, from + n, to);
    return to;
}

const double* nodal_solution(const Fem2d_Mesh& mesh, bool imaginary)
{
    const double* v = imaginary ? mesh.points->solution_imag : mesh.points->solution;
    if (!v)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "Motor post-processing: the mesh has no %s nodal solution",
                           imaginary ? "imaginary" : "real");
    return v;
}

// Unlike the nodal array, a missing edge list is not an error here: null is returned and passed on
// to two_form_field.
const double* edge_solution(const Fem2d_Mesh& mesh, bool imaginary)
{
    return mesh.edges ? (imaginary ? mesh.edges->solution_imag : mesh.edges->solution) : nullptr;
}

// The absolute value makes the result independent of the vertex order. It is in squared mesh
// coordinates, without the length unit: (0,0), (2,0), (0,1) gives 1.
double geometric_area(const fem2d_Triangle& t)
{
    const fem2d_Point& a = *t.points[0];
    const fem2d_Point& b = *t.points[1];
    const fem2d_Point& c = *t.points[2];
    return 0.5 * std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
}

// One loss evaluation: the density L of every triangle of the flagged
// domains (0 elsewhere) added to its accumulated loss and written as the
// cell block; returns the sum of L times the area.
template <class Flag, class Density>
double evaluate(KORMotor2D& m, const char* label, Flag flagged, Density density)
{
    std::FILE* f = require(m.vtk_file, "VTK");
    // Starts the cell-data section that the vector block below belongs to. The VTK file must be
    // open and its mesh already registered.
    m.register_mask_vtk();
    std::fprintf(f, "VECTORS  %s   double\n", label);
    double total = 0.0;
    for (fem2d_Triangle* t = m.fem2d_mesh->triangles->head; t; t = t->next) {
        const double loss = t->domain && flagged(*t->domain) ? density(*t) : 0.0;
        // The density is added to what earlier evaluations left on the triangle;
        // write_TotalLoss_vtk prints this sum. Evaluating the same loss twice therefore counts it
        // twice there.
        t->element_loss += loss;
        total += loss * geometric_area(*t);
        // Shadow triangles count in the total but get no line in the file. The same filter is used
        // for the cells and the mask, so the number of values matches the cell count; changing it
        // in one place would misalign the file.
        if (!t->is_in_shadow())
            std::fprintf(f, "0.0   0.0   %e\n", loss);
    }
    return total;
}

// The time form's |B| history of one triangle: b, its rate over dt, the
// peak so far and cos(asin(b / peak)).
struct Rate {
    double b, rate, peak, cosine;
};

// Uses up the time step for this triangle: it stores the new |B| as the previous one, so a second
// call on the same solution sees a rate of 0. Triangles outside the flagged domains are not passed
// here and their histories stand still.
Rate advance(KORMotor2D& m, const fem2d_Triangle& t, short a)
{
    if (!m.peak_B || !m.previous_B)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "Motor post-processing: the B histories are not initiated");
    // The id indexes both histories, which were sized when they were initiated. The check uses the
    // current triangle count, so a mesh that changes size needs initiation_historical_B again.
    if (t.id < 0 || t.id >= m.fem2d_mesh->triangles->count)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "Motor post-processing: triangle %d is outside the B histories", t.id);
    const Fem2d_Mesh& mesh = *m.fem2d_mesh;
    const double b = flux_magnitude(t, nodal_solution(mesh, false), edge_solution(mesh, false)) *
                     property(t, a) / mesh.unit;
    // The rate is signed, negative while |B| falls. The histories start at 0, so the first step
    // after initiation gives b / dt.
    const double rate = (b - m.previous_B[t.id]) / m.fem2d_sys->time_step;
    m.previous_B[t.id] = b;
    // The peak is raised before the cosine is taken, so b never exceeds it. A step that sets a new
    // peak has cosine 0, and its hysteresis term vanishes.
    m.peak_B[t.id] = std::max(m.peak_B[t.id], b);
    return {b, rate, m.peak_B[t.id], peak_cosine(b, m.peak_B[t.id])};
}

// The amplitude of a time-harmonic |B|: sqrt(|B(imaginary)|^2 + |B(real)|^2).
double amplitude(const Fem2d_Mesh& mesh, const fem2d_Triangle& t, short a)
{
    const double scale = property(t, a) / mesh.unit;
    const double b1 =
        flux_magnitude(t, nodal_solution(mesh, true), edge_solution(mesh, true)) * scale;
    const double b2 =
        flux_magnitude(t, nodal_solution(mesh, false), edge_solution(mesh, false)) * scale;
    // Magnitudes of 0.3 (imaginary) and 0.4 (real) give 0.5.
    return std::hypot(b1, b2);
}

// Mean of the squared vertex values of one or two nodal arrays.
double mean_square(const fem2d_Triangle& t, const double* re, const double* im)
{
    // Averages the squares, not the square of the average: vertex values 1, 2, 3 give 14/3, not 4.
    // With two arrays the divisor stays 3, because each vertex then contributes its squared
    // complex magnitude. Point ids index the arrays directly and must lie within them.
    double sum = 0.0;
    for (const fem2d_Point* p : t.points) {
        sum += re[p->id] * re[p->id];
        if (im)
            sum += im[p->id] * im[p->id];
    }
    return sum / 3.0;
}

bool core(const fem2d_Domain& d)
{
    return d.is_coreloss();
}

} // namespace

// Sets the accumulated loss of the mesh's triangles to 0. That sum lives on the mesh, so a second
// object built on the same mesh wipes what the first one gathered. The case name is kept as a
// pointer and must outlive the object.
KORMotor2D::KORMotor2D(Fem2d_Sys* sys, Fem2d_Mesh* mesh, const char* case_name_)
    : fem2d_sys(sys), fem2d_mesh(mesh), file_name(nullptr), case_name(case_name_),
      vtk_file(nullptr), ohmic_loss_file(nullptr), core_loss_file(nullptr), total_ohmic_loss(0.0),
      total_core_loss(0.0), total_pm_loss(0.0), peak_B(nullptr), previous_B(nullptr)
{
    if (mesh && mesh->triangles)
        for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
            t->element_loss = 0.0;
}

// The pointers are nulled first because the assignment frees the old arrays before it takes the
// new ones.
KORMotor2D::KORMotor2D(const KORMotor2D& other)
    : fem2d_sys(nullptr), fem2d_mesh(nullptr), file_name(nullptr), case_name(nullptr),
      vtk_file(nullptr), ohmic_loss_file(nullptr), core_loss_file(nullptr), total_ohmic_loss(0.0),
      total_core_loss(0.0), total_pm_loss(0.0), peak_B(nullptr), previous_B(nullptr)
{
    *this = other;
}

KORMotor2D& KORMotor2D::operator=(const KORMotor2D& other)
{
    if (this == &other)
        return *this;
    // All copies are made before a member changes, so a failed allocation leaves the target as it
    // was; the unique_ptrs free whatever was already copied.
    const std::size_t n = static_cast<std::size_t>(other.triangle_count());
    std::unique_ptr<char[]> name(
        other.file_name ? copy_array(other.file_name, std::strlen(other.file_name) + 1) : nullptr);
    std::unique_ptr<double[]> peak(copy_array(other.peak_B, n));
    std::unique_ptr<double[]> previous(copy_array(other.previous_B, n));
    fem2d_sys = other.fem2d_sys;
    fem2d_mesh = other.fem2d_mesh;
    delete[] file_name;
    file_name = name.release();
    case_name = other.case_name;
    vtk_file = ohmic_loss_file = core_loss_file = nullptr; // the files stay with the original
    total_ohmic_loss = other.total_ohmic_loss;
    total_core_loss = other.total_core_loss;
    total_pm_loss = other.total_pm_loss;
    delete[] peak_B;
    peak_B = peak.release();
    delete[] previous_B;
    previous_B = previous.release();
    return *this;
}

// Frees the name and the histories only. Open files are closed by close_field_file and
// close_post_processing_txt_file.
KORMotor2D::~KORMotor2D()
{
    delete[] file_name;
    delete[] peak_B;
    delete[] previous_B;
}

int KORMotor2D::triangle_count() const
{
    return fem2d_mesh && fem2d_mesh->triangles ? fem2d_mesh->triangles->count : 0;
}

// Has to run before the time forms of the core and magnet loss, which throw without histories.
// Calling it again restarts them from zero.
void KORMotor2D::initiation_historical_B()
{
    const std::size_t n = static_cast<std::size_t>(std::max(triangle_count(), 1));
    delete[] peak_B;
    delete[] previous_B;
    // Nulled before the allocations: if one of them throws, the destructor must not free the old
    // arrays a second time.
    peak_B = nullptr;
    previous_B = nullptr;
    peak_B = new double[n]();
    previous_B = new double[n]();
}

void KORMotor2D::core_loss(short a)
{
    total_core_loss = evaluate(*this, kCoreLabel, core, [&](const fem2d_Triangle& t) {
        const Rate r = advance(*this, t, a);
        // For |B| going from 0.5 to 0.6 in 1e-3 with peak 1.0, the rate is 100 and the cosine 0.8,
        // giving about 0.596 + 0.025 + 0.034 = 0.655. For a sinusoid, the divisors pi and 2 pi^2
        // make the period means of the first two terms equal k_h b^2 f and k_e b^2 f^2, as in the
        // frequency form.
        return std::fabs(kHysteresis * r.peak * r.cosine / kMotorPi * r.rate) +
               kEddy * r.rate * r.rate / (2.0 * kMotorPi * kMotorPi) +
               kExcess * std::pow(std::fabs(r.rate), 1.5);
    });
    std::printf(kTotalCore, total_core_loss);
}

void KORMotor2D::core_loss(short a, double f)
{
    const double total = evaluate(*this, kCoreLabel, core, [&](const fem2d_Triangle& t) {
        const double b = amplitude(*fem2d_mesh, t, a);
        // At b = 1 and f = 50 the terms are about 1.170, 0.123 and 0.012. This form needs no
        // histories, and its total is printed without being stored in total_core_loss.
        return kHysteresis * b * b * f + kEddy * b * b * f * f + kExcess * std::pow(b * f, 1.5);
    });
    std::printf(kTotalCore, total);
}

void KORMotor2D::PM_loss(short a)
{
    total_pm_loss = evaluate(*this, kCoreLabel, core, [&](const fem2d_Triangle& t) {
        const Rate r = advance(*this, t, a);
        // With alpha = 1 and beta = 2 both powers are 1, so the density is 12 / pi times peak
        // times cosine times |rate|: peak 1, cosine 0.8 and rate 100 give about 306.
        return std::fabs(kIgse / kMotorPi * std::pow(r.peak * r.cosine, kIgseBeta - kIgseAlpha)) *
               std::pow(std::fabs(r.rate), kIgseAlpha);
    });
    std::printf(kTotalCore, total_pm_loss);
}

void KORMotor2D::PM_loss(short a, double f)
{
    const auto magnet = [](const fem2d_Domain& d) { return d.is_PMloss(); };
    const double total = evaluate(*this, kCoreLabel, magnet, [&](const fem2d_Triangle& t) {
        // The amplitude is not negative, so the fractional power is defined. An amplitude of 1 at
        // f = 50 gives 12 * 50^1.3, about 1940.
        return kSteinmetz * std::pow(amplitude(*fem2d_mesh, t, a), kSteinmetzBeta) *
               std::pow(f, kSteinmetzAlpha);
    });
    std::printf(kTotalPM, total);
}

void KORMotor2D::copper_loss(short a)
{
    const double* v = nodal_solution(*fem2d_mesh, false);
    const double s = fem2d_mesh->unit;
    const auto conductor = [](const fem2d_Domain& d) { return d.is_conductor(); };
    total_ohmic_loss = evaluate(*this, kOhmicLabel, conductor, [&](const fem2d_Triangle& t) {
        return property(t, a) * s * mean_square(t, v, nullptr);
    });
    std::printf(kTotalOhmic, total_ohmic_loss);
}

void KORMotor2D::copper_loss(short a, double f)
{
    // Both arrays are fetched before evaluate writes anything, so a missing solution throws before
    // a data block has been started.
    const double* re = nodal_solution(*fem2d_mesh, false);
    const double* im = nodal_solution(*fem2d_mesh, true);
    const double s = fem2d_mesh->unit;
    const double omega = 2.0 * kMotorPi * f;
    const auto conductor = [](const fem2d_Domain& d) { return d.is_conductor(); };
    const double total = evaluate(*this, kOhmicLabel, conductor, [&](const fem2d_Triangle& t) {
        // omega^2 comes from the time derivative of a harmonic solution and 0.5 from the mean of a
        // squared sinusoid over a period. At f = 0 the loss is 0.
        return 0.5 * property(t, a) * omega * omega * mean_square(t, re, im) / (s * s * s);
    });
    std::printf(kTotalOhmic, total);
}

// Prints the losses gathered by the evaluations since construction, so it belongs after them. It
// neither changes nor resets the sums.
void KORMotor2D::write_TotalLoss_vtk()
{
    std::FILE* f = require(vtk_file, "VTK");
    register_mask_vtk();
    std::fprintf(f, "VECTORS  %s   double\n", kCoreLabel);
    for (const fem2d_Triangle* t = fem2d_mesh->triangles->head; t; t = t->next)
        if (!t->is_in_shadow())
            std::fprintf(f, "0.0   0.0   %e\n", t->element_loss);
}

void KORMotor2D::air_gap_flux_density(const char* path, short a, double factor, int edge_reference)
{
    // A path that cannot be opened is only reported on the console and the call returns, whereas
    // the other openers here throw.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "w"));
    if (!file) {
        std::printf(kCannotOpen, path);
        return;
    }
    const Fem2d_Mesh& mesh = *fem2d_mesh;
    const double* nodal = nodal_solution(mesh, false);
    const double* edge = edge_solution(mesh, false);
    const double s = mesh.unit;
    const std::size_t n_points = static_cast<std::size_t>(mesh.points->count);
    std::vector<std::vector<const fem2d_Triangle*>> around(n_points);
    std::vector<double> b(static_cast<std::size_t>(mesh.triangles->count), 0.0);
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next) {
        if (t->id >= 0 && static_cast<std::size_t>(t->id) < b.size())
            b[t->id] = factor * property(*t, a) / (s * s) * flux_magnitude(*t, nodal, edge);
        // Triangles are appended in list order, which is what makes back() below the last triangle
        // reaching the node.
        for (const fem2d_Point* p : t->points)
            if (p->id >= 0 && static_cast<std::size_t>(p->id) < n_points)
                around[p->id].push_back(t);
    }
    // A node takes the mean over its triangles of the domain of the last
    // triangle (in list order) that reaches it.
    std::vector<double> node(n_points, 0.0);
    for (std::size_t p = 0; p < n_points; ++p) {
        if (around[p].empty())
            continue;
        // Restricting the mean to one domain keeps a node on a material interface from mixing both
        // sides. Values 1.0 in one domain and then 0.8 and 0.6 in another give 0.7; areas do not
        // weight it.
        const fem2d_Domain* domain = around[p].back()->domain;
        double sum = 0.0;
        int count = 0;
        for (const fem2d_Triangle* t : around[p])
            if (t->domain == domain && t->id >= 0 && static_cast<std::size_t>(t->id) < b.size()) {
                sum += b[t->id];
                ++count;
            }
        node[p] = count ? sum / count : 0.0;
    }
    for (fem2d_Edge* e = mesh.edges->head; e; e = e->next)
        if (e->reference == edge_reference) {
            // The mark overwrites the point's label in the mesh and is not undone, and the loop
            // below prints whatever point carries it.
            e->p1->label = kAirGapMark;
            e->p2->label = kAirGapMark;
            std::printf("%d  %d  \n", e->p1->id, e->p2->id);
        }
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next) {
        if (p->label != kAirGapMark)
            continue;
        // Degrees about the coordinate origin, between -180 and 180; the lines follow the point
        // list and are not sorted by angle.
        const double angle = std::atan2(p->y, p->x) * 180.0 / kMotorPi;
        const double value =
            p->id >= 0 && static_cast<std::size_t>(p->id) < n_points ? node[p->id] : 0.0;
        std::fprintf(file.get(), "%f  %f  %f %e\n", angle, p->x, p->y, value);
        std::printf("%f  %f  %f %e\n", angle, p->x, p->y, value);
    }
}

// Recreates the file on each call, so it holds the time and the fluxes of the latest call. The
// stream is closed when the function returns.
void KORMotor2D::flux_linkage_ABC(double time)
{
    const std::string path = planix_detail::join_path(fem2d_sys->project_folder, kFluxLinkageFile);
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "w+"));
    if (!file)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kFileErrorCode,
                           "Motor post-processing: cannot create \"%s\"", path.c_str());
    std::fprintf(file.get(), "%f  ", time);
    fem2d_Flux flux(fem2d_sys, fem2d_mesh);
    flux.domain_flux_integration_for_KORMotor(file.get());
}

// Case "m", number 0 and kind 3 give "m_core_loss_0.vtk". An unknown kind leaves the word empty,
// as in "m__0.vtk".
void KORMotor2D::post_processing_file_name_vtk(int number, int kind)
{
    const std::string name = std::string(case_name ? case_name : "") + "_" + kind_word(kind, 6) +
                             "_" + std::to_string(number) + ".vtk";
    delete[] file_name;
    file_name = copy_array(name.c_str(), name.size() + 1);
}

void KORMotor2D::post_processing_file_name_txt(int number, int kind)
{
    const std::string name = std::string(case_name ? case_name : "") + "_" + kind_word(kind, 3) +
                             "_" + std::to_string(number) + ".txt";
    delete[] file_name;
    file_name = copy_array(name.c_str(), name.size() + 1);
}

void KORMotor2D::open_post_processing_file_vtk(int kind, int number)
{
    // The name builder takes number before kind, the reverse of this function's order; both are
    // ints, so a swap would compile unnoticed.
    post_processing_file_name_vtk(number, kind);
    close(vtk_file);
    vtk_file = std::fopen(file_name, "w+");
    if (!vtk_file)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kFileErrorCode,
                           "Motor post-processing: cannot create \"%s\"", file_name);
    // The header goes out at once, so the caller continues with register_mesh_vtk and then the
    // loss blocks.
    write_header_vtk();
}

void KORMotor2D::open_post_processing_file_txt(int kind, int number)
{
    // Only the ohmic (2) and core (3) losses have a text file. For another kind the name is still
    // rebuilt, but nothing is opened.
    std::FILE** slot = kind == 2 ? &ohmic_loss_file : kind == 3 ? &core_loss_file : nullptr;
    post_processing_file_name_txt(number, kind);
    if (!slot)
        return;
    close(*slot);
    *slot = std::fopen(file_name, "w+");
    if (!*slot)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kFileErrorCode,
                           "Motor post-processing: cannot create \"%s\"", file_name);
}

void KORMotor2D::write_header_vtk()
{
    std::FILE* f = require(vtk_file, "VTK");
    std::fprintf(f, "# vtk DataFile Version 2.0\n%s\nASCII\n\n", case_name ? case_name : "");
}

// Writes the geometry the later cell data refers to, so it runs once after opening and before a
// loss block. Cells name their corners by point id, while VTK numbers points by their order in the
// file, so the point list has to run in id order from 0.
void KORMotor2D::register_mesh_vtk()
{
    std::FILE* f = require(vtk_file, "VTK");
    const Fem2d_Mesh& mesh = *fem2d_mesh;
    std::fprintf(f, "DATASET UNSTRUCTURED_GRID\nPOINTS %d double\n", mesh.points->count);
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next) {
        // A linked point is written at its target's coordinates but keeps its own place in the
        // list, so the corner indices stay valid.
        const fem2d_Point* at = p->link && p->link->target.point ? p->link->target.point : p;
        std::fprintf(f, "%f  %f  0\n", at->x, at->y);
    }
    int cells = 0;
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next)
        cells += t->is_in_shadow() ? 0 : 1;
    // The second number counts the integers in the block: a 3 and three ids per triangle, so 100
    // cells give 400.
    std::fprintf(f, "CELLS %d %d\n", cells, 4 * cells);
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next)
        if (!t->is_in_shadow())
            std::fprintf(f, "3   %d  %d  %d\n", t->points[0]->id, t->points[1]->id,
                         t->points[2]->id);
    std::fprintf(f, "CELL_TYPES  %d\n", cells);
    // 5 is VTK's cell type for a triangle.
    for (int i = 0; i < cells; ++i)
        std::fprintf(f, "5\n");
}

void KORMotor2D::register_mask_vtk()
{
    std::FILE* f = require(vtk_file, "VTK");
    const Fem2d_Mesh& mesh = *fem2d_mesh;
    // Counted with the same shadow filter as the cells in register_mesh_vtk, since VTK expects one
    // value per cell.
    int cells = 0;
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next)
        cells += t->is_in_shadow() ? 0 : 1;
    std::fprintf(f, "\nCELL_DATA   %d\nSCALARS   mask   int\nLOOKUP_TABLE default\n", cells);
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next)
        if (!t->is_in_shadow())
            std::fprintf(f, "%d\n", t->domain_index);
}

// Appends the total left by the latest time-form evaluation, so the loss has to be computed first.
// Kinds other than 2 and 3 write nothing.
void KORMotor2D::write_transient_results_txt(int kind, double time)
{
    if (kind == 2)
        write_transient_ohmicloss_txt(time);
    else if (kind == 3)
        write_transient_coreloss_txt(time);
}

void KORMotor2D::write_transient_ohmicloss_txt(double time)
{
    std::fprintf(require(ohmic_loss_file, "ohmic-loss"), " %f   %e   \n", time, total_ohmic_loss);
}

void KORMotor2D::write_transient_coreloss_txt(double time)
{
    std::fprintf(require(core_loss_file, "core-loss"), " %f   %e   \n", time, total_core_loss);
}

void KORMotor2D::close_field_file()
{
    close(vtk_file);
}

void KORMotor2D::close_post_processing_txt_file(int kind)
{
    if (kind == 2)
        close(ohmic_loss_file);
    else if (kind == 3)
        close(core_loss_file);
}
