#!/usr/bin/env python3
"""Converts an ASCII gmsh mesh (format 2, "gmsh -3 -format msh2") of linear
tetrahedra into a version-2 .prbmsh: nodes renumbered from 0, every
tetrahedron with its volume's physical tag as domain, the physical tag of
the boundary triangle on each face as facet reference (0 for none) and,
for each edge, the tag of a tagged triangle holding it (0 for none). Every data line starts with a
blank, as the .prbmsh reader skips a line's first character.

usage: msh2_to_prbmsh.py input.msh output.prbmsh
"""
import sys

TETRA, TRIANGLE = 4, 2
# Faces and edges in the local order of the .prbmsh tetrahedron.
FACES = ((0, 1, 2), (0, 1, 3), (0, 2, 3), (1, 2, 3))
EDGES = ((0, 1), (0, 2), (1, 2), (0, 3), (1, 3), (2, 3))


def sections(lines):
    """Yields (name, body lines) of every $Name ... $EndName section."""
    i = 0
    while i < len(lines):
        line = lines[i].strip()
        if line.startswith("$") and not line.startswith("$End"):
            name = line[1:]
            end = lines.index("$End" + name, i + 1)
            yield name, lines[i + 1:end]
            i = end
        i += 1


def read_msh2(path):
    with open(path) as f:
        lines = [line.rstrip("\n").strip() for line in f]
    nodes, tetra, triangles = {}, [], []
    for name, body in sections(lines):
        if name == "MeshFormat" and not body[0].startswith("2"):
            sys.exit("%s: not a format-2 mesh (use gmsh -format msh2)" % path)
        if name == "Nodes":
            for line in body[1:]:
                w = line.split()
                nodes[int(w[0])] = w[1:4]
        if name == "Elements":
            for line in body[1:]:
                w = [int(v) for v in line.split()]
                kind, n_tags = w[1], w[2]
                tag = w[3] if n_tags > 0 else 0
                vertices = w[3 + n_tags:]
                if kind == TETRA:
                    tetra.append((tag, vertices))
                elif kind == TRIANGLE:
                    triangles.append((tag, vertices))
    return nodes, tetra, triangles


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    nodes, tetra, triangles = read_msh2(sys.argv[1])
    if not tetra:
        sys.exit("%s: no tetrahedra" % sys.argv[1])
    number = {}
    for _, vertices in tetra:
        for v in vertices:
            if v not in number:
                number[v] = len(number)
    face_tag = {tuple(sorted(v)): tag for tag, v in triangles if tag > 0}
    edge_tag = {}
    for key, tag in face_tag.items():
        for a, b in ((0, 1), (0, 2), (1, 2)):
            edge_tag.setdefault((key[a], key[b]), tag)
    ordered = sorted(number.items(), key=lambda item: item[1])
    with open(sys.argv[2], "w") as out:
        out.write("Version  {2}\nNode  {%d}\n" % len(number))
        out.writelines(" %d %s %s %s\n" % (new, *nodes[old]) for old, new in ordered)
        out.write("\nElement  {%d}\n" % len(tetra))
        for e, (tag, v) in enumerate(tetra):
            faces = [face_tag.get(tuple(sorted((v[i], v[j], v[k]))), 0) for i, j, k in FACES]
            edges = [edge_tag.get(tuple(sorted((v[i], v[j]))), 0) for i, j in EDGES]
            out.write(" %d TETLIN %d %s %s %s\n" % (e, tag, " ".join(str(number[x]) for x in v),
                                                   " ".join(map(str, faces)), " ".join(map(str, edges))))


if __name__ == "__main__":
    main()
