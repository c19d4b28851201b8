// The layout every production build must have: the main module that the index
// page loads, the library bundles of the dependencies it has, the two plugin
// modules loaded on demand, the raycaster worker's own file, and every asset
// name ending in an 8-character content hash. Pure: the report feeds it the
// built files, the tests feed it made-up ones.

const HASH = "[A-Za-z0-9_-]{8}";
const hashed = new RegExp(`^assets/.+-${HASH}\\.[A-Za-z0-9]+$`);
const mainName = new RegExp(`^assets/index-${HASH}\\.js$`);
const workerName = new RegExp(`^assets/surfaceRaycaster\\.worker-${HASH}\\.js$`);

/** The library bundles: group name, the dependency it holds, and whether the index page preloads it. */
export const LIBRARY_BUNDLES = [
  { group: "react-vendor", dependency: "react", preload: true },
  { group: "mobx-vendor", dependency: "mobx", preload: true },
  { group: "vtk-core", dependency: "@kitware/vtk.js", preload: false },
  { group: "vtk-io", dependency: "@kitware/vtk.js", preload: false },
  { group: "three-vendor", dependency: "three", preload: false },
];

/** The plugin modules loaded on demand, told apart by the commands they call. */
export const ON_DEMAND_MODULES = [
  { role: "process plugin module", command: "plugin:process|" },
  { role: "updater plugin module", command: "plugin:updater|" },
];

const VIEWER_LIBRARY = /vtkRenderWindow|WebGLRenderer\b|THREE\.REVISION/;
const staticImportOf = (text, file) => new RegExp(`(?:from|import)\\s*["']\\./${file.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}["']`).test(text);
const importsAnything = (text) => /(?:^|[;}\s])import\s*[\w{*"']|\bfrom\s*["']/.test(text);
const base = (name) => name.slice("assets/".length);

/**
 * files: [{name (path under the build folder), text (scripts and the page only), gzip (bytes)}];
 * dependencies: the package's dependency names. Returns {roles: Map name -> role, notes, errors}.
 */
export function checkBundleLayout(files, dependencies, mainBudgetGzip = 250_000) {
  const errors = [];
  const notes = [];
  const roles = new Map();
  const byName = new Map(files.map((f) => [f.name, f]));
  for (const f of files) {
    if (f.name === "index.html") roles.set(f.name, "index page");
    else if (f.name.endsWith(".css")) roles.set(f.name, "style sheet");
    else if (f.name.endsWith(".woff2")) roles.set(f.name, "icon font");
  }
  for (const f of files) {
    if (f.name.startsWith("assets/") && !hashed.test(f.name)) errors.push(`${f.name}: the name does not end in an 8-character content hash`);
  }
  const page = byName.get("index.html");
  if (!page) return { roles, notes, errors: [...errors, "index.html is missing"] };
  const src = /<script\b[^>]*type="module"[^>]*src="\/(assets\/[^"]+)"/.exec(page.text)?.[1];
  const main = src && byName.get(src);
  if (!main || !mainName.test(main.name)) return { roles, notes, errors: [...errors, `the index page loads no main module assets/index-<hash>.js (${src ?? "no module script"})`] };
  roles.set(main.name, "main module");
  if (main.gzip > mainBudgetGzip) errors.push(`${main.name}: ${main.gzip} bytes gzip, over the main module's budget of ${mainBudgetGzip}`);
  if (VIEWER_LIBRARY.test(main.text)) errors.push(`${main.name}: a viewer library is inside the main module`);

  for (const { group, dependency, preload } of LIBRARY_BUNDLES) {
    const bundles = files.filter((f) => new RegExp(`^assets/${group}-${HASH}\\.js$`).test(f.name));
    if (!dependencies.includes(dependency)) {
      notes.push(`${group}: ${dependency} is not a dependency yet, no bundle`);
      continue;
    }
    if (bundles.length !== 1) {
      errors.push(`${group}: expected one bundle assets/${group}-<hash>.js, found ${bundles.length}`);
      continue;
    }
    const bundle = bundles[0];
    roles.set(bundle.name, `library bundle ${group}`);
    if (preload) {
      if (!staticImportOf(main.text, base(bundle.name))) errors.push(`${bundle.name}: the main module does not import it`);
      if (!page.text.includes(`rel="modulepreload" crossorigin href="/${bundle.name}"`)) errors.push(`${bundle.name}: the index page declares no module preload for it`);
    }
  }

  const others = files.filter((f) => mainName.test(f.name) && f !== main);
  for (const { role, command } of ON_DEMAND_MODULES) {
    const found = others.filter((f) => f.text.includes(command));
    if (found.length !== 1) {
      errors.push(`${role}: expected one assets/index-<hash>.js calling ${command}, found ${found.length}`);
      continue;
    }
    roles.set(found[0].name, role);
    if (staticImportOf(main.text, base(found[0].name))) errors.push(`${found[0].name}: the main module imports the ${role} statically`);
    if (!staticImportOf(found[0].text, base(main.name))) errors.push(`${found[0].name}: the ${role} does not import the main module`);
  }
  for (const { role, command } of ON_DEMAND_MODULES) {
    if (main.text.includes(command)) errors.push(`${main.name}: the ${role} is inside the main module`);
  }

  const workers = files.filter((f) => workerName.test(f.name));
  if (workers.length !== 1) errors.push(`surface raycaster worker: expected one assets/surfaceRaycaster.worker-<hash>.js, found ${workers.length}`);
  else {
    roles.set(workers[0].name, "surface raycaster worker");
    if (importsAnything(workers[0].text)) errors.push(`${workers[0].name}: the worker imports other modules; it must stand alone`);
  }
  return { roles, notes, errors };
}
