#!/usr/bin/env python3
"""Runs the real runnex on problems with one process and under `mpirun -n N`
and checks that every run gives the one-process answer: the same exit code,
the printed energies within 1e-10 of the largest, and the same result files
(Kor0.korres and everything else the run writes into output/) byte for byte.
The shared cases' matrices are assembled by every rank for its own
triangles (their runs on several ranks say so, and never that rank 0
assembles the whole matrix), which sums the element entries in another
order: their files
must match to one unit in the last printed digit of every number, or to
1e-12 of the file's largest (1e-8 in an error-estimate file, 5e-9 in a
current-density file).

  rank_runs.py --runnex R --mpirun M --ranks 2 --examples DIR
      every problem folder under DIR that has output/Kor.json (its code is
      the file's "ProblemType")
  rank_runs.py --runnex R --mpirun M --ranks 2 4 --codes
      one small problem per problem code, written by this script, the same
      problems of the codes the ranks assemble at a size they share, a
      dual transient on a mortar interface, the magnetostatic h road at the
      shared size (with a Neumann line and without one, on a B-H curve in
      the plane and about the axis, beside a magnet of a permeability
      tensor, and with a B-H magnet), an electrostatic problem at the
      shared size that both refuse (a floating conductor on a fixed
      plate), the steady current between
      two Current terminals with its h-oriented field, at both sizes (and
      at the shared one with sources on the domains as well), and
      circuits at the shared size: an R-L circuit's field-circuit steps
      (planar, axisymmetric, on a B-H curve), a current-driven
      conductor's transient steps (linear, B-H) and its harmonic solve
      (linear, B-H, axisymmetric)

Each run has a time limit, so a rank that waits for ever fails the check
instead of hanging it. The one-process run is runnex started alone (an MPI
singleton), as a user runs it.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "examples", "tools"))
import make_examples as mk  # noqa: E402  (grid and file writers of the examples)

RUN_LIMIT = 300  # seconds per run: the largest case solves in a few seconds
# Relative to the largest energy printed in the same form ("energy in
# <domain>" lines, or the others): a domain's share that is a small
# difference (the loss of a block that conducts 5000 times better than
# its surroundings, nearly one potential) keeps the rounding of the
# solve's other values. The energies are printed with 7 digits.
ENERGY_TOLERANCE = 1e-10
INPUTS = {"Kor.json", "Kor.prbmsh", "postprocessing.json"}
# " energy in air (id:1) = 7.556386e+00 J/m" and " energy = 2.213547e-11 J",
# not "diff_energy = ...", which is an error estimate.
ENERGY_LINE = re.compile(r"(?:^|\s)energy(?: in ([^=]*?))? = (\S+) J")
# What a run under mpirun says once when its ranks assemble their own blocks
# of the system, and when rank 0 assembles the whole matrix alone.
SPREAD_NOTE = re.compile(r"Note: the \d+ ranks assemble their own blocks")
CENTRAL_NOTE = "Note: rank 0 assembles the whole matrix alone"


# --- one small problem per code ------------------------------------------------

def domain(did, name, material, eddy=False):
    return {"id": did, "name": name, "materialID": material, "is_force": False, "is_eddycurrent": eddy}


def domain_source(kind, name, value, did, vector=False):
    return {kind: {"name": name, "value": value, "v_type": "vector const" if vector else "scalar const",
                   "geo_type": "d", "geo_id": did}}


def solver(direct=True, steps=None):
    s = {"type": "direct", "direct": {"type": "mumps"}} if direct else {"type": "iterative"}
    if steps is not None:
        s["time"] = {"apply": True, "dt": steps[0], "steps": steps[1]}
    return s


def section(items):
    return {"num": len(items), "items": items}


def materials(outer, inner):
    return section([dict(name="outer", id=1, **outer), dict(name="inner", id=2, **inner)])


# Materials 1 (outer) and 2 (inner block) by physics: each code reads only
# what its physics has (a conductor in an electrostatic problem would be an
# equipotential body).
DIELECTRIC = materials({"eps_r": 1.0}, {"eps_r": 4.0})
CONDUCTOR = materials({"sigma": 1.0e3}, {"sigma": 5.0e6})
LOSSY_DIELECTRIC = materials({"eps_r": 1.0, "sigma": 1.0e-3}, {"eps_r": 4.0, "sigma": 1.0})
MAGNETIC = materials({"mu_r": 1.0}, {"mu_r": 100.0, "sigma": 5.0e6})
THERMAL = materials({"k": 20.0, "Cp": 500.0, "rho": 2000.0}, {"k": 200.0, "Cp": 900.0, "rho": 7800.0})
# (the forced-vibration solver takes only domains that also conduct)
ELASTIC = materials({"YoungsModulus": 1.0e10, "PoissonsRatio": 0.3, "rho": 2000.0, "sigma": 1.0},
                    {"YoungsModulus": 2.0e11, "PoissonsRatio": 0.28, "rho": 7800.0, "sigma": 1.0})


def scalar_walls(low, high):
    return [mk.dirichlet(4, "left", low), mk.dirichlet(2, "right", high)]


# The frequency (Hz) of the time-harmonic codes, a key of the problem itself.
FREQUENCIES = {"qms": 50.0, "qes": 1.0e3, "wv": 1.0e8, "fvbr": 100.0}


def code_case(code):
    """(solver description, materials, boundary conditions, sources, eddy-current inner block)."""
    direct = solver()
    walls = [mk.dirichlet(k, "wall %d" % k, 0.0) for k in (1, 2, 3, 4)]
    coil = [domain_source("CurrentDensity", "coil", 1.0e6, 2)]
    clamp = [{"Dirichlet": {"geo_type": "p", "geo_id": 4, "name": "clamp", "v_type": "scalar const",
                            "x": 0.0, "y": 0.0}}]
    load = [domain_source("Force", "weight", [0.0, -1.0e6], 2, vector=True)]
    cases = {
        "es": (direct, DIELECTRIC, scalar_walls(0.0, 1.0), [], False),
        "sc": (direct, CONDUCTOR, scalar_walls(0.0, 1.0), [], False),
        "ms": (direct, MAGNETIC, walls, coil, False),
        "qms": (direct, MAGNETIC, walls, [domain_source("CurrentDensity", "coil", 1.0e6, 1)],
                True),
        "qes": (direct, LOSSY_DIELECTRIC, scalar_walls(0.0, 1.0), [], False),
        "qest": (solver(steps=(1.0e-4, 3)), LOSSY_DIELECTRIC, scalar_walls(0.0, 1.0), [], False),
        "wv": (direct, DIELECTRIC, scalar_walls(0.0, 1.0), [], False),
        "hcs": (direct, THERMAL, scalar_walls(300.0, 350.0), [], False),
        "hct": (solver(steps=(1.0, 3)), THERMAL, scalar_walls(300.0, 350.0), [], False),
        "elst": (direct, ELASTIC, clamp, load, False),
        "fvbr": (direct, ELASTIC, clamp, load, False),
        "eldt": (solver(steps=(1.0e-4, 3)), ELASTIC, clamp, load, False),
    }
    return cases[code]


CODES = ["es", "sc", "ms", "qms", "qes", "qest", "wv", "hcs", "hct", "elst", "fvbr", "eldt"]
# The codes whose systems the ranks assemble, each also as a case large
# enough (about 45 000 unknowns a field) that rank 0 shares its solve with
# the other ranks ("<code>-shared"); the cases above are solved by rank 0
# alone.
SHARED_CODES = ["es", "sc", "ms", "qms", "qest", "hcs", "hct", "elst", "fvbr", "eldt"]
SHARED_CELLS = 300


def write_dual_mortar_case(folder):
    """A conducting disc (rotor and ring) turning on the reader's mortar in a
    conducting box carrying a current (H = -/+ 100 A/m on its left and right
    sides): the dual (in-plane current) transient, five steps of 10 degrees,
    solved iteratively on rank 0."""
    nodes, tris = mk.polar_box_mesh(0.0, 360.0, 36, 10.0, 4, 0.5, 20.0, 3, 40.0, 3)
    metal = {"num": 2, "items": [{"name": "stator", "id": 1, "mu_r": 1.0, "sigma": 1.0e7},
                                 {"name": "rotor", "id": 2, "mu_r": 1.0, "sigma": 3.0e7}]}
    degrees_per_second = 1000.0
    problem = {
        "title": "dual mortar case", "version": "v1.1", "Unit": "m",
        "Domain": section([dict(domain(1, "rotor", 2, True), is_force=True), domain(2, "ring", 2, True),
                           domain(3, "stator", 1, True)]),
        "Material": metal,
        "Motion": section([{"id": 1, "name": "rotor", "type": "rotation", "num_mov_domains": 2,
                            "mov_domains": [1, 2], "steps_motion": 5,
                            "rotation": {"speed": degrees_per_second, "initial_angle": 0.0,
                                         "direction": [0, 0, 1]}}]),
        "ProblemType": "qmst",
        "qmst": {"Problem Description": {"Formulation": {"type": "dual", "inplaneE": True},
                                         "Solver": solver(False, (10.0 / degrees_per_second, 5))},
                 "Boundary Condition": section([mk.dirichlet(4, "left", -100.0), mk.dirichlet(2, "right", 100.0)])},
    }
    output = os.path.join(folder, "output")
    os.makedirs(output)
    mk.write_prbmsh_refs(os.path.join(output, "Kor.prbmsh"), nodes, tris, problem["title"])
    with open(os.path.join(output, "Kor.json"), "w") as f:
        json.dump(problem, f, indent=2)


def write_code_case(folder, code, cells=24):
    description, material_section, bcs, sources, eddy = code_case(code)

    def region(cx, cy):
        return 2 if mk.inside(cx, cy, 20, 10, 40, 20) else 1

    nodes, tris = mk.grid(mk.linspace(0.0, 60.0, cells), mk.linspace(0.0, 30.0, cells // 2), region)
    body = {"Problem Description": {"Solver": description}, "Boundary Condition": section(bcs)}
    if sources:
        body["Source"] = section(sources)
    problem = {
        "title": "%s case" % code, "version": "v1.1", "Unit": "mm",
        "Domain": section([domain(1, "outer", 1), domain(2, "inner", 2, eddy)]),
        "Material": material_section, "ProblemType": code, code: body,
    }
    if code in FREQUENCIES:
        problem["Frequency"] = FREQUENCIES[code]
    output = os.path.join(folder, "output")
    os.makedirs(output)
    mk.write_prbmsh(os.path.join(output, "Kor.prbmsh"), nodes, tris, problem["title"])
    with open(os.path.join(output, "Kor.json"), "w") as f:
        json.dump(problem, f, indent=2)


def write_h_road_case(folder, cells=SHARED_CELLS):
    """The "ms" case on the magnetostatic h road (the in-plane scalar
    potential), its inner block a magnet of mu_r 4 (the contrast of
    "MAGNETIC", 100, leaves the solve's rounding above the files' floor),
    the left wall a Neumann line (the potential's one fixed value there:
    0)."""
    write_code_case(folder, "ms", cells)
    path = os.path.join(folder, "output", "Kor.json")
    with open(path) as f:
        problem = json.load(f)
    problem["Material"] = materials({"mu_r": 1.0}, {"mu_r": 4.0})
    body = problem["ms"]
    body["Problem Description"]["Formulation"] = {"type": "dual", "inplaneE": True}
    body["Source"] = section([domain_source("PermanentMagnet", "magnet", [1.0e5, 2.0e4], 2, vector=True)])
    walls = [mk.dirichlet(k, "wall %d" % k, 0.0) for k in (1, 2, 3)]
    walls.append({"Neumann": {"name": "wall 4", "geo_type": "p", "geo_id": 4, "v_type": "scalar const",
                              "value": 0.0}})
    body["Boundary Condition"] = section(walls)
    with open(path, "w") as f:
        json.dump(problem, f, indent=2)


def write_h_road_ungrounded_case(folder, cells=SHARED_CELLS):
    """The h road's case with flux walls all round and no Neumann line:
    nothing fixes the potential's constant, which the solver grounds and
    shifts to zero mean, the same on one process and on the ranks."""
    write_h_road_case(folder, cells)
    path = os.path.join(folder, "output", "Kor.json")
    with open(path) as f:
        problem = json.load(f)
    problem["ms"]["Boundary Condition"] = section([mk.dirichlet(k, "wall %d" % k, 0.0) for k in (1, 2, 3, 4)])
    with open(path, "w") as f:
        json.dump(problem, f, indent=2)


def write_h_road_bh_case(folder, cells=SHARED_CELLS):
    """The h road's case with a B-H curve for the outer material, which the
    magnet drives into its bend: Newton passes at mu(|H|) of the curve."""
    write_h_road_case(folder, cells)
    path = os.path.join(folder, "output", "Kor.json")
    with open(path) as f:
        problem = json.load(f)
    problem["Material"]["items"][0]["mu_r"] = {"bh_curve": {"num": 4, "H": [0.0, 1000.0, 10000.0, 100000.0],
                                                            "B": [0.0, 0.6, 1.4, 1.9]}}
    with open(path, "w") as f:
        json.dump(problem, f, indent=2)


def write_h_road_bh_axisymmetric_case(folder, cells=SHARED_CELLS):
    """The h road's B-H case about the axis x = 0 (its Neumann line): the
    Newton passes weighed by the radius."""
    write_h_road_bh_case(folder, cells)
    path = os.path.join(folder, "output", "Kor.json")
    with open(path) as f:
        problem = json.load(f)
    problem["ms"]["Problem Description"]["Formulation"]["axisymmetric"] = True
    with open(path, "w") as f:
        json.dump(problem, f, indent=2)


def write_h_road_bh_magnet_case(folder, cells=SHARED_CELLS):
    """The h road's case with the magnet itself on a B-H curve: its load
    takes each Newton pass's permeability."""
    write_h_road_case(folder, cells)
    path = os.path.join(folder, "output", "Kor.json")
    with open(path) as f:
        problem = json.load(f)
    problem["Material"]["items"][1]["mu_r"] = {"bh_curve": {"num": 4, "H": [0.0, 1.0e4, 1.0e5, 1.0e6],
                                                            "B": [0.0, 0.05, 0.3, 1.6]}}
    with open(path, "w") as f:
        json.dump(problem, f, indent=2)


def write_h_road_bh_tensor_case(folder, cells=SHARED_CELLS):
    """The h road's B-H case with a magnet of a permeability tensor: the
    Newton passes take its metric."""
    write_h_road_bh_case(folder, cells)
    path = os.path.join(folder, "output", "Kor.json")
    with open(path) as f:
        problem = json.load(f)
    problem["Material"]["items"][1]["mu_r"] = [4.0, 2.0, 1.0]
    with open(path, "w") as f:
        json.dump(problem, f, indent=2)


def write_floating_on_fixed_case(folder, cells=SHARED_CELLS):
    """The "es" case with a floating conductor on its right plate, which a
    Dirichlet entry fixes too: refused by name on one process and on
    several (the ranks would otherwise solve a system that rank 0 cannot)."""
    write_code_case(folder, "es", cells)
    path = os.path.join(folder, "output", "Kor.json")
    with open(path) as f:
        problem = json.load(f)
    conditions = problem["es"]["Boundary Condition"]["items"]
    conditions.append({"Floating": {"name": "shield", "geo_type": "p", "geo_id": 2}})
    problem["es"]["Boundary Condition"] = section(conditions)
    with open(path, "w") as f:
        json.dump(problem, f, indent=2)


def write_current_case(folder, cells=24, domain_sources=False):
    """The "sc" case in the dual formulation, 2 A flowing between two Current
    terminals (the left and right sides) and no fixed value: the h-oriented
    field of that current, which nothing holds (grounded and given zero
    mean), is the nodal field the run leaves, written as a field file. With
    domain_sources the terminals name the outer domain ("dom_id") and the
    inner block carries a current density, which the field takes no load
    from."""
    write_code_case(folder, "sc", cells)
    path = os.path.join(folder, "output", "Kor.json")
    with open(path) as f:
        problem = json.load(f)
    body = problem["sc"]
    body["Problem Description"]["Formulation"] = {"type": "dual"}
    body["Boundary Condition"] = section([])
    terminals = [{"Current": {"name": name, "value": 2.0, "v_type": "scalar const",
                              "geo_type": "p", "geo_id": side}}
                 for name, side in (("in", 4), ("out", 2))]
    if domain_sources:
        for terminal in terminals:
            terminal["Current"]["dom_id"] = 1
        terminals.append(domain_source("CurrentDensity", "j", 1.0e6, 2))
    body["Source"] = section(terminals)
    with open(path, "w") as f:
        json.dump(problem, f, indent=2)
    with open(os.path.join(folder, "output", "postprocessing.json"), "w") as f:
        json.dump({"postprocessing_1": {"type": "Field", "Field": {"name": "Potential"}}}, f)


def write_circuit_case(folder, code, cells=24, bh=False, axisymmetric=False):
    """The "ms" case's inner block in a series R-L circuit driven by a step
    voltage (the field-circuit steps), or, for "qmst" and "qms", the "qms"
    case's conducting block carrying 10 A as a current-driven conductor (its
    circuit unknown in the transient steps and the harmonic solve); the outer
    material on a B-H curve when bh (Newton or fixed-point passes)."""
    write_code_case(folder, "ms" if code == "ms" else "qms", cells)
    path = os.path.join(folder, "output", "Kor.json")
    with open(path) as f:
        problem = json.load(f)
    body = problem.pop("ms" if code == "ms" else "qms")
    problem["ProblemType"], problem[code] = code, body
    description = body["Problem Description"]
    if code == "ms":
        body.pop("Source")
        body["Circuits"] = section([{"RL": {"name": "coil", "resistance": 1.0e-3, "inductance": 1.0e-6,
                                            "value": 1.0e-3, "v_type": "scalar const", "phase": 90.0,
                                            "frequency": 0.0, "initial_current": 0.0,
                                            "geo_id_pos": [2], "geo_id_neg": []}}])
    else:
        body["Source"] = section([{"Current": {"name": "coil", "value": 10.0, "v_type": "scalar const",
                                               "geo_type": "d", "geo_id": 2}}])
    if code != "qms":
        description["Solver"] = solver(steps=(1.0e-3, 3))
    if axisymmetric:
        description["Formulation"] = {"type": "primal", "axisymmetric": True,
                                      "symmetry_axis_coor": [-1.0, 0.0, -1.0, 1.0]}
    if bh:
        problem["Material"]["items"][0]["mu_r"] = {"bh_curve": {"num": 4, "H": [0.0, 1000.0, 10000.0, 100000.0],
                                                                "B": [0.0, 0.6, 1.4, 1.9]}}
    with open(path, "w") as f:
        json.dump(problem, f, indent=2)


# The circuit cases at the shared size: (name, code, B-H outer material,
# axisymmetric).
CIRCUIT_CASES = [("ms-circuit", "ms", False, False), ("ms-circuit-bh", "ms", True, False),
                 ("ms-circuit-axisymmetric", "ms", False, True), ("qmst-conductor", "qmst", False, False),
                 ("qmst-conductor-bh", "qmst", True, False), ("qms-conductor", "qms", False, False),
                 ("qms-conductor-bh", "qms", True, False), ("qms-conductor-axisymmetric", "qms", False, True)]


# --- runs and their comparison -------------------------------------------------

class Run:
    def __init__(self, folder, code, ranks, args):
        self.folder, self.code, self.ranks = folder, code, ranks
        command = [args.runnex, "--quiet", "2d", "output/Kor", code]
        if ranks > 1:
            # Rank 0's output alone, so that no other rank's line cuts into it.
            command = [args.mpirun, "--oversubscribe", "--output-filename", "ranks", "-n", str(ranks)] + command
        try:
            done = subprocess.run(command, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  timeout=RUN_LIMIT, env=run_environment())
            self.exit_code, self.text = done.returncode, done.stdout.decode(errors="replace")
        except subprocess.TimeoutExpired:
            self.exit_code, self.text = None, "timed out after %d s" % RUN_LIMIT
        rank0 = os.path.join(folder, "ranks", "1", "rank.0", "stdout")
        if ranks > 1 and os.path.exists(rank0):
            with open(rank0, errors="replace") as f:
                self.text = f.read()

    def energies(self):
        return [(m.group(1) or "total", float(m.group(2))) for m in ENERGY_LINE.finditer(self.text)]

    def results(self):
        output = os.path.join(self.folder, "output")
        files = {}
        for name in sorted(os.listdir(output)):
            if name not in INPUTS:
                with open(os.path.join(output, name), "rb") as f:
                    files[name] = f.read()
        return files


def run_environment():
    env = dict(os.environ)
    # The tests run as root in containers; one thread per rank keeps the
    # runs independent of the machine's core count.
    env.update({"OMPI_ALLOW_RUN_AS_ROOT": "1", "OMPI_ALLOW_RUN_AS_ROOT_CONFIRM": "1",
                "OMP_NUM_THREADS": "1", "OPENBLAS_NUM_THREADS": "1"})
    return env


# A number as the result files print it: the unit of its last digit (None
# for words and integers).
PRINTED_NUMBER = re.compile(rb"[-+]?\d*(?:\.(\d*))?(?:[eE]([-+]?\d+))?")


def last_digit_unit(token):
    match = PRINTED_NUMBER.fullmatch(token)
    if not match or not any(c in b"0123456789" for c in token):
        return None
    if match.group(1) is None and match.group(2) is None:
        return None  # an integer (a count, an id) must match exactly
    return 10.0 ** (int(match.group(2) or 0) - len(match.group(1) or b""))


# Numbers of a shared case's files that cancel (a displacement at a clamp,
# an error estimate where the field is smooth) keep the rounding of the
# file's largest values: they may also differ by this much of the largest
# magnitude in the file, an error-estimate file's (a sum of squared jumps of
# the field between triangles) by the second, a current-density file's (the
# conductivity times the potential's differences along the edges: the
# potential's floor times the 5000 of a block that conducts that much better
# than its surroundings) by the third.
ANSWER_FLOOR = 1e-12
ESTIMATE_FLOOR = 1e-8
DENSITY_FLOOR = 5e-9
# A potential that only a grounded point fixes (and a shift to zero mean)
# solves a pure Neumann problem: its files keep cond x eps of the largest
# value, 6e-10 measured on the h road's ungrounded case between one process
# and two ranks, two units of its last digit in some runs.
GROUNDED_FLOOR = 5e-9
CASE_FLOORS = {"ms-h-road-ungrounded-shared": GROUNDED_FLOOR}


def number_of(token):
    """A word of a result file without the brackets of a complex pair."""
    stripped = token.strip(b"()")
    return stripped if stripped else token


def same_to_last_digit(ours, theirs, floor=0.0):
    """True when two files hold the same words, numbers differing by at most
    one unit in their last printed digit or by floor times the largest
    magnitude of theirs."""
    a, b = [number_of(t) for t in ours.split()], [number_of(t) for t in theirs.split()]
    if len(a) != len(b):
        return False
    largest = max((abs(float(y)) for y in b if last_digit_unit(y) is not None), default=0.0)
    for x, y in zip(a, b):
        if x == y:
            continue
        ux, uy = last_digit_unit(x), last_digit_unit(y)
        if ux is None or uy is None or abs(float(x) - float(y)) > max(1.01 * max(ux, uy), floor * largest):
            return False
    return True


def compare(name, reference, run):
    """Differences of run from the one-process reference, as text lines."""
    where = "%s, %d ranks" % (name, run.ranks)
    if run.exit_code != reference.exit_code:
        return ["%s: exit code %s, one process %s\n%s" % (where, run.exit_code, reference.exit_code,
                                                             run.text[-2000:])]
    faults = []
    ours, theirs = run.energies(), reference.energies()
    if [label for label, _ in ours] != [label for label, _ in theirs]:
        faults.append("%s: energies %s, one process %s" % (where, ours, theirs))
    for (label, value), (_, expected) in zip(ours, theirs):
        form = [abs(v) for l, v in theirs if (l == "total") == (label == "total")]
        if abs(value - expected) > ENERGY_TOLERANCE * max(form):
            faults.append("%s: energy in %s = %r, one process %r" % (where, label, value, expected))
    files, expected_files = run.results(), reference.results()
    if sorted(files) != sorted(expected_files):
        faults.append("%s: files %s, one process %s" % (where, sorted(files), sorted(expected_files)))
    spread = name.endswith("-shared")
    if spread and run.ranks > 1 and (not SPREAD_NOTE.search(run.text) or CENTRAL_NOTE in run.text):
        faults.append("%s: the ranks do not assemble their own blocks alone" % where)
    for file_name in sorted(set(files) & set(expected_files)):
        ours, theirs = files[file_name], expected_files[file_name]
        floor = (ESTIMATE_FLOOR if file_name.endswith("_error.sol") else
                 DENSITY_FLOOR if file_name.endswith(".korsrc") else
                 CASE_FLOORS.get(name, ANSWER_FLOOR))
        if ours != theirs and not (spread and same_to_last_digit(ours, theirs, floor)):
            faults.append("%s: %s differs from the one-process file" % (where, file_name))
    return faults


def check_case(name, make_folder, code, ranks, args, work):
    def fresh(tag):
        folder = os.path.join(work, "%s_%s" % (name, tag))
        make_folder(folder)
        return folder

    reference = Run(fresh("1"), code, 1, args)
    print("%s (%s): one process exit %s, energies %s" % (name, code, reference.exit_code,
                                                         reference.energies()), flush=True)
    faults = []
    if reference.exit_code is None:
        faults.append("%s: the one-process run timed out" % name)
    for n in ranks:
        run = Run(fresh(str(n)), code, n, args)
        found = compare(name, reference, run)
        print("  %d ranks: exit %s, %s" % (n, run.exit_code, "same answer" if not found else "DIFFERENT"),
              flush=True)
        faults += found
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runnex", required=True)
    parser.add_argument("--mpirun", required=True)
    parser.add_argument("--ranks", type=int, nargs="+", required=True)
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("--examples")
    group.add_argument("--codes", action="store_true")
    parser.add_argument("--only", help="check this case alone")
    parser.add_argument("--list", action="store_true", help="print the case names and stop")
    args = parser.parse_args()

    cases = []
    if args.codes:
        for code in CODES:
            cases.append((code, lambda folder, c=code: write_code_case(folder, c), code))
        for code in SHARED_CODES:
            cases.append((code + "-shared", lambda folder, c=code: write_code_case(folder, c, SHARED_CELLS), code))
        cases.append(("qmst-dual-mortar", write_dual_mortar_case, "qmst"))
        cases.append(("ms-h-road-shared", write_h_road_case, "ms"))
        cases.append(("ms-h-road-ungrounded-shared", write_h_road_ungrounded_case, "ms"))
        cases.append(("ms-h-road-bh-shared", write_h_road_bh_case, "ms"))
        cases.append(("ms-h-road-bh-axisymmetric-shared", write_h_road_bh_axisymmetric_case, "ms"))
        cases.append(("ms-h-road-bh-magnet-shared", write_h_road_bh_magnet_case, "ms"))
        cases.append(("ms-h-road-bh-tensor-shared", write_h_road_bh_tensor_case, "ms"))
        cases.append(("es-floating-on-fixed", write_floating_on_fixed_case, "es"))
        cases.append(("sc-dual-current", write_current_case, "sc"))
        cases.append(("sc-dual-current-shared", lambda folder: write_current_case(folder, SHARED_CELLS), "sc"))
        cases.append(("sc-dual-domain-sources-shared",
                      lambda folder: write_current_case(folder, SHARED_CELLS, True), "sc"))
        for name, code, bh, axisymmetric in CIRCUIT_CASES:
            cases.append((name + "-shared", lambda folder, c=code, b=bh, a=axisymmetric:
                          write_circuit_case(folder, c, SHARED_CELLS, b, a), code))
    else:
        for name in sorted(os.listdir(args.examples)):
            source = os.path.join(args.examples, name, "output")
            if not os.path.exists(os.path.join(source, "Kor.json")):
                continue
            with open(os.path.join(source, "Kor.json")) as f:
                code = json.load(f)["ProblemType"]
            cases.append((name, lambda folder, s=source: shutil.copytree(s, os.path.join(folder, "output")),
                          code))
    if args.list:
        print(";".join(name for name, _, _ in cases))
        return 0
    if args.only is not None:
        cases = [case for case in cases if case[0] == args.only]
    if not cases:
        print("no problem found")
        return 1
    faults = []
    with tempfile.TemporaryDirectory(prefix="rank_runs_") as work:
        for name, make_folder, code in cases:
            faults += check_case(name, make_folder, code, args.ranks, args, work)
    for fault in faults:
        print("FAIL " + fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
