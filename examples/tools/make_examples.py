#!/usr/bin/env python3
"""Writes the example problem folders (output/Kor.json + output/Kor.prbmsh).

Each mesh is a structured grid of rectangles, each cut into two triangles,
with coordinates written in mm. The reader takes them in mm under either
"Unit"; under "m" (the magnetic examples) the problem's values are plain SI
(A/m^2, A/m) and the fields come out in T, while under "mm" values per
length are taken per mm.
Boundary edges carry references 1 (bottom), 2 (right), 3 (top), 4 (left);
the element line lists, after the three nodes, the references of the sides
(n0,n1), (n0,n2), (n1,n2). Run from anywhere: the folders are written
beside this script's parent folder.
"""
import json
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def grid(xs, ys, region_of):
    """Nodes and triangles of the grid xs x ys; region_of(cx, cy) numbers each cell."""
    nx, ny = len(xs), len(ys)
    nodes = [(x, y) for y in ys for x in xs]
    tris = []
    for j in range(ny - 1):
        for i in range(nx - 1):
            a = j * nx + i
            b, c, d = a + 1, a + 1 + nx, a + nx
            cx, cy = 0.5 * (xs[i] + xs[i + 1]), 0.5 * (ys[j] + ys[j + 1])
            region = region_of(cx, cy)
            tris.append((region, a, b, c))
            tris.append((region, a, c, d))
    return nodes, tris


def side_reference(nodes, p, q, box):
    (x0, y0, x1, y1) = box
    (px, py), (qx, qy) = nodes[p], nodes[q]
    eps = 1e-12 * max(x1 - x0, y1 - y0)
    if abs(py - y0) < eps and abs(qy - y0) < eps:
        return 1
    if abs(px - x1) < eps and abs(qx - x1) < eps:
        return 2
    if abs(py - y1) < eps and abs(qy - y1) < eps:
        return 3
    if abs(px - x0) < eps and abs(qx - x0) < eps:
        return 4
    return 0


def write_prbmsh(path, nodes, tris, title):
    xs = [x for x, _ in nodes]
    ys = [y for _, y in nodes]
    box = (min(xs), min(ys), max(xs), max(ys))
    with open(path, "w") as f:
        f.write("; %s\nPRBMSH v1.0\nNode  {%d}\n" % (title, len(nodes)))
        for k, (x, y) in enumerate(nodes):
            f.write("  %d  %.17g  %.17g  0\n" % (k, x, y))
        f.write("Element  {%d}\n" % len(tris))
        for k, (region, a, b, c) in enumerate(tris):
            n = sorted((a, b, c))
            refs = [side_reference(nodes, n[0], n[1], box), side_reference(nodes, n[0], n[2], box),
                    side_reference(nodes, n[1], n[2], box)]
            f.write("  %d TRI3LIN  %d  %d %d %d  %d %d %d\n" % (k, region, n[0], n[1], n[2], *refs))


def write_problem(name, nodes, tris, problem, request=None):
    """Writes the problem folder; request, when given, is its post-processing
    request (output/postprocessing.json), evaluated by runnex after the solve."""
    folder = os.path.join(ROOT, name, "output")
    os.makedirs(folder, exist_ok=True)
    write_prbmsh(os.path.join(folder, "Kor.prbmsh"), nodes, tris, problem["title"])
    with open(os.path.join(folder, "Kor.json"), "w") as f:
        json.dump(problem, f, indent=2)
        f.write("\n")
    if request is not None:
        with open(os.path.join(folder, "postprocessing.json"), "w") as f:
            json.dump(request, f, indent=2)
            f.write("\n")


def linspace(a, b, n):
    return [a + (b - a) * k / n for k in range(n + 1)]


def dirichlet(geo_id, name, value):
    return {"Dirichlet": {"geo_type": "p", "geo_id": geo_id, "name": name, "v_type": "scalar const",
                          "value": value}}


def capacitor():
    """Plates 10 mm wide, 2 mm apart, 1 V; the sides are left free (no fringe
    field: the model is one cell of an infinitely wide capacitor)."""
    nodes, tris = grid(linspace(0.0, 10.0, 10), linspace(0.0, 2.0, 4), lambda cx, cy: 1)
    write_problem("capacitor", nodes, tris, {
        "title": "parallel-plate capacitor",
        "version": "v1.1",
        "Unit": "mm",
        "Domain": {"num": 1, "items": [
            {"id": 1, "name": "gap", "materialID": 1, "is_force": False, "is_eddycurrent": False}]},
        "Material": {"num": 1, "items": [{"name": "vacuum", "id": 1, "eps_r": 1.0}]},
        "ProblemType": "es",
        "es": {
            "Problem Description": {"Solver": {"type": "direct", "direct": {"type": "mumps"}}},
            "Boundary Condition": {"num": 2, "items": [dirichlet(1, "ground", 0.0), dirichlet(3, "plate", 1.0)]},
        },
    }, request={"postprocessing_1": {"type": "Field", "Field": {"name": "Mag_E"}}})


def inside(cx, cy, x0, y0, x1, y1):
    return x0 < cx < x1 and y0 < cy < y1


def magnetic_domain(did, name, material):
    return {"id": did, "name": name, "materialID": material, "is_force": False, "is_eddycurrent": False}


def magnetic_circuit():
    """A square iron core (30 mm, legs 7 mm) with a 2 mm air gap in its right
    leg, driven by a coil around its left leg (+J inside the window, -J
    outside), in a 60 mm air box with A = 0 on the outline. The iron
    follows a B-H curve, so the solve is nonlinear."""
    def region(cx, cy):
        if inside(cx, cy, 22, 24, 26, 36):
            return 3  # coil, +J
        if inside(cx, cy, 11, 24, 15, 36):
            return 4  # coil, -J
        in_core = inside(cx, cy, 15, 15, 45, 45) and not inside(cx, cy, 22, 22, 38, 38)
        in_gap = inside(cx, cy, 38, 29, 45, 31)
        return 2 if in_core and not in_gap else 1

    nodes, tris = grid(linspace(0.0, 60.0, 60), linspace(0.0, 60.0, 60), region)
    # 40 A/mm^2 over the 48 mm^2 coil side are 1920 ampere-turns, which take
    # the core into the knee of its curve.
    current_density = 4.0e7  # A/m^2
    write_problem("magnetic_circuit", nodes, tris, {
        "title": "nonlinear magnetic circuit",
        "version": "v1.1",
        "Unit": "m",
        "Domain": {"num": 4, "items": [magnetic_domain(1, "air", 1), magnetic_domain(2, "core", 2),
                                       magnetic_domain(3, "coil_in", 1), magnetic_domain(4, "coil_out", 1)]},
        "Material": {"num": 2, "items": [
            {"name": "air", "id": 1, "mu_r": 1.0},
            {"name": "steel", "id": 2, "mu_r": {"bh_curve": {
                "num": 9,
                "H": [0, 100, 200, 400, 800, 1600, 5000, 20000, 100000],
                "B": [0, 0.6, 1.0, 1.3, 1.45, 1.55, 1.7, 1.9, 2.1]}}}]},
        "ProblemType": "ms",
        "ms": {
            "Problem Description": {"Solver": {"type": "direct", "direct": {"type": "mumps"}}},
            "Boundary Condition": {"num": 4, "items": [
                dirichlet(k, "flux wall %d" % k, 0.0) for k in (1, 2, 3, 4)]},
            "Source": {"num": 2, "items": [
                {"CurrentDensity": {"name": "J_in", "value": current_density, "v_type": "scalar const",
                                    "geo_type": "d", "geo_id": 3}},
                {"CurrentDensity": {"name": "J_out", "value": -current_density, "v_type": "scalar const",
                                    "geo_type": "d", "geo_id": 4}}]},
        },
    })


def permanent_magnet():
    """A 10 x 6 mm magnet (remanence 1.2 T along y, relative permeability
    1.05) in the middle of a 40 mm air box with A = 0 on the outline."""
    def region(cx, cy):
        return 2 if inside(cx, cy, 15, 17, 25, 23) else 1

    nodes, tris = grid(linspace(0.0, 40.0, 40), linspace(0.0, 40.0, 40), region)
    mu0 = 4e-7 * 3.141592653589793
    magnetisation = 1.2 / mu0  # A/m
    write_problem("permanent_magnet", nodes, tris, {
        "title": "permanent magnet in air",
        "version": "v1.1",
        "Unit": "m",
        "Domain": {"num": 2, "items": [magnetic_domain(1, "air", 1), magnetic_domain(2, "magnet", 2)]},
        "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0},
                                         {"name": "magnet", "id": 2, "mu_r": 1.05}]},
        "ProblemType": "ms",
        "ms": {
            "Problem Description": {"Solver": {"type": "direct", "direct": {"type": "mumps"}}},
            "Boundary Condition": {"num": 4, "items": [
                dirichlet(k, "flux wall %d" % k, 0.0) for k in (1, 2, 3, 4)]},
            "Source": {"num": 1, "items": [
                {"PermanentMagnet": {"name": "magnet", "value": [0.0, magnetisation], "v_type": "vector const",
                                     "geo_type": "d", "geo_id": 2}}]},
        },
    })


def polar_box_mesh(first, span, n_theta, radius, rotor_rings, band, air_radius, air_rings, box, box_rings):
    """Nodes and triangles of a polar mesh about the origin over [first,
    first + span] degrees (a span of 360 closes the circle): the centre, rings out to `radius` (domain 1, the rotor), one band
    ring of width `band` (domain 2), rings out to `air_radius` (domain 3),
    then rings that blend the circle into the square box [-box, box]^2
    (domain 3). Triangles are (region, a, b, c, refs of a-b, c-a, b-c) with
    references 10 on the rotor's rim, 11 on the side at `first`, 12 on the
    side at `first` + `span`, 2 and 4 on the box's right and left sides and
    3 on its top and bottom."""
    radii = [radius * k / rotor_rings for k in range(1, rotor_rings + 1)]
    radii.append(radius + band)
    radii += [radius + band + (air_radius - radius - band) * k / air_rings for k in range(1, air_rings + 1)]
    n_polar = len(radii)
    closed = span >= 360.0  # a full circle: the last ray is the first, no sides
    per_ring = n_theta if closed else n_theta + 1
    nodes = [(0.0, 0.0)]
    for k in range(n_polar + box_rings):
        for i in range(per_ring):
            t = math.radians(first + span * i / n_theta)
            c, s = math.cos(t), math.sin(t)
            if k < n_polar:
                nodes.append((radii[k] * c, radii[k] * s))
            else:
                f = (k - n_polar + 1) / box_rings
                scale = box / max(abs(c), abs(s))
                nodes.append(((1 - f) * air_radius * c + f * scale * c, (1 - f) * air_radius * s + f * scale * s))

    def node(ring, i):
        return 1 + ring * per_ring + (i % n_theta if closed else i)

    def box_reference(a, b):
        x = 0.5 * (nodes[a][0] + nodes[b][0])
        y = 0.5 * (nodes[a][1] + nodes[b][1])
        eps = 1e-9 * box
        if abs(x - box) < eps:
            return 2
        if abs(x + box) < eps:
            return 4
        return 3 if abs(abs(y) - box) < eps else 0

    tris = []
    for i in range(n_theta):
        refs = [11 if i == 0 and not closed else 0, 12 if i + 1 == n_theta and not closed else 0,
                10 if rotor_rings == 1 else 0]
        tris.append((1, 0, node(0, i), node(0, i + 1), refs))
    n_rings = n_polar + box_rings
    for k in range(n_rings - 1):
        ring = k + 1
        region = 1 if ring < rotor_rings else 2 if ring == rotor_rings else 3
        for i in range(n_theta):
            a, b, c, d = node(k, i), node(k, i + 1), node(k + 1, i + 1), node(k + 1, i)
            lower = [10 if k + 1 == rotor_rings else 0, 0, 12 if i + 1 == n_theta and not closed else 0]
            upper = [0, 11 if i == 0 and not closed else 0, box_reference(c, d) if k + 2 == n_rings else 0]
            tris.append((region, a, b, c, lower))
            tris.append((region, a, c, d, upper))
    return nodes, tris


def write_prbmsh_refs(path, nodes, tris, title):
    """A .prbmsh file whose element lines carry the given side references
    (sides a-b, a-c, b-c of the nodes as listed)."""
    with open(path, "w") as f:
        f.write("; %s\nPRBMSH v1.0\nNode  {%d}\n" % (title, len(nodes)))
        for k, (x, y) in enumerate(nodes):
            f.write("  %d  %.17g  %.17g  0\n" % (k, x, y))
        f.write("Element  {%d}\n" % len(tris))
        for k, (region, a, b, c, refs) in enumerate(tris):
            f.write("  %d TRI3LIN  %d  %d %d %d  %d %d %d\n" % (k, region, a, b, c, refs[0], refs[1], refs[2]))


# The rotating magnet: its geometry and field, shared with scripts/run.sh's report.
MAGNET_RADIUS = 0.01      # m
MAGNETISATION = 8.0e5     # A/m, along x at 0 degrees
FIELD = 0.5               # T, along y
BOX = 0.1                 # m, half-width of the box


def rotating_magnet():
    """A magnet cylinder of radius 10 mm, magnetised along x (mu_r 1), in a
    uniform field B0 along y (A = -B0 x on the box's right side, the top and
    bottom natural), modelled as the right half plane: the two halves of the
    diameter on the y axis are an anti-periodic pair. The rotor turns
    through 180 degrees in 19 positions of 10 degrees on a band of 2 degree
    steps; the torque of the full cylinder is 2 x the model's
    (pi a^2 M B0 cos theta)."""
    nodes, tris = polar_box_mesh(-90.0, 180.0, 90, MAGNET_RADIUS * 1000.0, 10, 0.5, 40.0, 12, BOX * 1000.0, 12)
    folder = os.path.join(ROOT, "rotating_magnet", "output")
    os.makedirs(folder, exist_ok=True)
    write_prbmsh_refs(os.path.join(folder, "Kor.prbmsh"), nodes, tris, "rotating magnet, half model")
    problem = {
        "title": "rotating magnet",
        "version": "v1.1",
        "Unit": "m",
        "nr_sym": 2,
        "Domain": {"num": 3, "items": [
            {"id": 1, "name": "magnet", "materialID": 1, "is_force": True, "is_eddycurrent": False},
            {"id": 2, "name": "band", "materialID": 1, "is_force": False, "is_eddycurrent": False},
            {"id": 3, "name": "air", "materialID": 1, "is_force": False, "is_eddycurrent": False}]},
        "Material": {"num": 1, "items": [{"name": "air", "id": 1, "mu_r": 1.0}]},
        "Motion": {"num": 1, "items": [{
            "id": 1, "name": "rotor", "type": "rotation", "num_mov_domains": 1, "mov_domains": [1],
            "steps_motion": 18,
            "rotation": {"rotation_angle": 10.0, "initial_angle": 0.0, "direction": [0, 0, 1]}}]},
        "ProblemType": "ms",
        "ms": {
            "Problem Description": {"Solver": {"type": "direct", "direct": {"type": "mumps"}}},
            "Source": {"num": 1, "items": [
                {"PermanentMagnet": {"name": "magnet", "value": [MAGNETISATION, 0.0], "v_type": "vector const",
                                     "geo_type": "d", "geo_id": 1}}]},
            "Boundary Condition": {"num": 2, "items": [
                {"matching_boundary": {"name": "diameter", "master": 11, "slave": 12, "sign": -1}},
                dirichlet(2, "right", -FIELD * BOX)]},
        },
    }
    with open(os.path.join(folder, "Kor.json"), "w") as f:
        json.dump(problem, f, indent=2)
        f.write("\n")
    request = {"postprocessing_1": {"type": "Table", "Table": {
        "name": "Torque", "row_parameter": 1, "num_col": 1, "columns": [{"name": "Torque"}]}}}
    with open(os.path.join(folder, "postprocessing.json"), "w") as f:
        json.dump(request, f, indent=2)
        f.write("\n")


# The eddy-current brake: its geometry and motion, shared with scripts/run.sh's report.
BRAKE_RADIUS = 0.01       # m, a
BRAKE_SIGMA = 5.8e7       # S/m, copper
BRAKE_SPEED = 10.0        # rad/s, Omega
BRAKE_FIELD = 1.0         # T, along y
BRAKE_BOX = 0.04          # m, half-width of the box
BRAKE_STEP = 1.0          # degrees per time step


def eddy_brake():
    """A copper cylinder of radius 10 mm turning at 10 rad/s in a uniform field
    of 1 T along y (A = -B0 x on the box's left and right sides, the top and
    bottom natural), full circle: the cylinder and the air ring around it
    turn on the reader's mortar ("gamma1") against the stationary air, one
    degree per time step on interface nodes every two degrees. At
    mu0 sigma Omega a^2 = 0.073 the steady braking torque per metre is
    -pi sigma Omega B0^2 a^4 / 4; the field settles within a few
    mu0 sigma a^2 / 2.405^2 = 1.3 ms, the run lasts 24 steps (42 ms)."""
    nodes, tris = polar_box_mesh(0.0, 360.0, 180, BRAKE_RADIUS * 1000.0, 10, 0.5, 20.0, 6, BRAKE_BOX * 1000.0, 6)
    folder = os.path.join(ROOT, "eddy_brake", "output")
    os.makedirs(folder, exist_ok=True)
    write_prbmsh_refs(os.path.join(folder, "Kor.prbmsh"), nodes, tris, "eddy-current brake, full circle")
    degrees_per_second = math.degrees(BRAKE_SPEED)
    steps = 24
    problem = {
        "title": "eddy-current brake",
        "version": "v1.1",
        "Unit": "m",
        "Domain": {"num": 3, "items": [
            {"id": 1, "name": "cylinder", "materialID": 2, "is_force": True, "is_eddycurrent": True},
            {"id": 2, "name": "ring", "materialID": 1, "is_force": False, "is_eddycurrent": False},
            {"id": 3, "name": "air", "materialID": 1, "is_force": False, "is_eddycurrent": False}]},
        "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0},
                                         {"name": "copper", "id": 2, "mu_r": 1.0, "sigma": BRAKE_SIGMA}]},
        "Motion": {"num": 1, "items": [{
            "id": 1, "name": "rotor", "type": "rotation", "num_mov_domains": 2, "mov_domains": [1, 2],
            "steps_motion": steps,
            "rotation": {"speed": degrees_per_second, "initial_angle": 0.0, "direction": [0, 0, 1]}}]},
        "ProblemType": "qmst",
        "qmst": {
            "Problem Description": {"Formulation": {"type": "primal"}, "Solver": {
                "type": "direct", "direct": {"type": "mumps"},
                "time": {"apply": True, "dt": BRAKE_STEP / degrees_per_second, "steps": steps}}},
            "Source": {"num": 0, "items": []},
            "Boundary Condition": {"num": 2, "items": [
                dirichlet(2, "right", -BRAKE_FIELD * BRAKE_BOX),
                dirichlet(4, "left", BRAKE_FIELD * BRAKE_BOX)]},
        },
    }
    with open(os.path.join(folder, "Kor.json"), "w") as f:
        json.dump(problem, f, indent=2)
        f.write("\n")


# The eddy-current slab: its geometry and drive, shared with scripts/run.sh's report.
SLAB_HALF_WIDTH = 0.01    # m, a
SHEET_WIDTH = 0.0025      # m, w
SLAB_SIGMA = 1.0e7        # S/m
SHEET_J = 1.0e6           # A/m^2, switched on at t > 0
MU0 = 4.0e-7 * math.pi
TAU = 4.0 * SLAB_HALF_WIDTH ** 2 * MU0 * SLAB_SIGMA / math.pi ** 2


def eddy_slab():
    """Half of a conducting slab 0 < x < a (a = 10 mm, sigma = 1e7 S/m), A = 0
    on its symmetry line x = 0, beside a current sheet a < x < a + w that is
    switched on at t > 0 and fixes the field B_s = mu0 J w at the slab's
    surface; one row of 32 + 8 cells. 200 backward-Euler steps of tau / 50,
    tau = 4 a^2 mu0 sigma / pi^2: the flux of the half slab, A at its
    surface, follows B_s a [1 - (8/pi^2) sum_k e^(-(2k+1)^2 t/tau)/(2k+1)^2]."""
    a, w = SLAB_HALF_WIDTH * 1000.0, SHEET_WIDTH * 1000.0
    xs = linspace(0.0, a, 32) + [a + w * k / 8 for k in range(1, 9)]
    nodes, tris = grid(xs, [0.0, a / 32], lambda cx, cy: 1 if cx < a else 2)
    write_problem("eddy_slab", nodes, tris, {
        "title": "eddy currents in a slab",
        "version": "v1.1",
        "Unit": "m",
        "Domain": {"num": 2, "items": [
            {"id": 1, "name": "slab", "materialID": 1, "is_force": False, "is_eddycurrent": True},
            {"id": 2, "name": "sheet", "materialID": 2, "is_force": False, "is_eddycurrent": False}]},
        "Material": {"num": 2, "items": [
            {"name": "metal", "id": 1, "mu_r": 1.0, "sigma": SLAB_SIGMA},
            {"name": "air", "id": 2, "mu_r": 1.0}]},
        "ProblemType": "qmst",
        "qmst": {
            "Problem Description": {"Formulation": {"type": "primal"}, "Solver": {
                "type": "direct", "direct": {"type": "mumps"},
                "time": {"apply": True, "dt": TAU / 50, "steps": 200}}},
            "Source": {"num": 1, "items": [
                {"CurrentDensity": {"name": "J", "value": "(t>0)*%.17g" % SHEET_J, "v_type": "expression",
                                    "geo_type": "d", "geo_id": 2}}]},
            "Boundary Condition": {"num": 1, "items": [dirichlet(4, "symmetry", 0.0)]},
        },
    })

def coax_rings(inner_rings, outer_rings, h):
    """Disc of radius outer_rings h in rings of spacing h (about 2 pi k points
    on ring k, alternate rings turned by half a step), triangles inside
    inner_rings h in region 1, the others region 2; the sides on the outer
    rim carry reference 1."""
    nodes, first, count = [(0.0, 0.0)], [0], [1]
    for k in range(1, outer_rings + 1):
        n = max(6, round(2 * math.pi * k))
        first.append(len(nodes))
        count.append(n)
        shift = 0.5 * (k % 2)
        for i in range(n):
            a = 2 * math.pi * (i + shift) / n
            nodes.append((k * h * math.cos(a), k * h * math.sin(a)))
    tris = []  # (region, a, b, c, reference of side b-c)
    for k in range(outer_rings):
        region = 1 if k < inner_rings else 2
        rim = k + 1 == outer_rings
        if k == 0:
            for i in range(count[1]):
                tris.append((region, 0, first[1] + i, first[1] + (i + 1) % count[1], 0))
            continue
        n_in, n_out = count[k], count[k + 1]
        s_in, s_out = 0.5 * (k % 2), 0.5 * ((k + 1) % 2)
        i = o = 0
        while i < n_in or o < n_out:
            next_in, next_out = (i + 1 + s_in) / n_in, (o + 1 + s_out) / n_out
            in_a, out_a = first[k] + i % n_in, first[k + 1] + o % n_out
            if o < n_out and (i >= n_in or next_out <= next_in):
                tris.append((region, in_a, out_a, first[k + 1] + (o + 1) % n_out, 1 if rim else 0))
                o += 1
            else:
                tris.append((region, in_a, out_a, first[k] + (i + 1) % n_in, 0))
                i += 1
    return nodes, tris


def rl_circuit():
    """The coax (conductor radius 1 mm, return at 5 mm, A = 0 there) as the
    inductance of an R-L circuit: R = 1 mOhm, a 1 mV step, 100 steps of tau/20
    with tau = L'/R and L' = mu0/(8 pi) + mu0/(2 pi) ln 5 per metre."""
    nodes, tris = coax_rings(4, 20, 0.25)
    folder = os.path.join(ROOT, "rl_circuit", "output")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "Kor.prbmsh"), "w") as f:
        f.write("; coax as an R-L circuit\nPRBMSH v1.0\nNode  {%d}\n" % len(nodes))
        for k, (x, y) in enumerate(nodes):
            f.write("  %d  %.17g  %.17g  0\n" % (k, x, y))
        f.write("Element  {%d}\n" % len(tris))
        for k, (region, a, b, c, rim) in enumerate(tris):
            f.write("  %d TRI3LIN  %d  %d %d %d  0 0 %d\n" % (k, region, a, b, c, rim))
    mu0 = 4e-7 * math.pi
    inductance = mu0 / (8 * math.pi) + mu0 / (2 * math.pi) * math.log(5.0)
    resistance = 1e-3
    tau = inductance / resistance
    problem = {
        "title": "coax as an R-L circuit", "version": "v1.1", "Unit": "m", "thickness": 1.0,
        "Domain": {"num": 2, "items": [magnetic_domain(1, "conductor", 1), magnetic_domain(2, "insulation", 2)]},
        "Material": {"num": 2, "items": [{"name": "copper", "id": 1, "mu_r": 1.0},
                                         {"name": "air", "id": 2, "mu_r": 1.0}]},
        "ProblemType": "ms",
        "ms": {
            "Problem Description": {"Formulation": {"type": "primal"}, "Solver": {
                "type": "direct", "time": {"apply": True, "dt": tau / 20, "steps": 100}}},
            "Boundary Condition": {"num": 1, "items": [dirichlet(1, "shield", 0.0)]},
            "Circuits": {"num": 1, "items": [{"RL": {
                "name": "inner", "resistance": resistance, "inductance": 0.0, "value": 1e-3,
                "v_type": "scalar const", "phase": 90.0, "frequency": 0.0, "initial_current": 0.0,
                "geo_id_pos": [1]}}]},
        },
    }
    with open(os.path.join(folder, "Kor.json"), "w") as f:
        json.dump(problem, f, indent=2)
        f.write("\n")


# The induction-heating bar: its geometry, current and cooling, shared with
# scripts/run.sh's report.
BAR_RADIUS = 0.01           # m
BAR_CURRENT = 1000.0        # A, peak, 50 Hz
BAR_FREQUENCY = 50.0        # Hz
BAR_SIGMA = 1.4e6           # S/m, stainless steel: skin depth 60 mm
BAR_CONDUCTIVITY = 16.0     # W/(m K)
BAR_FILM = 1000.0           # W/(m^2 K), water-cooled surface
BAR_AMBIENT = 293.15        # K


def induction_heating():
    """A stainless-steel bar of radius a = 10 mm carrying 1 kA (peak) at
    50 Hz: with the skin depth six radii the loss density q = J^2 / (2 sigma)
    is uniform, and the steady temperature under a film h at the surface is
    T_amb + q a / (2 h) + q a^2 / (4 k) at the centre. Eddy currents with
    A = 0 on the rim, then steady heat with the loss as its source."""
    rings = 16
    nodes, tris = coax_rings(rings, rings, 1000.0 * BAR_RADIUS / rings)
    density = BAR_CURRENT / (math.pi * BAR_RADIUS ** 2)
    direct = {"type": "direct", "direct": {"type": "mumps"}}
    problem = {
        "title": "induction heating of a bar", "version": "v1.1", "Unit": "m", "Frequency": BAR_FREQUENCY,
        "Domain": {"num": 1, "items": [
            {"id": 1, "name": "bar", "materialID": 1, "is_force": False, "is_eddycurrent": True}]},
        "Material": {"num": 1, "items": [{"name": "stainless steel", "id": 1, "mu_r": 1.0, "sigma": BAR_SIGMA,
                                          "k": BAR_CONDUCTIVITY, "rho": 7900.0, "Cp": 500.0}]},
        # The run's code, read by the tools that run every example.
        "ProblemType": "mp-qms-hcs",
        "coupling": True,
        "coupling_info": {"type": "weak", "analysis": ["qms", "hcs"]},
        "qms": {
            "Problem Description": {"Solver": direct},
            "Boundary Condition": {"num": 1, "items": [dirichlet(1, "rim", 0.0)]},
            "Source": {"num": 1, "items": [{"CurrentDensity": {
                "name": "bar current", "value": density, "v_type": "scalar const", "geo_type": "d",
                "geo_id": 1}}]},
        },
        "hcs": {
            "Problem Description": {"Solver": direct},
            "Boundary Condition": {"num": 1, "items": [{"Mixed": {
                "geo_type": "p", "geo_id": 1, "name": "cooled surface", "v_type": "scalar const",
                "Mix:Neumann": BAR_FILM, "Mix:Dirichlet": BAR_AMBIENT}}]},
        },
    }
    folder = os.path.join(ROOT, "induction_heating", "output")
    os.makedirs(folder, exist_ok=True)
    write_prbmsh_refs(os.path.join(folder, "Kor.prbmsh"),
                      nodes, [(region, a, b, c, (0, 0, rim)) for region, a, b, c, rim in tris], problem["title"])
    with open(os.path.join(folder, "Kor.json"), "w") as f:
        json.dump(problem, f, indent=2)
        f.write("\n")


def brick_tetrahedra(xs, ys, zs, region_of):
    """Nodes and tetrahedra of the brick grid xs x ys x zs, each brick cut
    into six tetrahedra along its main diagonal (the same cut in every brick,
    so neighbours share their face diagonals); region_of(cx, cy, cz) numbers
    each brick."""
    nx, ny = len(xs), len(ys)
    nodes = [(x, y, z) for z in zs for y in ys for x in xs]

    def node(i, j, k):
        return (k * ny + j) * nx + i

    tetra = []
    for k in range(len(zs) - 1):
        for j in range(ny - 1):
            for i in range(nx - 1):
                region = region_of(0.5 * (xs[i] + xs[i + 1]), 0.5 * (ys[j] + ys[j + 1]),
                                   0.5 * (zs[k] + zs[k + 1]))
                for order in ((0, 1, 2), (0, 2, 1), (1, 0, 2), (1, 2, 0), (2, 0, 1), (2, 1, 0)):
                    corner = [0, 0, 0]
                    path = [node(i, j, k)]
                    for axis in order:
                        corner[axis] += 1
                        path.append(node(i + corner[0], j + corner[1], k + corner[2]))
                    tetra.append((region, path))
    return nodes, tetra


def write_prbmsh3d(path, nodes, tetra):
    """A version-2 .prbmsh of tetrahedra: reference 1 on every facet and edge
    of the bounding box's faces, 0 inside."""
    low = [min(p[a] for p in nodes) for a in range(3)]
    high = [max(p[a] for p in nodes) for a in range(3)]

    def planes(v):
        p = nodes[v]
        return {(a, side) for a in range(3) for side, bound in ((0, low[a]), (1, high[a]))
                if abs(p[a] - bound) < 1e-9}

    faces = ((0, 1, 2), (0, 1, 3), (0, 2, 3), (1, 2, 3))
    edges = ((0, 1), (0, 2), (1, 2), (0, 3), (1, 3), (2, 3))
    with open(path, "w") as f:
        f.write("Version  {2}\nNode  {%d}\n" % len(nodes))
        for k, (x, y, z) in enumerate(nodes):
            f.write(" %d %.17g %.17g %.17g\n" % (k, x, y, z))
        f.write("\nElement  {%d}\n" % len(tetra))
        for e, (region, v) in enumerate(tetra):
            face_refs = [1 if planes(v[a]) & planes(v[b]) & planes(v[c]) else 0 for a, b, c in faces]
            edge_refs = [1 if planes(v[a]) & planes(v[b]) else 0 for a, b in edges]
            f.write(" %d TETLIN %d %s %s %s\n" % (e, region, " ".join(map(str, v)),
                                                 " ".join(map(str, face_refs)), " ".join(map(str, edge_refs))))


def busbar3d():
    """A 10 x 10 mm copper bar along z through a 60 x 60 x 40 mm air box,
    1 A/mm^2 along the bar, n x A = 0 on the box: the field of the bar's
    cross-section, the same in every z layer, with its energy and flux
    density requested after the solve. The grid is 1.25 mm across the
    bar and its surroundings, coarser towards the box."""
    def axis(h_fine, h_coarse):
        inner = linspace(-10.0, 10.0, int(round(20.0 / h_fine)))
        outer = linspace(10.0, 30.0, int(round(20.0 / h_coarse)))
        return [-x for x in reversed(outer)] + inner[1:-1] + outer

    def region(cx, cy, cz):
        return 1 if abs(cx) < 5.0 and abs(cy) < 5.0 else 2

    xy = axis(1.25, 2.5)
    nodes, tetra = brick_tetrahedra(xy, xy, linspace(0.0, 40.0, 4), region)
    folder = os.path.join(ROOT, "busbar3d", "output")
    os.makedirs(folder, exist_ok=True)
    write_prbmsh3d(os.path.join(folder, "Kor.prbmsh"), nodes, tetra)
    problem = {
        "title": "busbar in an air box",
        "Unit": "mm",
        "ProblemType": "ms",
        "Domain": {"num": 2, "items": [magnetic_domain(1, "bar", 1), magnetic_domain(2, "air", 2)]},
        "Material": {"num": 2, "items": [{"name": "copper", "id": 1, "mu_r": 1.0, "sigma": 5.8e7},
                                         {"name": "air", "id": 2, "mu_r": 1.0}]},
        "ms": {
            "Problem Description": {"Formulation": "primal",
                                    "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
            "Boundary Condition": {"num": 1, "items": [dirichlet(1, "box", 0.0)]},
            "Source": {"num": 1, "items": [
                {"CurrentDensity": {"name": "bar", "value": [0.0, 0.0, 1e6], "v_type": "vector const",
                                    "geo_type": "d", "geo_id": 1}}]},
        },
    }
    with open(os.path.join(folder, "Kor.json"), "w") as f:
        json.dump(problem, f, indent=2)
        f.write("\n")
    # The stored energy and the flux density map, evaluated after the solve.
    request = {"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"}},
               "postprocessing_2": {"type": "Field", "Field": {"name": "B_Field"}}}
    with open(os.path.join(folder, "postprocessing.json"), "w") as f:
        json.dump(request, f, indent=2)
        f.write("\n")


def main():
    capacitor()
    magnetic_circuit()
    permanent_magnet()
    rotating_magnet()
    eddy_brake()
    eddy_slab()
    rl_circuit()
    induction_heating()
    busbar3d()


if __name__ == "__main__":
    main()
