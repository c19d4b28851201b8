/// <reference types="vitest/config" />
import { fileURLToPath } from "node:url";
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";

// Library groups of the bundle: each gets a file of its own so that the main
// module stays small and the viewer toolkits load only with their pages.
function libraryGroup(id: string): string | undefined {
  if (!id.includes("node_modules")) return undefined;
  if (/node_modules\/(react|react-dom|react-router|scheduler|cookie|set-cookie-parser)\//.test(id)) return "react-vendor";
  if (/node_modules\/(mobx|mobx-react-lite)\//.test(id)) return "mobx-vendor";
  if (/node_modules\/@kitware\/vtk\.js\/IO\//.test(id)) return "vtk-io";
  if (/node_modules\/@kitware\/vtk\.js\//.test(id)) return "vtk-core";
  if (/node_modules\/three\//.test(id)) return "three-vendor";
  return undefined;
}

// Files of their own that no page imports statically: the two plugin modules
// of the full update are loaded on demand by the main module and import it
// back. Emitting them here keeps their files and signatures whether or not a
// page of this build reaches them yet; a dynamic import of one of them
// resolves to the same file. (The surface raycaster's index worker is built
// through "worker" below from the viewer's new Worker(new URL(...)).)
const local = (path: string) => fileURLToPath(new URL(path, import.meta.url));
const onDemandModules = ["src/bootstrap/process/index.ts", "src/bootstrap/updater/index.ts"];

function standaloneChunks(): Plugin {
  return {
    name: "ombrelix-standalone-chunks",
    apply: "build",
    buildStart() {
      for (const path of onDemandModules) {
        this.emitFile({ type: "chunk", id: local(path), preserveSignature: "strict", implicitlyLoadedAfterOneOf: [local("index.html")] });
      }
    },
  };
}

export default defineConfig({
  plugins: [react(), standaloneChunks()],
  server: {
    host: "127.0.0.1",
    port: 9988,
    strictPort: true,
    // Outside the shell the page calls /api on its own origin: pass it on to a
    // running backend, adding its session header on the server side. The
    // backend admits only its own loopback host and port, so the Host header
    // names the backend (changeOrigin), not this server.
    proxy: process.env.OMBRELIX_BACKEND_URL
      ? {
          "/api": {
            target: process.env.OMBRELIX_BACKEND_URL,
            changeOrigin: true,
            headers: process.env.OMBRELIX_SESSION_TOKEN ? { "X-Ombrelix-Session": process.env.OMBRELIX_SESSION_TOKEN } : {},
          },
        }
      : undefined,
  },
  preview: { host: "127.0.0.1", port: 9988, strictPort: true },
  build: {
    target: "es2022",
    outDir: "dist",
    assetsDir: "assets",
    sourcemap: false,
    rollupOptions: {
      output: {
        entryFileNames: "assets/[name]-[hash:8].js",
        chunkFileNames: "assets/[name]-[hash:8].js",
        assetFileNames: "assets/[name]-[hash:8][extname]",
        manualChunks: libraryGroup,
      },
    },
  },
  // Workers that a page starts with new Worker(new URL(...)) keep the same name form.
  worker: { format: "es", rollupOptions: { output: { entryFileNames: "assets/[name]-[hash:8].js" } } },
  test: {
    environment: "jsdom",
    globals: true,
    include: ["src/**/*.test.{ts,tsx}", "tools/**/*.test.mjs"],
    setupFiles: ["src/test-setup.ts"],
    // A bound against hangs only: on a loaded machine a rendering test can
    // take several times its idle time.
    testTimeout: 60_000,
  },
});
