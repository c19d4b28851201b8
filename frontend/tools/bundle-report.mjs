#!/usr/bin/env node
// Prints the size of every built file: raw, gzip and brotli (the shell keeps
// the files brotli-compressed), and checks the bundle layout: the viewer
// libraries never in the main module, the main module at most 250 KB gzip.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { brotliCompressSync, gzipSync } from "node:zlib";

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
console.log(`${"file".padEnd(58)}${"raw KiB".padStart(9)}${"gzip".padStart(9)}${"brotli".padStart(9)}`);
let mainGzip = 0;
let failed = false;
for (const path of files.sort()) {
  const bytes = readFileSync(path);
  const gz = gzipSync(bytes, { level: 9 }).length;
  const br = brotliCompressSync(bytes).length;
  const name = relative(dist, path);
  console.log(`${name.padEnd(58)}${kb(bytes.length)}${kb(gz)}${kb(br)}`);
  if (/^assets\/index-[A-Za-z0-9_-]{8}\.js$/.test(name)) {
    mainGzip = Math.max(mainGzip, gz);
    const text = bytes.toString("utf8");
    if (/vtkRenderWindow|WebGLRenderer\b|THREE\.REVISION/.test(text)) {
      console.error(`error: a viewer library is inside the main module ${name}`);
      failed = true;
    }
  }
}
console.log(`main module: ${(mainGzip / 1000).toFixed(1)} kB gzip (budget 250 kB)`);
if (mainGzip > 250_000) {
  console.error("error: the main module is over its 250 kB budget");
  failed = true;
}
process.exit(failed ? 1 : 0);
