#!/usr/bin/env python3
"""Converts a version-2 .prbmsh of linear tetrahedra into an ASCII gmsh mesh
(format 2) for GetDP: nodes numbered from 1, every tetrahedron with its
domain as physical and elementary tag, and every face whose facet reference
is one of the given surface references as a triangle tagged 10 + reference
(GetDP regions do not tell dimensions apart, so the surfaces move off the
volumes' numbers). A face shared by two tetrahedra is written once.

usage: prbmsh_to_msh2.py input.prbmsh output.msh REF [REF ...]
"""
import sys

# Faces in the local order of the .prbmsh tetrahedron.
FACES = ((0, 1, 2), (0, 1, 3), (0, 2, 3), (1, 2, 3))
SURFACE_OFFSET = 10


def count_of(line, keyword):
    if not line.startswith(keyword):
        raise SystemExit(f"prbmsh_to_msh2: expected '{keyword} {{n}}', read {line!r}")
    return int(line.split("{")[1].split("}")[0])


def read_prbmsh(path):
    with open(path) as f:
        lines = [line.strip() for line in f if line.strip()]
    n_nodes = count_of(lines[1], "Node")
    nodes = {}
    for line in lines[2:2 + n_nodes]:
        words = line.split()
        nodes[int(words[0])] = tuple(float(w) for w in words[1:4])
    n_tets = count_of(lines[2 + n_nodes], "Element")
    tets = []
    for line in lines[3 + n_nodes:3 + n_nodes + n_tets]:
        words = line.split()
        if words[1] != "TETLIN":
            raise SystemExit(f"prbmsh_to_msh2: only TETLIN elements, read {words[1]}")
        values = [int(w) for w in words[2:11]]
        tets.append((values[0], values[1:5], values[5:9]))
    return nodes, tets


def main():
    if len(sys.argv) < 4:
        raise SystemExit(__doc__)
    nodes, tets = read_prbmsh(sys.argv[1])
    surfaces = {int(r) for r in sys.argv[3:]}
    number = {node: k + 1 for k, node in enumerate(sorted(nodes))}
    triangles = {}
    for _, corners, refs in tets:
        for face, ref in zip(FACES, refs):
            if ref in surfaces:
                key = tuple(sorted(corners[m] for m in face))
                triangles.setdefault(key, (ref, [corners[m] for m in face]))
    with open(sys.argv[2], "w") as out:
        out.write("$MeshFormat\n2.2 0 8\n$EndMeshFormat\n$Nodes\n%d\n" % len(nodes))
        for node in sorted(nodes):
            out.write("%d %.16g %.16g %.16g\n" % ((number[node],) + nodes[node]))
        out.write("$EndNodes\n$Elements\n%d\n" % (len(triangles) + len(tets)))
        k = 0
        for ref, corners in triangles.values():
            k += 1
            tag = SURFACE_OFFSET + ref
            out.write("%d 2 2 %d %d %s\n" % (k, tag, tag, " ".join(str(number[c]) for c in corners)))
        for domain, corners, _ in tets:
            k += 1
            out.write("%d 4 2 %d %d %s\n" % (k, domain, domain, " ".join(str(number[c]) for c in corners)))
        out.write("$EndElements\n")


if __name__ == "__main__":
    main()
