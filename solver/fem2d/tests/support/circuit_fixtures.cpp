/*
 * Builds two field-circuit test problems, a transformer and a machine, and supplies the means to
 * solve them and read results back. Each problem is a mesh, a JSON text and a list of winding
 * ports that rely on the same domain numbers, so a number changed in one must change in the
 * others. extracted_inductances puts the ports into the system, solves through run_magnetostatic
 * and then reads the same ports again. run_magnetostatic in turn goes through captured, which
 * keeps the solver's printing out of the test output. read_table stands apart and parses a table
 * from disk.
 */
#include "support/circuit_fixtures.h"

#include "support/machine_files.h"
#include "support/read_problem.h"

#include "Fem2d_Sys.h"
#include "fem2d_MagnetoStatic.h"
#include "fem2d_PortList.h"
#include "fem_Circuit_Param.h"
#include "fem_Circuit_Port.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <sstream>

namespace ms_files {

std::string captured(const std::function<void()>& body, const std::filesystem::path& folder)
{
    const std::filesystem::path before = std::filesystem::current_path();
    // The folder changes before the capture starts, so a folder that cannot be entered throws with
    // no capture left open.
    if (!folder.empty())
        std::filesystem::current_path(folder);
    testing::internal::CaptureStdout();
    try {
        body();
    } catch (...) {
        // The capture must end on this path too: googletest allows one stdout capture at a time,
        // and an open one would make the next call abort. The text gathered so far is dropped.
        testing::internal::GetCapturedStdout();
        std::filesystem::current_path(before);
        throw;
    }
    std::filesystem::current_path(before);
    return testing::internal::GetCapturedStdout();
}

int run_magnetostatic(ReadProblem& pb, std::string* output)
{
    int status = -1;
    const std::string text = captured([&pb, &status] {
        fem2d_MagnetoStatic ms;
        status = ms.fem2d_magnetostatic(pb.sys.get(), pb.mesh.get());
    });
    if (output)
        *output = text;
    return status;
}

std::vector<std::vector<double>>
extracted_inductances(ReadProblem& pb, const std::vector<WindingPort>& windings, std::string* out)
{
    auto* list = new fem2d_PortList;
    for (const WindingPort& w : windings) {
        auto* port = new fem_Circuit_Port;
        port->set_name(w.name);
        // One pair is stored per domain, the domain number in pid_0 and its direction in pid_1, so
        // signs must be as long as domains. The primary winding gives the pairs (1, 1) and (2,
        // -1).
        port->count_0 = port->count_1 = static_cast<int>(w.domains.size());
        port->init_pid();
        for (std::size_t k = 0; k < w.domains.size(); ++k) {
            port->set_pid_0(static_cast<int>(k), w.domains[k]);
            port->set_pid_1(static_cast<int>(k), w.signs[k]);
        }
        (list->tail ? list->tail->next : list->head) = port;
        // The new port was linked behind the old tail, or as head of an empty list, so tail may
        // move only now. Appending keeps the ports in the order of windings, which makes row i of
        // the result belong to windings[i].
        list->tail = port;
        ++list->count;
    }
    // Pointers into the system's earlier port list are dead from here on. The new list stays in
    // the system after the return, so it must live on the heap.
    delete static_cast<fem2d_PortList*>(pb.sys->port_list);
    pb.sys->port_list = list;
    pb.sys->has_ports = true;
    run_magnetostatic(pb, out);
    std::vector<std::vector<double>> L;
    // The solve has to come first, as the rows are built from what each port's param_list holds
    // after it. A port with an empty param_list gives an empty row.
    for (const fem_Circuit_Port* port = list->head; port; port = port->next) {
        L.emplace_back();
        for (const fem_PortParam* e = port->param_list; e; e = e->next)
            L.back().push_back(static_cast<const fem_Circuit_Param*>(e)->port_value(0));
    }
    return L;
}

Table read_table(const std::string& path)
{
    Table t;
    std::ifstream in(path);
    std::string line;
    // Labels are split at white space, so a label with a space in it would count as two. A file
    // that cannot be opened gives an empty table with counts of 0 and no exception.
    std::getline(in, line);
    std::istringstream names(line);
    for (std::string w; names >> w;)
        t.labels.push_back(w);
    in >> t.rows >> t.cols;
    // Extraction stops right after the second count; this takes the rest of that line so it is not
    // read as a row.
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::vector<double> v;
        for (double x; row >> x;)
            v.push_back(x);
        // Blank lines, and lines that do not start with a number, add no row. The declared counts
        // are not compared with the rows found, which leaves that check to the caller.
        if (!v.empty())
            t.values.push_back(v);
    }
    return t;
}

Mesh transformer_mesh()
{
    // The region borders 1, 2, 3, 4 and 5 are multiples of the cell size 6 / 24 = 0.25, so they
    // fall on grid lines. For example (1.5, 4) is in the upper half and left of the core, which
    // gives kPrimaryGo.
    return rectangle(24, 24, 6.0, 6.0, [](double x, double y) {
        const bool upper = y > 3.0;
        if (y > 1.0 && y < 5.0) {
            if (x > 2.0 && x < 4.0)
                return 5;
            if (x > 1.0 && x < 2.0)
                return upper ? kPrimaryGo : kSecondaryGo;
            if (x > 4.0 && x < 5.0)
                return upper ? kPrimaryReturn : kSecondaryReturn;
        }
        return 6;
    });
}

std::string transformer_json(const std::vector<CircuitSpec>& circuits, double dt, int steps,
                             const char* unit, double thickness)
{
    char head[128];
    // The buffer is small: the fixed text takes some 80 characters and the thickness up to 24, so
    // unit has to stay a short name. 17 significant digits let a double be read back exactly.
    std::snprintf(head, sizeof head, R"({
  "title": "transformer leg",
  "version": "v1.1",
  "Unit": "%s",
  "thickness": %.17g,)",
                  unit, thickness);
    std::string text = head;
    text += R"(
  "Domain": {"num": 6, "items": [
    {"id": 1, "name": "primary go", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "primary return", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 3, "name": "secondary go", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 4, "name": "secondary return", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 5, "name": "core", "materialID": 2, "is_force": false, "is_eddycurrent": false},
    {"id": 6, "name": "air", "materialID": 3, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 3, "items": [
    {"name": "copper", "id": 1, "mu_r": 1.0},
    {"name": "core", "id": 2, "mu_r": 200.0},
    {"name": "air", "id": 3, "mu_r": 1.0}]},
  "ProblemType": "ms",
  "ms": {
    "Problem Description": {"Formulation": {"type": "primal"}, "Solver": {"type": "direct")";
    // The "Solver" object is still open here, so the time block lands inside it; the braces added
    // next close it and "Problem Description".
    if (!circuits.empty()) {
        char time[256];
        std::snprintf(time, sizeof time, R"(, "time": {"apply": true, "dt": %.17g, "steps": %d})",
                      dt, steps);
        text += time;
    }
    text += R"(}},
    "Boundary Condition": {"num": 4, "items": [)";
    // The loop relies on the side numbers from kBottom to kLeft being four in a row, to match the
    // "num" of 4 written above.
    for (int side = kBottom; side <= kLeft; ++side)
        text += std::string(side > kBottom ? "," : "") + R"(
      {"Dirichlet": {"geo_type": "p", "geo_id": )" +
                std::to_string(side) +
                R"(, "name": "border", "v_type": "scalar const", "value": 0.0}})";
    text += "]}";
    if (!circuits.empty())
        text += ",\n    " + circuits_json(circuits);
    return text + "\n  }\n}\n";
}

std::vector<WindingPort> transformer_windings()
{
    return {{"primary", {kPrimaryGo, kPrimaryReturn}, {1, -1}},
            {"secondary", {kSecondaryGo, kSecondaryReturn}, {1, -1}}};
}

Mesh machine_mesh()
{
    machine_files::Sector g;
    g.span = 360.0;
    g.n_theta = 72;
    g.rotor_rings = 4;
    g.air_rings = 6;
    Mesh m = machine_files::sector(g);
    // Within 30 degrees of a, on the circle.
    const auto near = [](double angle, double a) {
        // The remainder brings the difference into -180 to 180, which matters because atan2 gives
        // negative angles below the x axis. The direction 240 arrives as -120, and -120 - 240 =
        // -360 leaves 0, so it counts as near.
        return std::fabs(std::remainder(angle - a, 360.0)) < 30.0;
    };
    for (Triangle& t : m.triangles) {
        // Rotor and band triangles keep their domains; only air is turned into winding.
        if (t.domain != machine_files::kAir)
            continue;
        const double x = (m.nodes[t.a][0] + m.nodes[t.b][0] + m.nodes[t.c][0]) / 3.0;
        const double y = (m.nodes[t.a][1] + m.nodes[t.b][1] + m.nodes[t.c][1]) / 3.0;
        const double r = std::hypot(x, y), angle = std::atan2(y, x) * 180.0 / std::numbers::pi;
        // The centroid is tested, and the limits sit just outside the ring borders at 12.08 and
        // 15.25, so whole rings are taken and the windings have no ragged edge.
        if (r < 12.0 || r > 15.3)
            continue;
        // The four windows do not overlap: those round 0 and 60 only meet at 30, and those round
        // 180 and 240 at 210. The order of the tests therefore does not matter, and what lies
        // between the windings stays air.
        if (near(angle, 0.0))
            t.domain = kPhaseAGo;
        else if (near(angle, 180.0))
            t.domain = kPhaseAReturn;
        else if (near(angle, 60.0))
            t.domain = kPhaseBGo;
        else if (near(angle, 240.0))
            t.domain = kPhaseBReturn;
    }
    return m;
}

std::string machine_json(const std::vector<CircuitSpec>& circuits, double mx, double my, double dt,
                         int steps)
{
    char head[4096];
    std::snprintf(head, sizeof head, R"({
  "title": "machine with two windings",
  "version": "v1.1",
  "Unit": "m",
  "thickness": 1.0,
  "nr_sym": 1,
  "Domain": {"num": 7, "items": [
    {"id": 1, "name": "rotor", "materialID": 1, "is_force": true, "is_eddycurrent": false},
    {"id": 2, "name": "band", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 3, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 4, "name": "a go", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 5, "name": "a return", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 6, "name": "b go", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 7, "name": "b return", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "air", "id": 1, "mu_r": 1.0}]},
  "ProblemType": "ms",
  "ms": {
    "Problem Description": {"Formulation": {"type": "primal"}, "Solver": {"type": "direct",
      "time": {"apply": true, "dt": %.17g, "steps": %d}}},
    "Source": {"num": 1, "items": [
      {"PermanentMagnet": {"name": "magnet", "value": [%.17g, %.17g], "v_type": "vector const",
                           "geo_type": "d", "geo_id": 1}}]},
    "Boundary Condition": {"num": 1, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": %d, "name": "outer", "v_type": "scalar const", "value": 0.0}}]},
    )",
                  dt, steps, mx, my, machine_files::kOuterCircle);
    // The text in head ends with a comma inside "ms", so the circuits block always follows,
    // whereas transformer_json leaves it out for an empty list.
    return head + circuits_json(circuits) + "\n  }\n}\n";
}

std::vector<WindingPort> machine_windings()
{
    return {{"a", {kPhaseAGo, kPhaseAReturn}, {1, -1}}, {"b", {kPhaseBGo, kPhaseBReturn}, {1, -1}}};
}

} // namespace ms_files
