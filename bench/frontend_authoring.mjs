#!/usr/bin/env node
// Cost of one authoring command: applyCommands on a study of 200 boundary
// assignments, for a property edit and for a feature creation, N times each
// (median and 95th percentile, ms). The engine is bundled with the front
// end's esbuild on the fly.
//   node bench/frontend_authoring.mjs [N]     (after npm ci in frontend/)
import { createRequire } from "node:module";
import { loadavg } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const frontend = join(dirname(fileURLToPath(import.meta.url)), "..", "frontend");
const esbuild = createRequire(join(frontend, "package.json"))("esbuild");
const bundle = await esbuild.build({
  entryPoints: [join(frontend, "src/authoring/commandEngine.ts")],
  bundle: true,
  format: "esm",
  platform: "node",
  write: false,
});
const { applyCommands } = await import(`data:text/javascript;base64,${Buffer.from(bundle.outputFiles[0].text).toString("base64")}`);

const runs = Number(process.argv[2] ?? 500);
const scope = (tag) => ({ kind: "direct", mesh_generation_id: "gen-1", members: [{ region_tag: tag }] });
const content = {
  params: {
    model: { problem_type: "ms", dimension: 2 },
    materials: Array.from({ length: 20 }, (_, i) => ({ id: `material-${i + 1}`, name: `M${i}`, properties: { mu_r: 1000 } })),
    assignments: {
      materials: [],
      boundaries: Array.from({ length: 200 }, (_, i) => ({ id: `boundary-${i + 1}`, name: `B ${i}`, feature: "Dirichlet", scope: scope(i + 1), properties: { v_type: "scalar const", value: 0 } })),
      sources: [], ports: [], circuits: [], motions: [], initial_values: [],
    },
    parameters: [],
    solver: { formulation: { kind: "primal" }, linear: { kind: "direct", algorithm: "mumps" } },
  },
  resultControl: { schema_version: 2, requests: [] },
};
const binding = { mesh_generation_id: "gen-1", model_dimension: 2, entries: [] };

function measure(label, commands) {
  const times = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    const outcome = applyCommands(content, commands(i), binding);
    times.push(performance.now() - t0);
    if (!outcome.ok) throw new Error(`${label}: ${outcome.diagnostic.message}`);
  }
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))].toFixed(3);
  console.log(`${label}: median ${at(0.5)} ms, p95 ${at(0.95)} ms over ${runs} runs`);
}

console.log(`load average ${loadavg().map((l) => l.toFixed(1)).join(" ")}`);
measure("update_assignment on 200 assignments", (i) => [{ type: "update_assignment", kind: "boundary", id: "boundary-200", patch: { properties: { v_type: "scalar const", value: i } } }]);
measure("create_feature on 200 assignments", () => [{ type: "create_feature", kind: "boundary", feature: "Neumann" }]);
