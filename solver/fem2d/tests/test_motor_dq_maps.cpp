// The circuit extraction's motor maps on the small surface-magnet machine
// with linear iron: d-q inductances against the belt-by-belt inductance
// matrix of the port extraction (superposition of static solves), frozen
// against apparent inductances, axes without current, the state put back;
// the phase-port sweep over rotor positions and its refusals.
#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_CircuitExtraction.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_PortList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Circuit_Param.h"
#include "fem_Circuit_Port.h"
#include "fem_MpiTeam.h"
#include "fem_Param.h"
#include "fem_Source.h"
#include "fem_SourceList.h"
#include "fem_Table.h"
#include "yException2D.h"
#include "yExceptionLib.h"

#include "support/spm_machine.h"
#include "support/spm_run.h"

#include <gtest/gtest.h>

#include "both_roads.h"
#include "relative_difference.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace spm = spm_machine;

constexpr double kLength = 0.1; // m
constexpr int kSectors = 8;
constexpr int kPolePairs = 8;

// The machine with steady belt densities, each belt's item giving the
// belt's "direction" and "num_turns" (the maps take them from the file),
// the machine data of the maps and the two grid parameters.
struct Machine : spm::MachineRun {
    explicit Machine(double magnetisation, const std::vector<double>& currents = {10.0},
                     const std::vector<double>& angles = {30.0},
                     const std::string& iron_mu = "1000.0", int turns = spm::Machine{}.turns)
        : MachineRun(spm::Settings{}, false, geometry(magnetisation, iron_mu, turns))
    {
        system.thickness = kLength;
        system.sector_number = kSectors;
        system.pole_pairs = kPolePairs;
        add_grid("I_effi_map", currents);
        add_grid("e_angle_effi_map", angles);
        fresh_record();
    }
    static spm::Machine geometry(double magnetisation, const std::string& iron_mu, int turns)
    {
        spm::Machine m;
        m.magnetisation = magnetisation;
        m.iron_mu = iron_mu;
        m.turns = turns;
        m.phased_belts = false;
        m.belt_directions = true;
        return m;
    }
    static int turns() { return spm::Machine{}.turns; }
    fem_Source* belt_source(int k)
    {
        for (fem_Source* s : system.source_list->sources)
            if (s && s->type() == 4 && s->domain_id() == spm::kFirstBelt + k)
                return s;
        return nullptr;
    }
    // An equal-spaced parameter from first to last (one value: first).
    void add_grid(const char* name, const std::vector<double>& values)
    {
        auto* p = new fem_Param;
        p->set_name(name);
        p->set_min(values.front());
        p->set_max(values.back());
        p->set_num_samples(static_cast<int>(values.size()));
        system.parameters.push_back(p);
        ++system.num_parameters;
    }
    // Per grid point (current-major): Ld, Lq of the file and the apparent
    // inductances and torque of the printed table.
    struct Point {
        double I, angle, torque, Ld, Lq, Ld_mid = 0.0, Lq_mid = 0.0;
    };
    std::vector<Point> run_maps(std::string* out = nullptr)
    {
        fem2d_CircuitExtraction ext;
        ext.fem2d_sys = &system;
        ext.fem2d_mesh = &mesh;
        testing::internal::CaptureStdout();
        ext.inductance_extraction_motorapp_FPM();
        const std::string text = testing::internal::GetCapturedStdout();
        if (out)
            *out = text;
        std::vector<Point> points;
        std::ifstream in(std::string(system.project_folder) + "Ldq.csv");
        std::string line;
        std::getline(in, line);
        EXPECT_EQ(line, ",speed,I1,angle,torqueVW,Ld,Lq,L1,Pfe_stator,Pfe_rotor,time ");
        while (std::getline(in, line)) {
            Point p{};
            int row = -1, speed = 0;
            EXPECT_EQ(std::sscanf(line.c_str(), "%d,%d,%lf,%lf,%lf,%lf,%lf", &row, &speed, &p.I,
                                  &p.angle, &p.torque, &p.Ld, &p.Lq),
                      7)
                << line;
            EXPECT_EQ(row, static_cast<int>(points.size()));
            EXPECT_EQ(speed, 3000);
            points.push_back(p);
        }
        std::size_t k = 0;
        for (std::size_t at = text.find("angle="); at != std::string::npos && k < points.size();
             at = text.find("angle=", at + 1), ++k) {
            double angle = 0, Ld = 0, Lq = 0, torque = 0;
            std::sscanf(text.c_str() + at,
                        "angle=%lf Ldd=%lf Ldd_mid=%lf  Lqq=%lf  Lqq_mid=%lf torque=%lf", &angle,
                        &Ld, &points[k].Ld_mid, &Lq, &points[k].Lq_mid, &torque);
        }
        EXPECT_EQ(k, points.size());
        return points;
    }
};

// The 6 x 6 belt inductances (per unit length x the axial length) of the
// port extraction: one port per belt, direction +1.
std::array<std::array<double, 6>, 6> belt_inductances(Machine& m)
{
    auto* list = new fem2d_PortList;
    delete static_cast<fem2d_PortList*>(m.system.port_list);
    m.system.port_list = list;
    for (int k = 0; k < 6; ++k) {
        auto* port = new fem_Circuit_Port;
        port->set_name(spm::kBeltNames[k]);
        port->count_0 = port->count_1 = 1;
        port->init_pid();
        port->set_pid_0(0, spm::kFirstBelt + k);
        port->set_pid_1(0, 1);
        (list->tail ? list->tail->next : list->head) = port;
        list->tail = port;
        ++list->count;
    }
    fem2d_CircuitExtraction ext;
    ext.fem2d_sys = &m.system;
    ext.fem2d_mesh = &m.mesh;
    testing::internal::CaptureStdout();
    ext.inductance_extraction_with_external_port(nullptr, nullptr, -1);
    testing::internal::GetCapturedStdout();
    std::array<std::array<double, 6>, 6> L{};
    int b = 0;
    for (fem_Circuit_Port* p = list->head; p; p = p->next, ++b) {
        int c = 0;
        for (fem_PortParam* e = p->param_list; e; e = e->next, ++c)
            L[b][c] = static_cast<fem_Circuit_Param*>(e)->port_value(0);
    }
    return L;
}

// Park rows at -90 degrees: d = cos(theta + o), q = -sin(theta + o).
struct Rows {
    double d[3], q[3];
    Rows()
    {
        const double o[3] = {0.0, -2.0 * std::numbers::pi / 3.0, 2.0 * std::numbers::pi / 3.0};
        for (int k = 0; k < 3; ++k) {
            d[k] = std::cos(-std::numbers::pi / 2.0 + o[k]);
            q[k] = -std::sin(-std::numbers::pi / 2.0 + o[k]);
        }
    }
};

int phase_of_belt(int b)
{
    return spm::kBeltNames[b][0] - 'A';
}

TEST(MotorDqMaps, InductancesFollowFromTheBeltInductanceMatrix)
{
    // Linear machine without magnets: the frozen solve is the superposition
    // of the belts' unit-current fields, so psi_k = N^2 / l sum_j i_j M_jk
    // with M_jk = sum over belts b of j, c of k of s_b s_c L_bc, and
    // Ld = 2/3 S/p l/u psi_d / id (l the length, u the mesh unit).
    Machine m(0.0, {10.0, 30.0}, {20.0, 70.0});
    const auto L = belt_inductances(m);
    double M[3][3] = {};
    for (int b = 0; b < 6; ++b)
        for (int c = 0; c < 6; ++c)
            M[phase_of_belt(b)][phase_of_belt(c)] +=
                spm::kBeltSigns[b] * spm::kBeltSigns[c] * L[b][c];
    for (int b = 0; b < 6; ++b)
        for (int c = 0; c < 6; ++c)
            EXPECT_NEAR(L[b][c], L[c][b], 1e-9 * std::fabs(L[0][0])) << "reciprocity " << b << c;

    const auto points = m.run_maps();
    ASSERT_EQ(points.size(), 4u);
    const Rows r;
    const double N = Machine::turns();
    const double c = 2.0 / 3.0 * kSectors / kPolePairs * kLength / m.mesh.unit;
    for (const auto& p : points) {
        const double peak = std::sqrt(2.0) * p.I, beta = p.angle * std::numbers::pi / 180.0;
        const double id = peak * std::sin(beta), iq = peak * std::cos(beta);
        double i[3], psi_d = 0.0, psi_q = 0.0;
        for (int k = 0; k < 3; ++k)
            i[k] = r.d[k] * id + r.q[k] * iq;
        for (int k = 0; k < 3; ++k) {
            double psi = 0.0;
            for (int j = 0; j < 3; ++j)
                psi += N * N / kLength * i[j] * M[j][k];
            psi_d += r.d[k] * psi;
            psi_q += r.q[k] * psi;
        }
        // Both sides solve the same linear system; the file prints 6 digits.
        EXPECT_NEAR(p.Ld, c * psi_d / id, 1e-5 * std::fabs(c * psi_d / id))
            << p.I << " A " << p.angle;
        EXPECT_NEAR(p.Lq, c * psi_q / iq, 1e-5 * std::fabs(c * psi_q / iq))
            << p.I << " A " << p.angle;
        EXPECT_GT(p.Ld, 0.0);
        EXPECT_GT(p.Lq, 0.0);
    }
    // Linear: the inductances do not depend on the current.
    EXPECT_NEAR(points[0].Ld, points[2].Ld, 1e-5 * points[0].Ld);
    EXPECT_NEAR(points[1].Lq, points[3].Lq, 1e-5 * points[1].Lq);
}

TEST(MotorDqMaps, FrozenAndApparentInductancesAgreeWithLinearIron)
{
    // Without magnets both solves carry the same currents on the same
    // materials and both flux sums count the turns: Ld = Ld_apparent x 2/3
    // x S/p. With magnets only the apparent values change: the frozen runs
    // switch them off.
    Machine bare(0.0, {10.0, 20.0}, {30.0, 60.0});
    const auto plain = bare.run_maps();
    const double k = 2.0 / 3.0 * kSectors / kPolePairs;
    ASSERT_EQ(plain.size(), 4u);
    for (const auto& p : plain) {
        // Printed with 6 digits on both sides.
        EXPECT_NEAR(p.Ld, k * p.Ld_mid, 2e-5 * p.Ld) << p.angle;
        EXPECT_NEAR(p.Lq, k * p.Lq_mid, 2e-5 * p.Lq) << p.angle;
    }
    Machine magnets(8e5, {10.0, 20.0}, {30.0, 60.0});
    const auto with = magnets.run_maps();
    ASSERT_EQ(with.size(), 4u);
    double largest_change = 0.0;
    for (std::size_t i = 0; i < with.size(); ++i) {
        EXPECT_NEAR(with[i].Ld, plain[i].Ld, 1e-5 * plain[i].Ld);
        EXPECT_NEAR(with[i].Lq, plain[i].Lq, 1e-5 * plain[i].Lq);
        largest_change =
            std::max(largest_change, std::fabs(with[i].Ld_mid - plain[i].Ld_mid) / plain[i].Ld_mid);
    }
    EXPECT_GT(largest_change, 0.1) << "the magnets' flux enters the apparent values";
    EXPECT_NE(with[0].torque, 0.0);
}

TEST(MotorDqMaps, TurnsAndDirectionsComeFromTheProblemFile)
{
    // The belts' "direction" (-1 on the go belts A, B, C) and "num_turns"
    // reach the maps: the coil densities are N i / S x direction, so on
    // linear iron every inductance scales as N^2 (one turn against ten),
    // and the D port lists each belt's direction.
    Machine one(0.0, {10.0}, {30.0, 60.0}, "1000.0", 1);
    Machine ten(0.0, {10.0}, {30.0, 60.0}, "1000.0", 10);
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(spm::kBeltNames[k]);
        EXPECT_EQ(ten.belt_source(k)->s_turns(), 10);
        EXPECT_EQ(ten.belt_source(k)->s_direction(), static_cast<int>(spm::kBeltSigns[k]));
    }
    const auto a = one.run_maps(), b = ten.run_maps();
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 2u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(testing::Message() << a[i].angle << " degrees");
        // The file and the table print 6 digits.
        EXPECT_NEAR(b[i].Ld, 100.0 * a[i].Ld, 2e-5 * b[i].Ld);
        EXPECT_NEAR(b[i].Lq, 100.0 * a[i].Lq, 2e-5 * b[i].Lq);
        EXPECT_NEAR(b[i].Ld_mid, 100.0 * a[i].Ld_mid, 2e-5 * b[i].Ld_mid);
        EXPECT_NEAR(b[i].Lq_mid, 100.0 * a[i].Lq_mid, 2e-5 * b[i].Lq_mid);
    }
    const auto* ports = static_cast<fem2d_PortList*>(ten.system.port_list);
    ASSERT_EQ(ports->head->count_1, 6);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(ports->head->pid_1[k], static_cast<int>(spm::kBeltSigns[k]))
            << spm::kBeltNames[k];
}

TEST(MotorDqMaps, NewtonPassesAndFrozenPermeabilitiesOfACurveIron)
{
    // Iron on the B-H curve of mu_r 1000 (a straight line to 1e5 A/m): the
    // Newton passes run and each triangle records its permeability per
    // angle, and the maps equal those of the linear iron.
    const double mu = 4e-7 * std::numbers::pi * 1000.0;
    char curve[256];
    std::snprintf(curve, sizeof curve,
                  R"({"bh_curve": {"num": 3, "H": [0.0, 5e4, 1e5], "B": [0.0, %.17g, %.17g]}})",
                  mu * 5e4, mu * 1e5);
    Machine linear(8e5, {10.0}, {30.0, 60.0});
    Machine curved(8e5, {10.0}, {30.0, 60.0}, curve);
    const auto a = linear.run_maps();
    std::string out;
    const auto b = curved.run_maps(&out);
    EXPECT_NE(out.find("nonlinear iteration=2"), std::string::npos);
    EXPECT_NE(out.find("iteration 2, error = "), std::string::npos);
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 2u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The Newton passes stop at sum dx^2 / sum x^2 below 1e-7.
        EXPECT_NEAR(b[i].Ld, a[i].Ld, 1e-4 * a[i].Ld) << a[i].angle;
        EXPECT_NEAR(b[i].Lq, a[i].Lq, 1e-4 * a[i].Lq) << a[i].angle;
        EXPECT_NEAR(b[i].torque, a[i].torque, 1e-4 * std::fabs(a[i].torque)) << a[i].angle;
    }
    int recorded = 0;
    for (const fem2d_Triangle* t = curved.mesh.triangles->head; t; t = t->next)
        if (t->nu_table && t->nu_table->y_value(0) > 0.0 && t->nu_table->y_value(1) > 0.0)
            ++recorded;
    EXPECT_GT(recorded, 0);
}

TEST(MotorDqMaps, AnAxisWithoutCurrentHasNoInductanceAndTheStateIsPutBack)
{
    // 0 degrees: id = 0; 90 degrees: iq = sqrt(2) I cos(pi/2), 6e-17 of it.
    Machine m(8e5, {0.0, 10.0}, {0.0, 90.0});
    std::vector<double> values, magnets;
    for (const fem_Source* s : m.system.source_list->sources) {
        values.push_back(s->s_value());
        magnets.push_back(s->value(0));
    }
    std::string out;
    const auto points = m.run_maps(&out);
    ASSERT_EQ(points.size(), 4u);
    for (const auto& p : points) {
        EXPECT_TRUE(std::isfinite(p.Ld) && std::isfinite(p.Lq) && std::isfinite(p.torque))
            << p.I << " " << p.angle;
        EXPECT_TRUE(std::isfinite(p.Ld_mid) && std::isfinite(p.Lq_mid));
    }
    EXPECT_EQ(points[0].Ld, 0.0); // no current at all
    EXPECT_EQ(points[0].Lq, 0.0);
    EXPECT_EQ(points[2].Ld, 0.0); // 10 A at 0 degrees: q axis only
    EXPECT_GT(points[2].Lq, 0.0);
    EXPECT_GT(points[3].Ld, 0.0); // 10 A at 90 degrees: d axis only
    EXPECT_EQ(points[3].Lq, 0.0);
    EXPECT_NE(out.find("Warning:"), std::string::npos);
    EXPECT_EQ(out.find("nan"), std::string::npos);
    EXPECT_EQ(out.find("inf"), std::string::npos);

    // Magnets, source values and frozen flags as before; the D, Q ports
    // list every coil source.
    std::size_t k = 0;
    for (const fem_Source* s : m.system.source_list->sources) {
        if (k < values.size()) {
            EXPECT_EQ(s->s_value(), values[k]);
            EXPECT_EQ(s->value(0), magnets[k]);
        }
        ++k;
    }
    for (const fem2d_Triangle* t = m.mesh.triangles->head; t; t = t->next)
        EXPECT_FALSE(t->nu_frozen);
    const auto* ports = static_cast<fem2d_PortList*>(m.system.port_list);
    ASSERT_EQ(ports->count, 2);
    EXPECT_STREQ(ports->head->name, "D");
    EXPECT_STREQ(ports->tail->name, "Q");
    EXPECT_EQ(ports->head->count_0, 6);
    EXPECT_EQ(ports->head->pid_1[0], -1) << "belt A's direction";
}

TEST(MotorDqMaps, FormulationTwoGivesTheMapsOfTheVectorPotential)
{
    // Its first pass would solve nothing: the vector-potential pass alone runs.
    Machine zero(8e5), two(8e5);
    two.system.formulation = 2;
    const auto a = zero.run_maps(), b = two.run_maps();
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].Ld, a[0].Ld);
    EXPECT_EQ(b[0].Lq, a[0].Lq);
    EXPECT_EQ(b[0].torque, a[0].torque);
}

TEST(MotorDqMaps, RefusedInputs)
{
    Machine m(8e5);
    fem2d_CircuitExtraction ext;
    ext.fem2d_sys = &m.system;
    ext.fem2d_mesh = &m.mesh;
    m.system.formulation = 1;
    try {
        ext.inductance_extraction_motorapp_FPM();
        ADD_FAILURE() << "formulation 1 accepted";
    } catch (const yException2D& e) {
        EXPECT_EQ(e.type, 11);
        EXPECT_EQ(e.code, 35);
    }
    m.system.formulation = 0;
    delete m.system.parameters.back();
    m.system.parameters.pop_back();
    try {
        ext.inductance_extraction_motorapp_FPM();
        ADD_FAILURE() << "missing angle grid accepted";
    } catch (const yException2D& e) {
        EXPECT_EQ(e.type, 10);
        EXPECT_NE(e.message.find("e_angle_effi_map"), std::string::npos);
    }
}

// The fixed-grid variant's table: per level (400, 515 A) and angle (30,
// 45, 50, 80 degrees) the incremental Ld and the apparent Lq.
struct VariantRow {
    double angle, Ld, Lq, torque;
};
std::vector<VariantRow> run_variant(Machine& m, std::string* text = nullptr)
{
    fem2d_CircuitExtraction ext;
    ext.fem2d_sys = &m.system;
    ext.fem2d_mesh = &m.mesh;
    testing::internal::CaptureStdout();
    ext.inductance_extraction_motorapp2();
    const std::string out = testing::internal::GetCapturedStdout();
    if (text)
        *text = out;
    std::vector<VariantRow> rows;
    for (std::size_t at = out.find("angle="); at != std::string::npos;
         at = out.find("angle=", at + 1)) {
        VariantRow r{};
        if (std::sscanf(out.c_str() + at, "angle=%lf Ldd=%lf  Lqq=%lf torque=%lf", &r.angle, &r.Ld,
                        &r.Lq, &r.torque) == 4)
            rows.push_back(r);
    }
    return rows;
}

TEST(MotorDqMaps, FixedGridVariantMeetsTheBeltMatrixAndSeesThroughTheMagnets)
{
    // Power-invariant rows at -15 degrees, coil density i / 4 / S x s, flux
    // sums without area or turns, x 32: for a linear machine without
    // magnets Ld = 8 / l sum_bc d_b s_b d_c s_c S_c L_bc at every level
    // and angle (d_b the row entry of belt b's phase, l the length), the
    // same with the q rows for Lq.
    Machine bare(0.0);
    const auto L = belt_inductances(bare);
    // Phases A, B, C at offsets 0, -120, +120 degrees.
    const double theta = -15.0 * std::numbers::pi / 180.0, k = std::sqrt(2.0 / 3.0);
    const double offsets[3] = {0.0, -2.0 * std::numbers::pi / 3.0, 2.0 * std::numbers::pi / 3.0};
    double d[3], q[3];
    for (int p = 0; p < 3; ++p) {
        d[p] = k * std::cos(theta + offsets[p]);
        q[p] = k * std::sin(theta + offsets[p]);
    }
    double Ld = 0.0, Lq = 0.0;
    for (int b = 0; b < 6; ++b)
        for (int c = 0; c < 6; ++c) {
            fem2d_Domain* dc = bare.mesh.domains->get_domain_by_id(spm::kFirstBelt + c);
            dc->compute_area(bare.mesh.triangles);
            const double w =
                spm::kBeltSigns[b] * spm::kBeltSigns[c] * dc->area * L[b][c] * 8.0 / kLength;
            Ld += d[phase_of_belt(b)] * d[phase_of_belt(c)] * w;
            Lq += q[phase_of_belt(b)] * q[phase_of_belt(c)] * w;
        }
    const auto plain = run_variant(bare);
    ASSERT_EQ(plain.size(), 8u);
    for (const auto& r : plain) {
        // The table prints 6 digits.
        EXPECT_NEAR(r.Ld, Ld, 2e-6 * std::fabs(Ld)) << r.angle;
        EXPECT_NEAR(r.Lq, Lq, 2e-6 * std::fabs(Lq)) << r.angle;
    }
    EXPECT_DOUBLE_EQ(plain[0].angle, 30.0);
    EXPECT_DOUBLE_EQ(plain[7].angle, 80.0);
    int vtk_files = 0; // one per port, rewritten by every solve
    for (const auto& f : std::filesystem::directory_iterator(bare.dir.path()))
        vtk_files += f.path().extension() == ".vtk";
    EXPECT_EQ(vtk_files, 2);

    // The magnets stay on: the 1 A difference removes their flux from the
    // incremental Ld, while the apparent Lq carries it.
    Machine magnets(8e5);
    const auto with = run_variant(magnets);
    ASSERT_EQ(with.size(), 8u);
    double moved = 0.0;
    for (std::size_t i = 0; i < with.size(); ++i) {
        EXPECT_NEAR(with[i].Ld, Ld, 2e-6 * std::fabs(Ld)) << with[i].angle;
        moved = std::max(moved, std::fabs(with[i].Lq - Lq) / std::fabs(Lq));
    }
    EXPECT_GT(moved, 1e-3);
}

// The phase-port sweep over steps + 1 positions of the rotor.
void sweep(Machine& m, int steps)
{
    m.system.motion_list->head->steps_motion = steps;
    m.system.time_step = 1e-4;
    m.system.target_speed = 3000.0; // 1.8 degrees per position
    fem2d_CircuitExtraction ext;
    testing::internal::CaptureStdout();
    ext.extraction_rotation_motorapp(&m.system, &m.mesh);
    testing::internal::GetCapturedStdout();
}

double entry(const Fem2d_Sys& sys, int p, int q)
{
    const fem_Circuit_Port* port = static_cast<fem2d_PortList*>(sys.port_list)->head;
    for (int k = 0; k < p; ++k)
        port = port->next;
    const fem_PortParam* e = port->param_list;
    for (int k = 0; k < q; ++k)
        e = e->next;
    return static_cast<const fem_Circuit_Param*>(e)->port_value(0);
}

TEST(MotorRotorSweep, PhasePortsAtTheStartMatchTheBeltMatrix)
{
    // Ports A, B, C hold the belts named exactly so (A, B, C: the go belts),
    // driven per unit length: L_pq = L_belt(p)belt(q) / l of the port
    // extraction, which multiplies by the length l.
    Machine m(0.0);
    const auto L = belt_inductances(m);
    sweep(m, 0);
    const int belt[3] = {0, 2, 4}; // "A", "B", "C"
    for (int p = 0; p < 3; ++p)
        for (int q = 0; q < 3; ++q)
            EXPECT_NEAR(entry(m.system, p, q), L[belt[p]][belt[q]] / kLength,
                        1e-9 * std::fabs(L[0][0]) / kLength)
                << p << q;
    ASSERT_EQ(static_cast<fem2d_PortList*>(m.system.port_list)->count, 3);
}

TEST(MotorRotorSweep, OneRecordPerPositionAndTheMeshPutBack)
{
    Machine m(0.0);
    std::vector<std::array<double, 2>> before;
    for (const fem2d_Point* p = m.mesh.points->head; p; p = p->next)
        before.push_back({p->x, p->y});
    sweep(m, 2);
    int n = 0;
    for (const fem2d_Solution* s = m.system.solution_list->first; s; s = s->next, ++n) {
        EXPECT_EQ(s->sample, n);
        EXPECT_NE(s->nodal_values, nullptr) << "position " << n;
    }
    EXPECT_EQ(n, 3);
    EXPECT_EQ(m.system.solution_list->last->sample, 2);
    std::size_t k = 0;
    for (const fem2d_Point* p = m.mesh.points->head; p && k < before.size(); p = p->next, ++k) {
        EXPECT_NEAR(p->x, before[k][0], 1e-12);
        EXPECT_NEAR(p->y, before[k][1], 1e-12);
    }
    // The last position's matrix: reciprocal, positive self terms.
    for (int p = 0; p < 3; ++p) {
        EXPECT_GT(entry(m.system, p, p), 0.0);
        for (int q = 0; q < 3; ++q)
            EXPECT_NEAR(entry(m.system, p, q), entry(m.system, q, p), 1e-8 * entry(m.system, 0, 0));
    }
}

TEST(MotorRotorSweep, RefusesACoilCountThatIsNotThreeTimesThePhasePorts)
{
    // Four coil sources (A, B, A, C) leave room for one per phase port;
    // phase A has two.
    Machine m(0.0);
    static char second_a[] = "A";
    m.belt_source(3)->set_name(second_a); // "AA"
    m.belt_source(1)->set_type(2);        // "CC" and "BB" no coils
    m.belt_source(5)->set_type(2);
    try {
        sweep(m, 0);
        ADD_FAILURE() << "four coils accepted";
    } catch (const yExceptionLib& e) {
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(e.type, 3);
        EXPECT_EQ(e.code, 1050031);
    }
}

TEST(MotorRotorSweep, RefusesAFirstMotionThatDoesNotTurn)
{
    Machine m(0.0);
    m.system.motion_list->head->rotation_flag = false;
    m.system.motion_list->head->translation_flag = true;
    fem2d_CircuitExtraction ext;
    EXPECT_THROW(ext.extraction_rotation_motorapp(&m.system, &m.mesh), yException2D);
}

} // namespace

namespace {

struct SweepResult {
    std::string out;
    std::vector<std::vector<double>> fields; // every position's A by point id
    double L[3][3] = {};                     // the last position's phase-port matrix
};

SweepResult run_sweep(int steps)
{
    Machine m(0.0);
    m.system.motion_list->head->steps_motion = steps;
    m.system.time_step = 1e-4;
    m.system.target_speed = 3000.0;
    fem2d_CircuitExtraction ext;
    SweepResult r;
    testing::internal::CaptureStdout();
    ext.extraction_rotation_motorapp(&m.system, &m.mesh);
    r.out = testing::internal::GetCapturedStdout();
    for (const fem2d_Solution* s = m.system.solution_list->first; s; s = s->next)
        if (s->nodal_values)
            r.fields.emplace_back(s->nodal_values, s->nodal_values + s->num_points);
    for (int p = 0; p < 3; ++p)
        for (int q = 0; q < 3; ++q)
            r.L[p][q] = entry(m.system, p, q);
    return r;
}

} // namespace

// The phase-port sweep under mpirun: at every rotor position every rank
// assembles the stiffness of its own triangles of the turned mesh,
// factorised at the first port and substituted for the others; every
// position's field and the last position's matrix agree with rank 0's road.
TEST(DistributedPasses, PhasePortSweepGivesRankZerosAnswer)
{
    SweepResult spread, alone;
    if (!test_support::both_roads(
            1, [] { return run_sweep(2); }, spread, alone))
        return;
    test_support::expect_spread_note(spread.out, alone.out);
    ASSERT_EQ(alone.fields.size(), 3u);
    ASSERT_EQ(spread.fields.size(), alone.fields.size());
    for (std::size_t k = 0; k < alone.fields.size(); ++k)
        EXPECT_LT(test_support::relative_difference(spread.fields[k], alone.fields[k]), 1e-10)
            << "position " << k;
    for (int p = 0; p < 3; ++p)
        for (int q = 0; q < 3; ++q)
            EXPECT_NEAR(spread.L[p][q], alone.L[p][q], 1e-10 * std::fabs(alone.L[0][0])) << p << q;
    EXPECT_GT(test_support::relative_difference(alone.fields[0], alone.fields[2]),
              1e-6); // the rotor turned
}

// The d-q maps of a saturating iron under mpirun, on the sweep's grid and
// on the fixed grid of the variant: every rank assembles the stiffness of
// its own triangles (factorised once, substituted at every grid point),
// each Newton pass's Jacobian and the frozen permeabilities' matrix (with
// the outer boundary at a value other than 0, the ranks lift it: rank 0's
// load lifts none). The last field and the permeabilities the Newton
// passes recorded agree with rank 0's road to 1e-9, the printed maps to
// their digits.
TEST(DistributedPasses, DqMapsOfASaturatingIronGiveRankZerosAnswer)
{
    struct Run {
        std::vector<Machine::Point> points;
        std::vector<VariantRow> rows; // the variant's
        std::vector<double> nu;       // every recorded table entry, triangle by triangle
        std::vector<double> field;    // the last solve's A by point id
        std::string out;
    };
    enum Case { kSweep, kVariant, kLiftedSweep };
    for (const Case c : {kSweep, kVariant, kLiftedSweep}) {
        const bool variant = c == kVariant;
        const auto run = [c, variant] {
            constexpr const char* kCurve =
                R"({"bh_curve": {"num": 5, "H": [0, 100, 200, 400, 1000], "B": [0, 0.5, 0.9, 1.2, 1.4]}})";
            Machine m(8e5, {10.0, 400.0}, {30.0, 60.0}, kCurve);
            for (fem2d_Dirichlet* d = m.system.bndcd_list->dirichlet_head; d && c == kLiftedSweep;
                 d = d->next)
                d->set_value(1e-4); // Wb/m
            Run r;
            if (variant)
                r.rows = run_variant(m, &r.out);
            else
                r.points = m.run_maps(&r.out);
            for (const fem2d_Triangle* t = m.mesh.triangles->head; t; t = t->next)
                for (int k = 0; t->nu_table && k < t->nu_table->count; ++k)
                    r.nu.push_back(t->nu_table->y_value(short(k)));
            r.field.assign(m.mesh.points->solution, m.mesh.points->solution + m.mesh.points->count);
            return r;
        };
        Run spread, alone;
        if (!test_support::both_roads(1, run, spread, alone))
            continue;
        test_support::expect_spread_note(spread.out, alone.out);
        EXPECT_NE(alone.out.find("iteration 3, error = "), std::string::npos)
            << c;                // the iron saturates
        if (c == kLiftedSweep) { // the outer boundary's points hold its value
            EXPECT_GT(std::count(alone.field.begin(), alone.field.end(), 1e-4), 0);
        }
        EXPECT_EQ(alone.points.size(), variant ? 0u : 4u);
        EXPECT_EQ(alone.rows.size(), variant ? 8u : 0u);
        EXPECT_EQ(spread.points.size(), alone.points.size());
        EXPECT_EQ(spread.rows.size(), alone.rows.size());
        EXPECT_EQ(alone.nu.empty(), variant); // the variant records no permeabilities
        // The working points' reluctivities, at the curve's knee, carry the
        // field's rounding tenfold; the field itself, after the saturating
        // passes, carries it a few times over (1.06e-10 seen in the
        // sanitizer's build of the lifted sweep).
        EXPECT_LT(test_support::relative_difference(spread.nu, alone.nu), 1e-9) << c;
        EXPECT_LT(test_support::relative_difference(spread.field, alone.field), 1e-9) << c;
        // Ldq.csv and the tables print 7 digits.
        for (std::size_t k = 0; k < std::min(alone.points.size(), spread.points.size()); ++k) {
            const Machine::Point& a = alone.points[k];
            const Machine::Point& b = spread.points[k];
            EXPECT_NEAR(b.Ld, a.Ld, 1e-6 * std::fabs(a.Ld)) << k;
            EXPECT_NEAR(b.Lq, a.Lq, 1e-6 * std::fabs(a.Lq)) << k;
            EXPECT_NEAR(b.Ld_mid, a.Ld_mid, 1e-6 * std::fabs(a.Ld_mid)) << k;
            EXPECT_NEAR(b.torque, a.torque, 1e-6 * std::fabs(a.torque)) << k;
        }
        for (std::size_t k = 0; k < std::min(alone.rows.size(), spread.rows.size()); ++k) {
            EXPECT_NEAR(spread.rows[k].Ld, alone.rows[k].Ld, 1e-6 * std::fabs(alone.rows[k].Ld))
                << k;
            EXPECT_NEAR(spread.rows[k].Lq, alone.rows[k].Lq, 1e-6 * std::fabs(alone.rows[k].Lq))
                << k;
        }
    }
}
