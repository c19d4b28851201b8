#!/usr/bin/env node
// The viewport's slice of a large result, in Node with the front end's own
// modules (bundled on the fly by esbuild): a wavy square of about 10^6
// triangles with a point scalar and a cell vector, cut by a plane across it
// as a drag moves the plane (a new position each time, the cutter reused),
// against the toolkit's own cutter (vtk.js vtkCutter) on the same data and
// planes. What the page adds after the cut (the colour array and the upload
// to the graphics card) is not timed here.
//   node bench/frontend_slice.mjs [triangles] [cuts]     (default 1000000, 10)
import { build } from "../frontend/node_modules/esbuild/lib/main.js";
import { mkdtempSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join, resolve } from "node:path";

const wanted = Number(process.argv[2] ?? 1_000_000);
const cuts = Number(process.argv[3] ?? 10);
const here = resolve(new URL(".", import.meta.url).pathname);
const folder = mkdtempSync(join(tmpdir(), "kor-bench-slice-"));
try {
  const outfile = join(folder, "slice.mjs");
  await build({
    stdin: {
      contents: `export { runPipeline } from "./filterPipeline"; export { PlaneCutter } from "./planeCut"; export { newPolyData } from "./dataSetBuild";
        export { default as vtkCutter } from "@kitware/vtk.js/Filters/Core/Cutter"; export { default as vtkPlane } from "@kitware/vtk.js/Common/DataModel/Plane";
        export { default as vtkDataArray } from "@kitware/vtk.js/Common/Core/DataArray";`,
      resolveDir: join(here, "../frontend/src/viewer"),
      loader: "ts",
    },
    bundle: true,
    format: "esm",
    platform: "node",
    outfile,
    logLevel: "error",
  });
  const { runPipeline, PlaneCutter, newPolyData, vtkCutter, vtkPlane, vtkDataArray } = await import(outfile);

  const n = Math.max(1, Math.round(Math.sqrt(wanted / 2)));
  const points = new Float32Array((n + 1) * (n + 1) * 3);
  const potential = new Float32Array((n + 1) * (n + 1));
  for (let j = 0, p = 0; j <= n; j++) {
    for (let i = 0; i <= n; i++, p++) {
      const x = i / n;
      const y = j / n;
      points.set([x, y, 0.05 * Math.sin(6 * x) * Math.cos(4 * y)], p * 3);
      potential[p] = 3 * x + 2 * y;
    }
  }
  const polys = new Uint32Array(n * n * 2 * 4);
  for (let j = 0, k = 0; j < n; j++) {
    for (let i = 0; i < n; i++) {
      const a = j * (n + 1) + i;
      polys.set([3, a, a + 1, a + n + 2, 3, a, a + n + 2, a + n + 1], k);
      k += 8;
    }
  }
  const triangles = 2 * n * n;
  const data = newPolyData(points, { polys });
  data.getPointData().addArray(vtkDataArray.newInstance({ name: "Potential", numberOfComponents: 1, values: potential }));
  data.getCellData().addArray(vtkDataArray.newInstance({ name: "E_Field", numberOfComponents: 3, values: new Float32Array(3 * triangles).fill(1) }));

  // A drag across the square: the plane x = 0.2 … 0.8 with a slight tilt.
  const planes = Array.from({ length: cuts }, (_, k) => ({ origin: [0.2 + (0.6 * k) / Math.max(1, cuts - 1), 0.5, 0], normal: [1, 0.1, 0] }));
  const time = (run) => {
    const ms = [];
    let segments = 0;
    for (const plane of planes) {
      const t0 = performance.now();
      const out = run(plane);
      ms.push(performance.now() - t0);
      segments = out.getLines().getNumberOfCells();
    }
    ms.sort((a, b) => a - b);
    return { median: ms[Math.floor(ms.length / 2)], worst: ms[ms.length - 1], segments };
  };
  const cutter = new PlaneCutter();
  const ours = time((plane) => runPipeline(data, { filters: [{ type: "slice", id: "s", ...plane }], activeIndex: 0 }, cutter));
  const peer = vtkCutter.newInstance();
  const implicit = vtkPlane.newInstance();
  peer.setCutFunction(implicit);
  peer.setInputData(data);
  const toolkit = time((plane) => {
    implicit.setOrigin(...plane.origin);
    implicit.setNormal(...plane.normal);
    peer.update();
    return peer.getOutputData();
  });
  const cellArrays = (out) => out.getCellData().getNumberOfArrays();
  const [load1, load5] = loadavg();
  console.log(`slice of ${triangles} triangles, ${cuts} plane positions (load average ${load1.toFixed(2)} / ${load5.toFixed(2)}):`);
  console.log(`  viewport pipeline  median ${ours.median.toFixed(1)} ms, worst ${ours.worst.toFixed(1)} ms, ${ours.segments} segments`);
  console.log(`  vtk.js vtkCutter   median ${toolkit.median.toFixed(1)} ms, worst ${toolkit.worst.toFixed(1)} ms, ${toolkit.segments} segments, cell arrays kept: ${cellArrays(peer.getOutputData())}`);
} finally {
  rmSync(folder, { recursive: true, force: true });
}
