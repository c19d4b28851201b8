#!/usr/bin/env python3
"""A stand-in for formwright's "import" in the backend's tests.

Command line: formwright_standin.py MODE CONTROL_DIR import --request R --result S

It writes the outputs of the STEP file of two touching unit boxes ([0,1]^3
and [1,2]x[0,1]^2, bodies 1 and 2 of the root definition "model", faces
x min, x max, y min, y max, z min, z max numbered 1-6 and 7-12), as
formwright writes them: the assembly manifest, one display snapshot, the
final display manifest with its mesh binary, the result file, and a stage
event per line. Each run records its process id in CONTROL_DIR/runs.

MODE: "ok"; "hold" (waits for CONTROL_DIR/release after the first event);
"fail" (exit 2 before any output); "hold-fail" (waits as "hold", then fails
as "fail"); "display-fail" (the assembly, then exit 3 at
"display_tessellation"); "bad-event" (a line that is not an event).
"""
import json
import os
import struct
import sys
import time


def event(stage, status, details=None):
    line = {"stage": stage, "status": status, "duration_ms": 0.5}
    if details:
        line["details"] = details
    sys.stdout.write(json.dumps(line) + "\n")
    sys.stdout.flush()


def box_body(body_id, x0, first_face):
    x1, cx = x0 + 1.0, x0 + 0.5
    faces = [
        ([x0, 0, 0, x0, 1, 1], [x0, 0.5, 0.5]),
        ([x1, 0, 0, x1, 1, 1], [x1, 0.5, 0.5]),
        ([x0, 0, 0, x1, 0, 1], [cx, 0, 0.5]),
        ([x0, 1, 0, x1, 1, 1], [cx, 1, 0.5]),
        ([x0, 0, 0, x1, 1, 0], [cx, 0.5, 0]),
        ([x0, 0, 1, x1, 1, 1], [cx, 0.5, 1]),
    ]
    face_records = [{"faceId": first_face + i, "curveIds": [], "localBounds": b, "centroidMm": c, "areaMm2": 1.0}
                    for i, (b, c) in enumerate(faces)]
    body = {"bodyId": body_id, "kind": "solid", "faceIds": [f["faceId"] for f in face_records],
            "localBounds": [x0, 0, 0, x1, 1, 1], "centroidMm": [cx, 0.5, 0.5], "volumeMm3": 1.0, "areaMm2": 6.0}
    return body, face_records


def assembly(request):
    b1, f1 = box_body(1, 0.0, 1)
    b2, f2 = box_body(2, 1.0, 7)
    src = request["source"]
    return {
        "format": "ombrelix-cad-assembly-v1",
        "assemblyArtifactId": request["artifacts"]["assembly_artifact_id"],
        "source": {"projectId": src["project_id"], "geometryItemId": src["geometry_item_id"],
                   "generationId": src["generation_id"], "sourceSha256": src["source_sha256"]},
        "rootDefinitionId": "model",
        "definitions": {"model": {"definitionId": "model", "name": "Two boxes", "children": [],
                                  "bodies": [b1, b2], "faces": f1 + f2, "curves": [], "points": []}},
        "units": {"length": "mm"},
        "expected": {"definitions": 1, "definitionEdges": 0, "expandedNodes": 1, "bodies": 2, "faces": 12},
    }


def display(request):
    src = request["source"]
    mesh = {
        "uri": "meshes/model.bin", "byteLength": 225,
        "positions": {"byteOffset": 0, "count": 9}, "normals": {"byteOffset": 36, "count": 9},
        "indices": {"byteOffset": 72, "count": 36}, "colors": {"byteOffset": 216, "count": 9},
        "vertexCount": 3, "triangleCount": 12, "localBounds": [0, 0, 0, 2, 1, 1],
        "bodyRanges": [{"bodyId": 1, "firstTriangle": 0, "triangleCount": 6},
                       {"bodyId": 2, "firstTriangle": 6, "triangleCount": 6}],
        "faceRanges": [{"bodyId": 1 if f <= 6 else 2, "faceId": f, "firstTriangle": f - 1, "triangleCount": 1}
                       for f in range(1, 13)],
    }
    return {
        "format": "ombrelix-cad-display-v2",
        "assemblyArtifactId": request["artifacts"]["assembly_artifact_id"],
        "displayArtifactId": request["artifacts"]["display_artifact_id"],
        "source": {"generationId": src["generation_id"], "sourceSha256": src["source_sha256"]},
        "definitions": {"model": {"definitionId": "model", "mesh": mesh}},
        "expected": {"definitions": 1, "drawableDefinitions": 1, "meshVertices": 3, "meshTriangles": 12},
    }


def binary():
    indices = [0, 1, 2] * 12
    return bytes(72) + struct.pack("<36I", *indices) + bytes(9)


def write(path, data):
    mode = "wb" if isinstance(data, bytes) else "w"
    with open(path, mode) as f:
        f.write(data if isinstance(data, bytes) else json.dumps(data))


def result(request, outcome="succeeded", error=None):
    src = request["source"]
    doc = {
        "protocol_version": "ombrelix-formwright-v2", "outcome": outcome,
        "source": src,
        "artifacts": {"assembly_artifact_id": request["artifacts"]["assembly_artifact_id"],
                      "assembly_manifest": "cad_assembly.json",
                      "display_artifact_id": request["artifacts"]["display_artifact_id"],
                      "display_manifest": "cad_display.json"},
        "statistics": {"definitions": 1, "faces": 12, "mesh_triangles": 12},
        "timing_ms": {"step_read": 1.0},
    }
    if error:
        doc["error"] = error
    return doc


def main():
    mode, control = sys.argv[1], sys.argv[2]
    args = sys.argv[3:]
    request_path = args[args.index("--request") + 1]
    result_path = args[args.index("--result") + 1]
    with open(os.path.join(control, "runs"), "a") as f:
        f.write("%d\n" % os.getpid())
    with open(request_path) as f:
        request = json.load(f)
    staging = request["output"]["staging_dir"]
    event("prepare_input", "running")
    if mode in ("hold", "hold-fail"):
        while not os.path.exists(os.path.join(control, "release")):
            time.sleep(0.02)
    if mode in ("fail", "hold-fail"):
        sys.stderr.write("stand-in failure\n")
        write(result_path, result(request, "failed", {"stage": "step_read", "message": "cannot read the file"}))
        return 2
    if mode == "bad-event":
        sys.stdout.write("not an event\n")
    event("prepare_input", "completed")
    write(os.path.join(staging, "cad_assembly.json"), assembly(request))
    event("assembly_write", "completed")
    if mode == "display-fail":
        write(result_path, result(request, "failed", {"stage": "display_tessellation", "message": "no triangles"}))
        return 3
    os.makedirs(os.path.join(staging, "meshes"), exist_ok=True)
    write(os.path.join(staging, "meshes", "model.bin"), binary())
    write(os.path.join(os.path.dirname(request_path), "display-progress-1.json"), display(request))
    event("display_tessellation", "running", {"display_snapshot": "display-progress-1.json"})
    write(os.path.join(staging, "cad_display.json"), display(request))
    event("artifact_write", "completed")
    write(result_path, result(request))
    return 0


if __name__ == "__main__":
    sys.exit(main())
