#!/usr/bin/env python3
"""Writes the example problem folders (output/Kor.json + output/Kor.prbmsh).

Each mesh is a structured grid of rectangles, each cut into two triangles.
Boundary edges carry references 1 (bottom), 2 (right), 3 (top), 4 (left);
the element line lists, after the three nodes, the references of the sides
(n0,n1), (n0,n2), (n1,n2). Run from anywhere: the folders are written
beside this script's parent folder.
"""
import json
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
            f.write("  %d  %.16e  %.16e  %.16e\n" % (k, x, y, 0.0))
        f.write("Element  {%d}\n" % len(tris))
        for k, (region, a, b, c) in enumerate(tris):
            n = sorted((a, b, c))
            refs = [side_reference(nodes, n[0], n[1], box), side_reference(nodes, n[0], n[2], box),
                    side_reference(nodes, n[1], n[2], box)]
            f.write("  %d TRI3LIN  %d  %d %d %d  %d %d %d\n" % (k, region, n[0], n[1], n[2], *refs))


def write_problem(name, nodes, tris, problem):
    folder = os.path.join(ROOT, name, "output")
    os.makedirs(folder, exist_ok=True)
    write_prbmsh(os.path.join(folder, "Kor.prbmsh"), nodes, tris, problem["title"])
    with open(os.path.join(folder, "Kor.json"), "w") as f:
        json.dump(problem, f, indent=2)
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
    })


def main():
    capacitor()


if __name__ == "__main__":
    main()
