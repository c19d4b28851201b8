#!/usr/bin/env node
// Prints the size and role of every built file: raw, gzip and brotli (the
// shell keeps the files brotli-compressed), and checks the bundle layout
// (tools/bundleLayout.mjs): main module at most 250 kB gzip without the viewer
// libraries, the library bundles, the on-demand plugin modules, the raycaster
// worker's own file, hashed names. Exits 1 when the layout is broken.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { brotliCompressSync, gzipSync } from "node:zlib";
import { checkBundleLayout } from "./bundleLayout.mjs";

const dist = new URL("../dist/", import.meta.url).pathname;
const files = [];
const walk = (dir) => {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) walk(path);
    else files.push(path);
  }
};
walk(dist);

const kb = (n) => (n / 1024).toFixed(1).padStart(9);
const built = files.sort().map((path) => {
  const bytes = readFileSync(path);
  const name = relative(dist, path);
  const text = /\.(js|html)$/.test(name) ? bytes.toString("utf8") : "";
  return { name, text, raw: bytes.length, gzip: gzipSync(bytes, { level: 9 }).length, brotli: brotliCompressSync(bytes).length };
});
const pkg = JSON.parse(readFileSync(new URL("../package.json", import.meta.url), "utf8"));
const { roles, notes, errors } = checkBundleLayout(built, Object.keys(pkg.dependencies ?? {}));

console.log(`${"file".padEnd(58)}${"raw KiB".padStart(9)}${"gzip".padStart(9)}${"brotli".padStart(9)}  role`);
for (const f of built) console.log(`${f.name.padEnd(58)}${kb(f.raw)}${kb(f.gzip)}${kb(f.brotli)}  ${roles.get(f.name) ?? ""}`);
const main = built.find((f) => roles.get(f.name) === "main module");
if (main) console.log(`main module: ${(main.gzip / 1000).toFixed(1)} kB gzip (budget 250 kB)`);
for (const note of notes) console.log(`note: ${note}`);
for (const error of errors) console.error(`error: ${error}`);
process.exit(errors.length ? 1 : 0);
