import { describe, expect, it } from "vitest";
import { checkBundleLayout } from "./bundleLayout.mjs";

// A build as it should be: the page, the main module importing the two
// library bundles, the two plugin modules importing the main module back, the
// worker standing alone.
function goodBuild() {
  const main = 'import{r}from"./react-vendor-AAAAAAAA.js";import{m}from"./mobx-vendor-BBBBBBBB.js";const l=()=>import("./index-CCCCCCCC.js");';
  return [
    {
      name: "index.html",
      text: '<script type="module" crossorigin src="/assets/index-MMMMMMMM.js"></script>\n<link rel="modulepreload" crossorigin href="/assets/react-vendor-AAAAAAAA.js">\n<link rel="modulepreload" crossorigin href="/assets/mobx-vendor-BBBBBBBB.js">',
      gzip: 1000,
    },
    { name: "assets/index-MMMMMMMM.js", text: main, gzip: 120_000 },
    { name: "assets/react-vendor-AAAAAAAA.js", text: "export{}", gzip: 50_000 },
    { name: "assets/mobx-vendor-BBBBBBBB.js", text: "export{}", gzip: 20_000 },
    { name: "assets/index-CCCCCCCC.js", text: 'import{i}from"./index-MMMMMMMM.js";i("plugin:process|exit")', gzip: 200 },
    { name: "assets/index-DDDDDDDD.js", text: 'import{i}from"./index-MMMMMMMM.js";i("plugin:updater|check")', gzip: 400 },
    { name: "assets/surfaceRaycaster.worker-EEEEEEEE.js", text: 'const h=self;h.addEventListener("message",t=>{})', gzip: 900 },
    { name: "assets/index-FFFFFFFF.css", text: "", gzip: 5000 },
    { name: "logo.png", text: "", gzip: 600 },
  ];
}

const DEPENDENCIES = ["react", "react-dom", "mobx", "mobx-react-lite"];
const edit = (name, change) => goodBuild().map((f) => (f.name === name ? { ...f, ...change(f) } : f));
const without = (name) => goodBuild().filter((f) => f.name !== name);

describe("bundle layout", () => {
  it("accepts the layout and names every role", () => {
    const { roles, notes, errors } = checkBundleLayout(goodBuild(), DEPENDENCIES);
    expect(errors).toEqual([]);
    expect([...roles.values()].sort()).toEqual(
      ["index page", "library bundle mobx-vendor", "library bundle react-vendor", "main module", "process plugin module", "style sheet", "surface raycaster worker", "updater plugin module"].sort(),
    );
    expect(notes).toEqual(["vtk-core: @kitware/vtk.js is not a dependency yet, no bundle", "vtk-io: @kitware/vtk.js is not a dependency yet, no bundle", "three-vendor: three is not a dependency yet, no bundle"]);
  });

  it.each([
    ["main module over budget", edit("assets/index-MMMMMMMM.js", () => ({ gzip: 250_001 })), DEPENDENCIES, /over the main module's budget/],
    ["viewer library in the main module", edit("assets/index-MMMMMMMM.js", (f) => ({ text: f.text + "THREE.REVISION" })), DEPENDENCIES, /viewer library is inside the main module/],
    ["no main module", without("assets/index-MMMMMMMM.js"), DEPENDENCIES, /loads no main module/],
    ["react-vendor missing", without("assets/react-vendor-AAAAAAAA.js"), DEPENDENCIES, /react-vendor: expected one bundle/],
    ["preload missing", edit("index.html", (f) => ({ text: f.text.replace(/<link[^>]*mobx-vendor[^>]*>/, "") })), DEPENDENCIES, /mobx-vendor-BBBBBBBB.js: the index page declares no module preload/],
    ["vtk.js a dependency without its bundles", goodBuild(), [...DEPENDENCIES, "@kitware/vtk.js"], /vtk-core: expected one bundle/],
    ["process module inside the main module", edit("assets/index-MMMMMMMM.js", (f) => ({ text: f.text + 'i("plugin:process|exit")' })), DEPENDENCIES, /process plugin module is inside the main module/],
    ["updater module missing", without("assets/index-DDDDDDDD.js"), DEPENDENCIES, /updater plugin module: expected one/],
    ["plugin module imported statically", edit("assets/index-MMMMMMMM.js", (f) => ({ text: 'import"./index-CCCCCCCC.js";' + f.text })), DEPENDENCIES, /imports the process plugin module statically/],
    ["worker missing", without("assets/surfaceRaycaster.worker-EEEEEEEE.js"), DEPENDENCIES, /surface raycaster worker: expected one/],
    ["worker importing a chunk", edit("assets/surfaceRaycaster.worker-EEEEEEEE.js", (f) => ({ text: 'import{a}from"./index-MMMMMMMM.js";' + f.text })), DEPENDENCIES, /the worker imports other modules/],
    ["name without content hash", [...goodBuild(), { name: "assets/extra.js", text: "", gzip: 1 }], DEPENDENCIES, /assets\/extra.js: the name does not end in an 8-character content hash/],
  ])("reports %s", (_, files, dependencies, message) => {
    const { errors } = checkBundleLayout(files, dependencies);
    expect(errors.some((e) => message.test(e)), errors.join("\n")).toBe(true);
  });
});
