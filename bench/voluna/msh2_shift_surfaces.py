#!/usr/bin/env python3
"""Copies an MSH 2 file with the physical tags of its surface elements
(triangles, type 2) raised by 10, for GetDP, whose regions do not tell
dimensions apart: msh2_shift_surfaces.py <in.msh> <out.msh>"""
import sys

out, inside = [], False
for line in open(sys.argv[1]).read().split("\n"):
    if line.startswith("$Elements"):
        inside = True
    elif line.startswith("$EndElements"):
        inside = False
    else:
        w = line.split()
        if inside and len(w) > 4 and w[1] == "2":
            w[3] = str(int(w[3]) + 10)
            line = " ".join(w)
    out.append(line)
open(sys.argv[2], "w").write("\n".join(out))
