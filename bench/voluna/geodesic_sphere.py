#!/usr/bin/env python3
"""A geodesic sphere as a "SurfaceMesh" text on standard output: each
icosahedron face split into f^2 triangles, the points pushed onto the
sphere of the given radius; side 1 the void domain 1, side 2 none, panel 1,
every facet's normal pointing into the sphere (out of the void domain).
    geodesic_sphere.py f radius"""
import math
import sys


def main():
    f, radius = int(sys.argv[1]), float(sys.argv[2])
    t = (1.0 + math.sqrt(5.0)) / 2.0
    corners = [(-1, t, 0), (1, t, 0), (-1, -t, 0), (1, -t, 0), (0, -1, t), (0, 1, t),
               (0, -1, -t), (0, 1, -t), (t, 0, -1), (t, 0, 1), (-t, 0, -1), (-t, 0, 1)]
    faces = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11), (1, 5, 9), (5, 11, 4),
             (11, 10, 2), (10, 7, 6), (7, 1, 8), (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8),
             (3, 8, 9), (4, 9, 5), (2, 4, 11), (6, 2, 10), (8, 6, 7), (9, 8, 1)]
    points, index = [], {}

    def point(p):
        n = math.sqrt(p[0] ** 2 + p[1] ** 2 + p[2] ** 2)
        u = (p[0] / n, p[1] / n, p[2] / n)
        key = tuple(round(c * 1e9) for c in u)
        if key not in index:
            index[key] = len(points)
            points.append(tuple(radius * c for c in u))
        return index[key]

    triangles = []
    for a, b, c in faces:
        A, B, C = corners[a], corners[b], corners[c]

        def at(i, j):  # i steps towards B, j towards C
            return point(tuple(A[k] + (B[k] - A[k]) * i / f + (C[k] - A[k]) * j / f for k in range(3)))

        for i in range(f):
            for j in range(f - i):
                triangles.append((at(i, j), at(i + 1, j), at(i, j + 1)))
                if i + j + 1 < f:
                    triangles.append((at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)))
    out = [f"SurfaceMesh\nNode {len(points)}"]
    out += [f" {k} {p[0]:.17g} {p[1]:.17g} {p[2]:.17g}" for k, p in enumerate(points)]
    out.append(f"Element {len(triangles)}")
    for k, (a, b, c) in enumerate(triangles):
        pa, pb, pc = points[a], points[b], points[c]
        u = [pb[i] - pa[i] for i in range(3)]
        v = [pc[i] - pa[i] for i in range(3)]
        n = (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])
        if n[0] * pa[0] + n[1] * pa[1] + n[2] * pa[2] > 0:  # outward: turn it inward
            b, c = c, b
        out.append(f" {k} TRI3LIN 1 -1 {a} {b} {c} 1")
    print("\n".join(out))


if __name__ == "__main__":
    main()
