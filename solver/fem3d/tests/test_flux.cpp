// Conductor, port and cut integrals against fields the edge elements hold
// exactly: A = a0 + 1/2 B0 x r and T = 1/2 J0 x r (curl T = J0) give
// int curl T . A dV = J0 . (a0 + 1/2 B0 x c) V over a region of centroid c;
// T of a unit current along a bar gives the resistance l / (sigma S).
#include "assembly_fixture.h"
#include "box_mesh.h"
#include "mesh_reading.h"

#include "CFem3dRunWrapper.h"
#include "Fem_Spline.h"
#include "FieldQuantityValue.h"

#include "fem3d_Basis.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Flux.h"
#include "fem3d_Hexa_Basis.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Prism_Basis.h"
#include "fem3d_Solution.h"
#include "fem_Circuit_Port.h"
#include "fem_Material.h"
#include "fem_PortParam.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Vec = std::array<double, 3>;

Vec cross(const Vec& a, const Vec& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double dot(const Vec& a, const Vec& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

std::string capture(const std::function<void()>& body)
{
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

// A box of 2 x 2 x 2 cubes, side 2 mesh units of 1 cm, stretched by
// `stretch` along z, with its centre point moved off the lattice. Domains
// are added by the tests.
struct FluxBox {
    voluna_test::BoxProblem box;
    double s;
    double stretch;
    std::vector<double> conductor_source, edge_imag;

    FluxBox(int problem_type, double stretch_ = 1.0)
        : box(2, 2.0, 0.01, problem_type), s(0.01), stretch(stretch_)
    {
        box.sys.tetra_table = new fem3d_Basis;
        box.sys.prism_table = new fem3d_Prism_Basis;
        box.sys.hexa_table = new fem3d_Hexa_Basis;
        box.sys.tetra_table->set_integration(2);
        for (fem3d_Point* p = mesh()->points->head; p; p = p->next) {
            if (p->x == 1.0 && p->y == 1.0 && p->z == 1.0)
                p->set_coor(1.13, 0.91, 1.07);
            p->set_coor(p->x, p->y, p->z * stretch);
        }
        for (fem3d_Element* el = mesh()->elements->head; el; el = el->next)
            el->volume = 0.0;
        mesh()->elements->calc_volume();
        conductor_source.assign(mesh()->edges->count, 0.0);
        edge_imag.assign(mesh()->edges->count, 0.0);
        mesh()->edges->value5 = conductor_source.data();
    }
    ~FluxBox()
    {
        mesh()->edges->value5 = nullptr;
        mesh()->edges->solution2 = nullptr;
    }
    Fem3d_Mesh* mesh() { return box.mesh.get(); }
    fem3d_Domain& conductor(int id, double sigma,
                            std::function<bool(const fem3d_Element*)> pick = {})
    {
        fem3d_Domain& d = box.add_domain(id, std::move(pick));
        d.set_conductor(true);
        box.material_of(d).set_conduc(sigma);
        box.material_of(d).set_permeability(1.0);
        for (fem3d_Element* el = mesh()->elements->head; el; el = el->next)
            if (el->domain == &d)
                el->conductor = 1;
        return d;
    }
    // Line integrals (metres) of the linear field v(r) = c + b x r.
    void fill_edges(std::vector<double>& out, const Vec& c, const Vec& b)
    {
        for (const fem3d_Edge* e = mesh()->edges->head; e; e = e->next) {
            const fem3d_Point* p = e->p[0];
            const fem3d_Point* q = e->p[1];
            const Vec m = {0.5 * s * (p->x + q->x), 0.5 * s * (p->y + q->y),
                           0.5 * s * (p->z + q->z)};
            const Vec bm = cross(b, m);
            const Vec v = {c[0] + bm[0], c[1] + bm[1], c[2] + bm[2]};
            out[e->id] = s * dot(v, {q->x - p->x, q->y - p->y, q->z - p->z});
        }
    }
    double largest(const std::vector<double>& v) const
    {
        double m = 0.0;
        for (double x : v)
            m = std::max(m, std::fabs(x));
        return m;
    }
    // Volume (m^3) and centroid (m) of the stretched box.
    double volume() const { return std::pow(2.0 * s, 3) * stretch; }
    Vec centre() const { return {s, s, s * stretch}; }
};

const Vec kA0 = {0.4, -1.5, 0.7};       // T m
const Vec kB0 = {0.3, -0.2, 1.1};       // T
const Vec kJ0 = {2.0e4, 0.5e4, -1.0e4}; // A/m^2

// J0 . (a0 + 1/2 B0 x c) V.
double linkage(const Vec& j0, const Vec& a0, const Vec& b0, const Vec& c, double volume)
{
    const Vec bc = cross(b0, c);
    return dot(j0, {a0[0] + 0.5 * bc[0], a0[1] + 0.5 * bc[1], a0[2] + 0.5 * bc[2]}) * volume;
}

Vec half(const Vec& v)
{
    return {0.5 * v[0], 0.5 * v[1], 0.5 * v[2]};
}

TEST(Flux, LinkedToConductorIsCurlTDotAOverTheLargestSource)
{
    FluxBox b(2);
    b.conductor(1, 5.0e7);
    b.fill_edges(b.box.edge, kA0, half(kB0));
    b.fill_edges(b.box.edge_source, {0.0, 0.0, 0.0}, half(kJ0));
    fem3d_Flux flux;
    flux.fem3d_sys_ = &b.box.sys;
    flux.fem3d_mesh_ = b.mesh();
    double value = 0.0;
    const std::string printed = capture([&] { value = flux.flux_linked_to_conductor(1); });
    const double exact =
        linkage(kJ0, kA0, kB0, b.centre(), b.volume()) / b.largest(b.box.edge_source);
    // Both fields are exact in the edge space: rounding only.
    EXPECT_NEAR(value, exact, 1e-12 * std::fabs(exact));
    EXPECT_EQ(printed.rfind(" number of elements=48, flux1=", 0), 0u) << printed;
    EXPECT_NE(printed.find("flux3=" +
                           [&] {
                               char t[32];
                               std::snprintf(t, sizeof t, "%e", value);
                               return std::string(t);
                           }()),
              std::string::npos);

    // An attached solution replaces the mesh arrays.
    fem3d_Solution solution;
    solution.edge = new double[b.box.edge.size()];
    solution.edge_source = new double[b.box.edge.size()];
    for (std::size_t i = 0; i < b.box.edge.size(); ++i) {
        solution.edge[i] = 2.0 * b.box.edge[i];
        solution.edge_source[i] = b.box.edge_source[i];
    }
    flux.solution_ = &solution;
    capture([&] { value = flux.flux_linked_to_conductor(1); });
    EXPECT_NEAR(value, 2.0 * exact, 2e-12 * std::fabs(exact));

    // No source: 0 and nothing printed; another id has no elements.
    std::fill(solution.edge_source, solution.edge_source + b.box.edge.size(), 0.0);
    EXPECT_EQ(capture([&] { EXPECT_EQ(flux.flux_linked_to_conductor(1), 0.0); }), "");
    EXPECT_EQ(capture([&] { EXPECT_EQ(flux.flux_linked_to_conductor(9), 0.0); }), "");
}

// Two conductors: x < 1 (id 1) and x > 1 (id 2), each tetrahedron by its
// centroid; only the first has the flux flag.
TEST(Flux, DomainReportsAndTheFilteredSum)
{
    FluxBox b(2);
    auto left = [](const fem3d_Element* el) {
        double x = 0.0;
        for (int i = 0; i < 4; ++i)
            x += el->vertices[i]->x;
        return x < 4.0;
    };
    fem3d_Domain& one = b.conductor(1, 1.0e6, left);
    fem3d_Domain& two = b.conductor(2, 1.0e6);
    one.set_flux();
    b.fill_edges(b.box.edge, kA0, half(kB0));
    b.fill_edges(b.box.edge_source, {0.0, 0.0, 0.0}, half(kJ0));
    fem3d_Flux flux;
    flux.fem3d_sys_ = &b.box.sys;
    flux.fem3d_mesh_ = b.mesh();
    double phi1 = 0.0, phi2 = 0.0, filtered = 0.0;
    capture([&] {
        phi1 = flux.flux_linked_to_conductor(1);
        phi2 = flux.flux_linked_to_conductor(2);
    });
    EXPECT_NE(phi1, phi2);
    std::string printed = capture([&] { flux.domain_flux_integration(); });
    char line[160];
    std::snprintf(line, sizeof line, " conductor: 1, flux = %e volume=%e \n", phi1,
                  one.calc_volume());
    EXPECT_NE(printed.find(line), std::string::npos) << printed;
    std::snprintf(line, sizeof line, " conductor: 2, flux = %e volume=%e \n", phi2,
                  two.calc_volume());
    EXPECT_NE(printed.find(line), std::string::npos) << printed;
    EXPECT_LT(printed.find(" conductor: 1"), printed.find(" conductor: 2"));

    printed = capture([&] { filtered = flux.filtered_domain_flux_integration(); });
    EXPECT_EQ(filtered, phi1);
    EXPECT_EQ(printed.find(" conductor: 2"), std::string::npos);
    two.set_flux();
    capture([&] { filtered = flux.filtered_domain_flux_integration(); });
    EXPECT_DOUBLE_EQ(filtered, phi1 + phi2);
}

// J0 . (a0 + 1/2 B0 x c) V of the fixture's fields over one tetrahedron,
// c its centroid and V its volume (metres).
double element_linkage(const fem3d_Element& el, double s)
{
    Vec c = {0.0, 0.0, 0.0};
    Vec r[4];
    for (int i = 0; i < 4; ++i) {
        r[i] = {s * el.vertices[i]->x, s * el.vertices[i]->y, s * el.vertices[i]->z};
        for (int k = 0; k < 3; ++k)
            c[k] += 0.25 * r[i][k];
    }
    const Vec e1 = {r[1][0] - r[0][0], r[1][1] - r[0][1], r[1][2] - r[0][2]};
    const Vec e2 = {r[2][0] - r[0][0], r[2][1] - r[0][1], r[2][2] - r[0][2]};
    const Vec e3 = {r[3][0] - r[0][0], r[3][1] - r[0][1], r[3][2] - r[0][2]};
    return linkage(kJ0, kA0, kB0, c, std::fabs(dot(cross(e1, e2), e3)) / 6.0);
}

// Largest |edge source| over the edges of domain id: the normaliser of
// that conductor's linkage.
double conductor_normaliser(Fem3d_Mesh& mesh, const std::vector<double>& source, int id)
{
    double m = 0.0;
    for (const fem3d_Element* el = mesh.elements->head; el; el = el->next)
        if (el->domain_id == id)
            for (int k = 0; k < el->n_edges; ++k)
                m = std::max(m, std::fabs(source[el->edges[k]->id]));
    return m;
}

// Relinks the element list in the order of `order` (element ids).
void relink(Fem3d_Mesh& mesh, const std::vector<int>& order)
{
    std::vector<fem3d_Element*> by_id(order.size());
    for (fem3d_Element* el = mesh.elements->head; el; el = el->next)
        by_id[el->id] = el;
    mesh.elements->head = by_id[order.front()];
    for (std::size_t i = 0; i + 1 < order.size(); ++i)
        by_id[order[i]]->next = by_id[order[i + 1]];
    mesh.elements->tail = by_id[order.back()];
    mesh.elements->tail->next = nullptr;
}

// Conductor 2 holds element ids 16 .. 31; conductor 1 the rest, in two runs
// of the element list. The flux of a selection is that of its elements,
// each counted once, whatever the order of the list.
TEST(Flux, ElementSelectionCountsEachSelectedElementOnce)
{
    FluxBox b(2);
    b.conductor(2, 1.0e6, [](const fem3d_Element* el) { return el->id >= 16 && el->id < 32; });
    b.conductor(1, 1.0e6);
    b.fill_edges(b.box.edge, kA0, half(kB0));
    b.fill_edges(b.box.edge_source, {0.0, 0.0, 0.0}, half(kJ0));
    fem3d_Flux flux;
    flux.fem3d_sys_ = &b.box.sys;
    flux.fem3d_mesh_ = b.mesh();
    const double m1 = conductor_normaliser(*b.mesh(), b.box.edge_source, 1);
    const double m2 = conductor_normaliser(*b.mesh(), b.box.edge_source, 2);
    // The closed form of a selection, element by element.
    const auto expected = [&](const std::vector<int>& ids) {
        double sum = 0.0;
        for (const fem3d_Element* el = b.mesh()->elements->head; el; el = el->next)
            if (std::find(ids.begin(), ids.end(), el->id) != ids.end())
                sum += element_linkage(*el, b.s) / (el->domain_id == 1 ? m1 : m2);
        return sum;
    };
    std::vector<int> all(48);
    for (int i = 0; i < 48; ++i)
        all[i] = i;
    struct SelectionCase {
        const char* name;
        std::vector<int> ids;
    };
    const SelectionCase cases[] = {
        {"every element", all},
        {"conductor 1 in both runs", {3, 7, 40, 47}},
        {"both conductors", {0, 20, 31, 33}},
        {"one element", {45}},
    };
    std::vector<int> shuffled = all;
    std::mt19937 random(51);
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    for (const std::vector<int>* order : {&all, &shuffled}) {
        relink(*b.mesh(), *order);
        for (const SelectionCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (order == &all ? "" : ", shuffled list"));
            std::vector<int> ids = c.ids;
            double out = 0.0;
            capture([&] {
                flux.domain_flux_integration(static_cast<int>(ids.size()), ids.data(), &out);
            });
            const double exact = expected(c.ids);
            // The fields are exact in the edge space: rounding only.
            EXPECT_NEAR(out, exact, 1e-12 * std::fabs(exact));
            for (const fem3d_Element* el = b.mesh()->elements->head; el; el = el->next)
                EXPECT_EQ(el->label != 0, std::find(ids.begin(), ids.end(), el->id) != ids.end())
                    << el->id;
        }
    }
    // Every element selected is the sum of the two conductors' fluxes.
    double phi1 = 0.0, phi2 = 0.0, out = 0.0;
    capture([&] {
        phi1 = flux.flux_linked_to_conductor(1);
        phi2 = flux.flux_linked_to_conductor(2);
        flux.domain_flux_integration(48, all.data(), &out);
    });
    EXPECT_NEAR(out, phi1 + phi2, 1e-12 * (std::fabs(phi1) + std::fabs(phi2)));

    int outside[] = {48};
    EXPECT_THROW(flux.domain_flux_integration(1, outside, &out), yException3D);
}

// A bar of 2 x 2 x 6 cm carrying a unit current along z: T = 1/2 J0 x r
// with J0 = 1 / S gives y K y = l / (sigma S).
TEST(Flux, ResistanceOfABarFromItsCurrentPotential)
{
    const double sigma = 3.5e7;
    FluxBox b(2, 3.0);
    b.conductor(1, sigma);
    const double area = std::pow(2.0 * b.s, 2), length = 6.0 * b.s;
    const Vec j0 = {0.0, 0.0, 1.0 / area};
    b.fill_edges(b.box.edge_source, {0.0, 0.0, 0.0}, half(j0));
    b.conductor_source = b.box.edge_source;
    std::vector<double> port0(b.box.edge_source.size());
    b.fill_edges(port0, {0.0, 0.0, 0.0}, half(Vec{0.0, 0.0, 2.0 / area}));
    double* ports[] = {port0.data()};
    b.mesh()->port_edge_values = ports;
    fem3d_Flux flux;
    flux.fem3d_sys_ = &b.box.sys;
    flux.fem3d_mesh_ = b.mesh();
    const double exact = length / (sigma * area);
    // Constant curls: the stiffness is exact.
    EXPECT_NEAR(flux.flux_linked_to_cut_R(-1), exact, 1e-12 * exact);
    EXPECT_NEAR(flux.flux_linked_to_cut_R(0), 2.0 * exact, 2e-12 * exact);
    b.mesh()->port_edge_values = nullptr;
    EXPECT_THROW(flux.flux_linked_to_cut_R(0), yException3D);
}

fem_PortParam* add_record(fem_Circuit_Port& port, const char* name)
{
    auto* r = new fem_PortParam;
    r->name = new char[std::strlen(name) + 1];
    std::strcpy(r->name, name);
    fem_PortParam** tail = &port.param_list;
    while (*tail)
        tail = &(*tail)->next;
    *tail = r;
    return r;
}

// Magnetostatic port: record j takes stored port source j; L is the
// linkage of A with it, R the bar's resistance.
TEST(Flux, MagnetostaticPortInductanceAndResistance)
{
    const double sigma = 2.0e7;
    FluxBox b(2, 3.0);
    b.conductor(1, sigma);
    const double area = std::pow(2.0 * b.s, 2), length = 6.0 * b.s;
    const Vec j0 = {0.0, 0.0, 1.0 / area};
    b.fill_edges(b.box.edge, kA0, half(kB0));
    b.fill_edges(b.box.edge_source, {0.0, 0.0, 0.0}, half(j0));
    std::vector<double> p0 = b.box.edge_source, p1(p0.size());
    b.fill_edges(p1, {0.0, 0.0, 0.0}, half(kJ0));
    double* ports[] = {p0.data(), p1.data()};
    b.mesh()->port_edge_values = ports;
    fem_Circuit_Port port;
    port.set_name("coil");
    fem_PortParam* r0 = add_record(port, "self");
    fem_PortParam* r1 = add_record(port, "other");
    fem3d_Flux flux;
    flux.fem3d_sys_ = &b.box.sys;
    flux.fem3d_mesh_ = b.mesh();
    const std::string printed = capture([&] { flux.domain_flux_integration(&port); });
    const double l0 = linkage(j0, kA0, kB0, b.centre(), b.volume()) / b.largest(p0);
    const double l1 = linkage(kJ0, kA0, kB0, b.centre(), b.volume()) / b.largest(p1);
    const double r = length / (sigma * area);
    EXPECT_NEAR(r0->value_2, l0, 1e-12 * std::fabs(l0));
    EXPECT_EQ(r0->cvalue_2.real(), r0->value_2);
    EXPECT_NEAR(r0->cvalue_2.imag(), r, 1e-12 * r);
    EXPECT_NEAR(r1->value_2, l1, 1e-12 * std::fabs(l1));
    char line[128];
    std::snprintf(line, sizeof line, " LR {coil}{self} = %10.6e H, %10.6e Ohm\n",
                  r0->cvalue_2.real(), r0->cvalue_2.imag());
    EXPECT_NE(printed.find(line), std::string::npos) << printed;
    EXPECT_EQ(b.conductor_source, p1); // the last record's source stays
    b.mesh()->port_edge_values = nullptr;
    port.delete_param_list();
}

// Eddy-current port: L from the real part at phase 0; R = -omega times the
// phase pi/2 linkage, whose resistive term gives the DC resistance when the
// imaginary field is 0.
TEST(Flux, EddyCurrentPortTakesTheResistiveTermAtAQuarterTurn)
{
    const double sigma = 2.0e7;
    FluxBox b(3, 3.0);
    b.box.sys.frequency = 50.0;
    b.conductor(1, sigma);
    const double area = std::pow(2.0 * b.s, 2), length = 6.0 * b.s;
    const Vec j0 = {0.0, 0.0, 1.0 / area};
    b.fill_edges(b.box.edge, kA0, half(kB0));
    b.mesh()->edges->solution2 = b.edge_imag.data();
    b.fill_edges(b.box.edge_source, {0.0, 0.0, 0.0}, half(j0));
    b.conductor_source = b.box.edge_source;
    fem_Circuit_Port port;
    port.set_name("p");
    fem_PortParam* r0 = add_record(port, "q");
    fem3d_Flux flux;
    flux.fem3d_sys_ = &b.box.sys;
    flux.fem3d_mesh_ = b.mesh();
    capture([&] { flux.domain_flux_integration(&port); });
    const double l = linkage(j0, kA0, kB0, b.centre(), b.volume()) / b.largest(b.conductor_source);
    const double r = length / (sigma * area);
    EXPECT_NEAR(r0->cvalue_2.real(), l, 1e-12 * std::fabs(l));
    // cos(pi/2) is 6.1e-17 in doubles: the real field leaks omega L times that.
    const double omega = 2.0 * M_PI * 50.0;
    EXPECT_NEAR(r0->cvalue_2.imag(), r, 1e-12 * r + 1e-16 * omega * std::fabs(l));

    b.box.sys.problem_type = 0;
    testing::internal::CaptureStdout();
    EXPECT_THROW(flux.domain_flux_integration(&port), yException3D);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " Invalide problem type: 0\n");
    EXPECT_THROW(flux.domain_flux_integration_by_node_src(&port), yException3D);
    port.delete_param_list();
}

// Node-source linkage of potentials p = gp . r, q = gq . r (volts) and a
// uniform A = a0: int sigma grad p . A = sigma gp . a0 V and
// int sigma grad q . grad p = sigma gq . gp V.
TEST(Flux, NodeSourceLinkageAndPower)
{
    const double sigma = 4.0e6;
    FluxBox b(2);
    b.conductor(1, sigma);
    const Vec gp = {3.0, -1.0, 2.0}, gq = {-0.5, 4.0, 1.5};
    std::vector<double> p(b.box.nodal.size()), q(b.box.nodal.size());
    for (const fem3d_Point* pt = b.mesh()->points->head; pt; pt = pt->next) {
        const Vec r = {b.s * pt->x, b.s * pt->y, b.s * pt->z};
        p[pt->id] = dot(gp, r);
        q[pt->id] = dot(gq, r);
    }
    b.mesh()->points->source = p.data();
    b.mesh()->points->aux_value2 = q.data();
    b.fill_edges(b.box.edge, kA0, {0.0, 0.0, 0.0});
    fem3d_Flux flux;
    flux.fem3d_sys_ = &b.box.sys;
    flux.fem3d_mesh_ = b.mesh();
    const double v = b.volume();
    const double linked = sigma * dot(gp, kA0) * v, power = sigma * dot(gq, gp) * v;
    EXPECT_NEAR(flux.flux_linked_to_conductor_by_node_src(-1, 0.0), linked,
                1e-12 * std::fabs(linked));
    EXPECT_NEAR(flux.flux_linked_to_conductor_by_node_src(7, 0.3), power, 1e-12 * std::fabs(power));
    b.mesh()->points->source = nullptr;
    b.mesh()->points->aux_value2 = nullptr;
}

// Cut flux of a uniform scalar gradient g and a uniform A = a0 with the
// weights T / max|a|: mu (g + a0) . (1/2 J0 x c) V / max|a|.
TEST(Flux, CutFluxAndItsPortRecords)
{
    FluxBox b(2);
    fem3d_Domain& d = b.box.add_domain(1);
    fem_Material& m = b.box.material_of(d);
    m.set_name("iron");
    m.set_permeability(250.0);
    const double mu = m.get_material(short{2});
    const Vec g = {1.0e3, -2.0e3, 0.5e3}; // A/m
    for (const fem3d_Point* pt = b.mesh()->points->head; pt; pt = pt->next)
        b.box.nodal[pt->id] = dot(g, {b.s * pt->x, b.s * pt->y, b.s * pt->z});
    b.fill_edges(b.box.edge, kA0, {0.0, 0.0, 0.0});
    b.fill_edges(b.box.edge_source, {0.0, 0.0, 0.0}, half(kJ0));
    fem3d_Flux flux;
    flux.fem3d_sys_ = &b.box.sys;
    flux.fem3d_mesh_ = b.mesh();
    const Vec jc = cross(half(kJ0), b.centre());
    const Vec ga = {g[0] + kA0[0], g[1] + kA0[1], g[2] + kA0[2]};
    const double exact = mu * dot(ga, jc) * b.volume() / b.largest(b.box.edge);
    double value = 0.0;
    capture([&] { value = flux.flux_linked_to_cut(1); });
    EXPECT_NEAR(value, exact, 1e-12 * std::fabs(exact));

    std::string printed = capture([&] { flux.cut_flux_integration(); });
    char line[128];
    std::snprintf(line, sizeof line, " domain: iron, flux = %e volume=%e \n", value,
                  d.calc_volume());
    EXPECT_NE(printed.find(line), std::string::npos) << printed;

    fem_Circuit_Port port;
    fem_PortParam* r0 = add_record(port, "w1");
    fem_PortParam* r1 = add_record(port, "w12");
    capture([&] { flux.cut_flux_integration(&port); });
    EXPECT_EQ(r0->value, value);
    EXPECT_EQ(r1->value, value);

    // The record is found by its whole name; a negative cut flux is
    // reported as 0 and kept as its magnitude.
    r0->value = r1->value = 7.0;
    for (double& a : b.box.edge_source)
        a = -a;
    printed = capture([&] { flux.cut_flux_integration_cpe(&port, "w12", 3, -1); });
    EXPECT_EQ(r0->value, 7.0);
    EXPECT_EQ(r1->value, 0.0);
    EXPECT_NEAR(r1->cvalue.real(), std::fabs(exact), 1e-12 * std::fabs(exact));
    std::snprintf(line, sizeof line, " w12, real value = %e\n w12, value = %e\n", 0.0, -value);
    EXPECT_NE(printed.find(line), std::string::npos) << printed;
    EXPECT_EQ(capture([&] { flux.cut_flux_integration_cpe(&port, "w", 1, -1); }), "");
    port.delete_param_list();
}

// Saturated iron: the cut flux of the same fields takes the secant
// permeability B(|H|) / |H| of its curve, beyond the table (its last point
// 500 A/m at 1.5 T, |H| about 2.3 kA/m) on the vacuum line: 1.5 T + mu0
// (|H| - 500 A/m) (the spline's end slope, 1200 times mu0, gave 4.2 T).
TEST(Flux, SaturatedCutFluxTakesTheContinuedCurve)
{
    FluxBox b(2);
    fem3d_Domain& d = b.box.add_domain(1);
    fem_Material& m = b.box.material_of(d);
    m.set_name("iron");
    m.set_permeability(250.0);
    const double h[3] = {0.0, 100.0, 500.0}, bs[3] = {0.0, 0.9, 1.5};
    auto* curve = new Fem_Spline;
    curve->set_function(3, h, bs, 0);
    curve->compute_coefficient();
    m.bh_splines.push_back(curve);
    d.set_nonlinear();
    const Vec g = {1.0e3, -2.0e3, 0.5e3}; // A/m
    for (const fem3d_Point* pt = b.mesh()->points->head; pt; pt = pt->next)
        b.box.nodal[pt->id] = dot(g, {b.s * pt->x, b.s * pt->y, b.s * pt->z});
    b.fill_edges(b.box.edge, kA0, {0.0, 0.0, 0.0});
    b.fill_edges(b.box.edge_source, {0.0, 0.0, 0.0}, half(kJ0));
    fem3d_Flux flux;
    flux.fem3d_sys_ = &b.box.sys;
    flux.fem3d_mesh_ = b.mesh();
    const Vec ga = {g[0] + kA0[0], g[1] + kA0[1], g[2] + kA0[2]};
    const double hm = std::sqrt(dot(ga, ga));
    ASSERT_GT(hm, 500.0);
    const double secant = (1.5 + 1.25663706212e-6 * (hm - 500.0)) / hm;
    const double exact =
        secant * dot(ga, cross(half(kJ0), b.centre())) * b.volume() / b.largest(b.box.edge);
    double value = 0.0;
    capture([&] { value = flux.flux_linked_to_cut(1); });
    EXPECT_NEAR(value, exact, 1e-12 * std::fabs(exact));
}

// The wrapper's query takes the solution's arrays, not the mesh's.
TEST(Flux, WrapperStoresTheFilteredFluxOfASolution)
{
    FluxBox b(2);
    b.conductor(1, 1.0e6).set_flux();
    fem3d_Solution solution;
    const std::size_t n = b.box.edge.size();
    std::vector<double> a(n), t(n);
    b.fill_edges(a, kA0, half(kB0));
    b.fill_edges(t, {0.0, 0.0, 0.0}, half(kJ0));
    solution.edge = new double[n];
    solution.edge_source = new double[n];
    std::copy(a.begin(), a.end(), solution.edge);
    std::copy(t.begin(), t.end(), solution.edge_source);
    CFem3dRunWrapper wrapper;
    KOR::FieldQuantityValue record;
    EXPECT_THROW(wrapper.evaluate_flux(&solution, &record), yException3D);
    wrapper.system = &b.box.sys;
    wrapper.mesh = b.mesh();
    capture([&] { wrapper.evaluate_flux(&solution, &record); });
    const double exact = linkage(kJ0, kA0, kB0, b.centre(), b.volume()) / b.largest(t);
    ASSERT_EQ(record.m * record.n, 1);
    EXPECT_NEAR(record.values[0], exact, 1e-12 * std::fabs(exact));
    EXPECT_THROW(wrapper.evaluate_flux(&solution, nullptr), yException3D);
    wrapper.system = nullptr;
    wrapper.mesh = nullptr;
}

} // namespace

namespace {

// The same integrals on a box of 2 x 2 x 2 cm of prisms or bricks: the
// linear fields A and T lie in their edge spaces too, so the closed forms
// hold to rounding. Some of the prisms' local edges run against the global
// ones.
struct SolidBox {
    std::unique_ptr<Fem3d_Mesh> mesh;
    Fem3d_Sys sys{0};
    fem_Material material{3};
    fem3d_Domain domain;
    std::vector<double> nodal, edge, edge_source;
    double s = 0.01;

    explicit SolidBox(int kind)
        : mesh(voluna_test::read_prbmsh_text(voluna_test::solid_box_prbmsh_text(kind, 2, 2.0)))
    {
        sys.problem_type = 2;
        sys.tetra_table = new fem3d_Basis;
        sys.prism_table = new fem3d_Prism_Basis;
        sys.hexa_table = new fem3d_Hexa_Basis;
        sys.prism_table->set_integration(2);
        sys.hexa_table->set_integration(2);
        mesh->scaling_factor = s;
        material.set_name("copper");
        material.set_permeability(3.0);
        material.set_conduc(4.0e7);
        domain.id = 1;
        domain.set_material(&material);
        domain.set_conductor(true);
        for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
            el->domain = &domain;
            el->domain_id = 1;
            el->conductor = 1;
        }
        nodal.assign(mesh->points->count, 0.0);
        edge.assign(mesh->edges->count, 0.0);
        edge_source.assign(mesh->edges->count, 0.0);
        mesh->points->solution = nodal.data();
        mesh->edges->solution = edge.data();
        mesh->edges->source = edge_source.data();
    }
    ~SolidBox()
    {
        mesh->points->solution = nullptr;
        mesh->edges->solution = nullptr;
        mesh->edges->source = nullptr;
        mesh->edges->value5 = nullptr;
        for (fem3d_Element* el = mesh->elements->head; el; el = el->next)
            el->domain = nullptr;
    }
    void fill_edges(std::vector<double>& out, const Vec& c, const Vec& b)
    {
        for (const fem3d_Edge* e = mesh->edges->head; e; e = e->next) {
            const fem3d_Point* p = e->p[0];
            const fem3d_Point* q = e->p[1];
            const Vec m = {0.5 * s * (p->x + q->x), 0.5 * s * (p->y + q->y),
                           0.5 * s * (p->z + q->z)};
            const Vec bm = cross(b, m);
            out[e->id] = s * dot({c[0] + bm[0], c[1] + bm[1], c[2] + bm[2]},
                                 {q->x - p->x, q->y - p->y, q->z - p->z});
        }
    }
    void attach(fem3d_Flux& f)
    {
        f.fem3d_sys_ = &sys;
        f.fem3d_mesh_ = mesh.get();
    }
    double volume() const { return std::pow(2.0 * s, 3); }
    Vec centre() const { return {s, s, s}; }
};

double largest_of(const std::vector<double>& v)
{
    double m = 0.0;
    for (double x : v)
        m = std::max(m, std::fabs(x));
    return m;
}

TEST(Flux, PrismsAndBricksGiveTheClosedForms)
{
    for (const int kind : {1, 2}) {
        SCOPED_TRACE(kind == 1 ? "prisms" : "bricks");
        SolidBox b(kind);
        ASSERT_EQ(b.mesh->elements->head->kind, kind);
        b.fill_edges(b.edge, kA0, half(kB0));
        b.fill_edges(b.edge_source, {0.0, 0.0, 0.0}, half(kJ0));
        fem3d_Flux flux;
        b.attach(flux);
        double value = 0.0;
        capture([&] { value = flux.flux_linked_to_conductor(1); });
        const double exact =
            linkage(kJ0, kA0, kB0, b.centre(), b.volume()) / largest_of(b.edge_source);
        EXPECT_NEAR(value, exact, 1e-12 * std::fabs(exact));

        // Resistance of the box as a bar along z: l / (sigma S).
        const double area = std::pow(2.0 * b.s, 2), length = 2.0 * b.s;
        b.fill_edges(b.edge_source, {0.0, 0.0, 0.0}, half(Vec{0.0, 0.0, 1.0 / area}));
        std::vector<double> conductor_source = b.edge_source;
        b.mesh->edges->value5 = conductor_source.data();
        const double resistance = length / (b.material.get_material(short{1}) * area);
        EXPECT_NEAR(flux.flux_linked_to_cut_R(-1), resistance, 1e-12 * resistance);

        // Cut flux of phi = g . r and A = a0 against T: mu (g + a0) . (1/2 J0 x c) V / max |A|.
        const Vec g = {1.0e3, -2.0e3, 0.5e3};
        for (const fem3d_Point* pt = b.mesh->points->head; pt; pt = pt->next)
            b.nodal[pt->id] = dot(g, {b.s * pt->x, b.s * pt->y, b.s * pt->z});
        b.fill_edges(b.edge, kA0, {0.0, 0.0, 0.0});
        b.fill_edges(b.edge_source, {0.0, 0.0, 0.0}, half(kJ0));
        const Vec ga = {g[0] + kA0[0], g[1] + kA0[1], g[2] + kA0[2]};
        const double cut = b.material.get_material(short{2}) *
                           dot(ga, cross(half(kJ0), b.centre())) * b.volume() / largest_of(b.edge);
        capture([&] { value = flux.flux_linked_to_cut(1); });
        EXPECT_NEAR(value, cut, 1e-12 * std::fabs(cut));
    }
}

} // namespace
