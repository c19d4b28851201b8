// The import circles of a set of sources: the strongly connected groups of the
// graph of their relative imports. Type-only imports count: they tie the
// modules together as much as value imports do.
import { existsSync, readFileSync, readdirSync, statSync } from "node:fs";
import { dirname, join, resolve } from "node:path";

const EXTENSIONS = [".ts", ".tsx"];
const IMPORT = /(?:import|export)\s[^'"]*?from\s*["'](\.[^"']*)["']|import\(\s*["'](\.[^"']*)["']\s*\)/g;

/** The .ts and .tsx files under a folder, with their texts. */
export function readSources(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return readSources(path);
    return EXTENSIONS.some((e) => name.endsWith(e)) ? [{ path, text: readFileSync(path, "utf8") }] : [];
  });
}

function resolveImport(from, spec, known) {
  const base = resolve(dirname(from), spec);
  const candidates = [base, ...EXTENSIONS.map((e) => base + e), ...EXTENSIONS.map((e) => join(base, "index" + e))];
  return candidates.find((c) => known.has(c)) ?? null;
}

/** Each source's path mapped to the set of sources it imports. */
export function importGraph(sources) {
  const known = new Set(sources.map((s) => resolve(s.path)));
  const edges = new Map([...known].map((p) => [p, new Set()]));
  for (const { path, text } of sources) {
    const from = resolve(path);
    for (const m of text.matchAll(IMPORT)) {
      const target = resolveImport(from, m[1] ?? m[2], known);
      if (target) edges.get(from).add(target);
    }
  }
  return edges;
}

/** The groups of modules that import each other in a circle (Tarjan's algorithm, without recursion). */
export function importCircles(edges) {
  const index = new Map();
  const low = new Map();
  const onStack = new Set();
  const stack = [];
  const groups = [];
  const visit = (node) => {
    index.set(node, index.size);
    low.set(node, index.get(node));
    stack.push(node);
    onStack.add(node);
    return [node, [...edges.get(node)], 0];
  };
  for (const start of edges.keys()) {
    if (index.has(start)) continue;
    const work = [visit(start)];
    while (work.length) {
      const frame = work[work.length - 1];
      const [node, next] = frame;
      if (frame[2] < next.length) {
        const w = next[frame[2]++];
        if (!index.has(w)) work.push(visit(w));
        else if (onStack.has(w)) low.set(node, Math.min(low.get(node), index.get(w)));
        continue;
      }
      work.pop();
      if (work.length) {
        const parent = work[work.length - 1][0];
        low.set(parent, Math.min(low.get(parent), low.get(node)));
      }
      if (low.get(node) !== index.get(node)) continue;
      const group = [];
      let w;
      do {
        w = stack.pop();
        onStack.delete(w);
        group.push(w);
      } while (w !== node);
      if (group.length > 1 || edges.get(node).has(node)) groups.push(group.sort());
    }
  }
  return groups;
}
