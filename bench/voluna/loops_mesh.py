#!/usr/bin/env python3
"""Four coaxial loops in a cylinder as a version-2 .prbmsh for the inductance
benchmark. The (r, phi, z) grid of the extraction test's cylinder writer:
wedge cells at the axis (three tetrahedra about the axis node), six
tetrahedra per other cell along its rising diagonal. Loop l (mean radius 1 m,
section 0.1 m x 0.1 m, at z = 1.2 (l - 1.5) m) is domain l + 2, open over a
gap at phi = 0; two radial leads beside the gap carry its current to the wall
r = 6 m, whose lead ends are the terminals 10 (l + 1) + 1 and 10 (l + 1) + 2.
The rest of the wall is reference 1, the ends z = -6 and z = 6 references 2
and 3; air is domain 1.
  loops_mesh.py out.prbmsh [sectors]   (default 96 sectors: about 0.5 M tetrahedra)
"""
import math
import sys

AXIS_ORDERS = [(0, 1, 2), (0, 2, 1), (1, 0, 2), (1, 2, 0), (2, 0, 1), (2, 1, 0)]
FACES = [(0, 1, 2), (0, 1, 3), (0, 2, 3), (1, 2, 3)]
EDGES = [(0, 1), (0, 2), (1, 2), (0, 3), (1, 3), (2, 3)]


def grids(sectors):
    r = [0.0, 0.3, 0.6, 0.8, 0.95, 1.05, 1.2, 1.45, 1.8, 2.4, 3.2, 4.4, 6.0]
    centres = [1.2 * (l - 1.5) for l in range(4)]
    z = {-6.0, 6.0, -4.2, 4.2, -3.0, 3.0}
    for c in centres:
        z.update({c - 0.05, c + 0.05, c - 0.2, c + 0.2, c - 0.4, c + 0.4})
    z = sorted(z)
    head = [0.0, 0.01, 0.02, 0.04, 0.08, 0.15]
    body = [0.15 + (2 * math.pi - 0.3) * j / sectors for j in range(1, sectors)]
    tail = [2 * math.pi - g for g in (0.15, 0.08, 0.04, 0.02)]
    return r, head + body + tail, z, centres


def main():
    out = sys.argv[1]
    sectors = int(sys.argv[2]) if len(sys.argv) > 2 else 96
    r, phi, z, centres = grids(sectors)
    nr, nphi, nz = len(r) - 1, len(phi), len(z) - 1
    loop_k = {}
    for l, c in enumerate(centres):
        loop_k[min(range(nz), key=lambda k: abs(0.5 * (z[k] + z[k + 1]) - c))] = l

    def nid(i, j, k):
        return k if i == 0 else nz + 1 + (k * nr + i - 1) * nphi + j % nphi

    def xyz(i, j, k):
        a = 0.0 if i == 0 else phi[j % nphi]
        return r[i] * math.cos(a), r[i] * math.sin(a), z[k]

    def domain(i, j, k):
        l = loop_k.get(k)
        if l is None:
            return 1
        ring = i == 4 and j != 0
        lead = i > 4 and j in (1, nphi - 1)
        return l + 2 if ring or lead else 1

    def volume(t):
        a, b, c, d = (xyz(*p) for p in t)
        u = [b[m] - a[m] for m in range(3)]
        v = [c[m] - a[m] for m in range(3)]
        w = [d[m] - a[m] for m in range(3)]
        return (u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0])
                + u[2] * (v[0] * w[1] - v[1] * w[0]))

    def side(nodes, dom, j):
        if all(p[0] == nr for p in nodes):
            if dom >= 2:
                return 10 * (dom - 1) + (1 if j == 1 else 2)
            return 1
        if all(p[2] == 0 for p in nodes):
            return 2
        if all(p[2] == nz for p in nodes):
            return 3
        return 0

    tets = []
    for k in range(nz):
        for j in range(nphi):
            for i in range(nr):
                dom = domain(i, j, k)
                if i == 0:
                    O, O1 = (0, 0, k), (0, 0, k + 1)
                    A, B, A1, B1 = (1, j, k), (1, j + 1, k), (1, j, k + 1), (1, j + 1, k + 1)
                    for t in ((O, A, B, B1), (O, A, A1, B1), (O, O1, A1, B1)):
                        tets.append((list(t), dom, j))
                    continue
                for order in AXIS_ORDERS:
                    t = [(i, j, k)]
                    for s in range(3):
                        p = list(t[-1])
                        p[order[s]] += 1
                        t.append(tuple(p))
                    tets.append((t, dom, j))
    with open(out, "w") as f:
        f.write("Version  {2}\nNode  {%d}\n" % (nz + 1 + (nz + 1) * nr * nphi))
        for k in range(nz + 1):
            f.write("%6d  %.16e  %.16e  %.16e\n" % ((k,) + xyz(0, 0, k)))
        for k in range(nz + 1):
            for i in range(1, nr + 1):
                for j in range(nphi):
                    f.write("%6d  %.16e  %.16e  %.16e\n" % ((nid(i, j, k),) + xyz(i, j, k)))
        f.write("\nElement  {%d}\n" % len(tets))
        for e, (t, dom, j) in enumerate(tets):
            if volume(t) < 0.0:
                t[1], t[2] = t[2], t[1]
            fr = [side([t[a] for a in face], dom, j) for face in FACES]
            er = [side([t[a], t[b]], 1, j) for a, b in EDGES]
            f.write("%8d TETLIN %6d %s\n" % (e, dom, " ".join(
                "%6d" % v for v in [nid(*p) for p in t] + fr + er)))


if __name__ == "__main__":
    main()
