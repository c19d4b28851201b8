// Prints the import circles among the sources under a folder (default src/)
// and exits 1 when there is one. Usage: node tools/import-circles.mjs [folder]
import { relative, resolve } from "node:path";
import { importCircles, importGraph, readSources } from "./importCircles.mjs";

const root = resolve(process.argv[2] ?? "src");
const groups = importCircles(importGraph(readSources(root)));
for (const group of groups) console.log(`${group.length} modules: ${group.map((p) => relative(root, p)).join(", ")}`);
console.log(`${groups.length} import circle(s), ${groups.reduce((n, g) => n + g.length, 0)} modules in them`);
process.exitCode = groups.length ? 1 : 0;
