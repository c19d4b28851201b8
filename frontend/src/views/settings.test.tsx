import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { MemoryRouter } from "react-router";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { appStore } from "../stores/appStore";
import { SettingsPage } from "./SettingsPages";
import { MissingToolsBar } from "./MissingToolsBar";
import { AboutPage, AiSettingsPage, formatBytes, PathsPage, StoragePage, storageBarPercent } from "./SettingsSystemPages";

const fetchMock = vi.fn();
const invoke = vi.fn();
beforeEach(() => {
  vi.stubGlobal("fetch", fetchMock);
  appStore.ui.setLanguage("en");
});
afterEach(() => {
  fetchMock.mockReset();
  invoke.mockReset();
  delete (globalThis as any).isTauri;
  delete (globalThis as any).__TAURI_INTERNALS__;
  vi.unstubAllGlobals();
  appStore.ui.setLanguage("zh");
});
const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });
function routes(table: Record<string, (init?: RequestInit) => Response>) {
  fetchMock.mockImplementation(async (url: string, init?: RequestInit) => {
    const key = `${init?.method ?? "GET"} ${new URL(url, "http://x").pathname}`;
    const answer = table[key];
    if (!answer) return json({ error: `no route ${key}` }, 500);
    return answer(init);
  });
}
const wrap = (node: ReactNode) => render(<MemoryRouter>{node}</MemoryRouter>);

describe("settings", () => {
  test.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [5 * 1024 * 1024, "5.0 MB"],
    [3 * 1024 ** 3, "3.0 GB"],
  ])("%s bytes read %s", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });

  test("one byte among gigabytes still gets a 4 % bar; an empty section none", () => {
    expect(storageBarPercent(1, 5 * 1024 ** 3)).toBe(4);
    expect(storageBarPercent(0, 100)).toBe(0);
    expect(storageBarPercent(50, 100)).toBe(50);
  });

  test("searching 'stor' leaves only Storage under Compute environment", () => {
    routes({});
    wrap(<SettingsPage pageName="general" />);
    fireEvent.change(screen.getByLabelText("Search settings…"), { target: { value: "stor" } });
    const nav = screen.getByRole("navigation", { name: "Settings" });
    expect([...nav.querySelectorAll("a")].map((a) => a.textContent)).toEqual(["databaseStorage"]);
    expect(nav.textContent).toContain("Compute environment");
  });

  test("the storage page shows its own load failure and retries", async () => {
    let fail = true;
    routes({
      "GET /api/storage": () =>
        fail ? json({ error: "measure storage usage failed" }, 500) : json({ root_path: "/data", project_count: 1, job_count: 2, projects: { bytes: 2048, files: 2 }, jobs: { bytes: 1, files: 1 }, blobs: { bytes: 0, files: 0 }, cache: { bytes: 0, files: 0 } }),
    });
    wrap(<StoragePage />);
    await screen.findByTestId("storage-load-failed");
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await screen.findByText("/data");
    expect((screen.getByTestId("storage-clear") as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByTestId("storage-projects").textContent).toContain("2.0 KB");
  });

  test("the AI page shows its load failure; the key is a password field, sent only when typed and emptied after saving", async () => {
    let configFails = true;
    const saved: any[] = [];
    const config = { configured: true, provider: "openai", base_url: "https://api.example.com/v1", chat_model: "m1", diagnose_model: "m2", context_consent: "ask", api_key_masked: "sk-1****cdef" };
    routes({
      "GET /api/ai/config": () => (configFails ? json({ error: "boom" }, 500) : json(config)),
      "PUT /api/ai/config": (init) => (saved.push(JSON.parse(String(init?.body))), json(config)),
    });
    wrap(<AiSettingsPage />);
    await screen.findByTestId("ai-load-failed");
    configFails = false;
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    const key = (await screen.findByPlaceholderText("Enter new key (leave empty to keep)")) as HTMLInputElement;
    expect(key.type).toBe("password");
    expect(key.value).toBe("");
    expect(screen.getByText(/sk-1\*\*\*\*cdef/)).toBeTruthy();

    await act(async () => void fireEvent.click(screen.getByTestId("ai-save")));
    await waitFor(() => expect(saved).toHaveLength(1));
    expect("api_key" in saved[0]).toBe(false);

    fireEvent.change(key, { target: { value: "  sk-secret-value  " } });
    await act(async () => void fireEvent.click(screen.getByTestId("ai-save")));
    await waitFor(() => expect(saved).toHaveLength(2));
    expect(saved[1].api_key).toBe("sk-secret-value");
    await screen.findByText("AI settings saved");
    expect(key.value).toBe("");
    expect(document.body.innerHTML).not.toContain("sk-secret-value");
  });

  test("paths: only the scratch, projects and trash folders enable Save; Cancel restores", async () => {
    routes({ "GET /api/mesher": () => json({ active: { driver: "gmsh-file", path: "/usr/bin/gmsh" }, candidates: [] }), "GET /api/health": () => json({ status: "ok" }) });
    (globalThis as any).isTauri = true;
    (globalThis as any).__TAURI_INTERNALS__ = { invoke };
    invoke.mockImplementation(async (cmd: string) => {
      if (cmd === "get_path_settings") return { projects_root: "/p", scratch_dir: "/s", materials_dir: "/m", trash_dir: "/t" };
      if (cmd === "plugin:dialog|open") return "/new-scratch";
      return null;
    });
    wrap(<PathsPage />);
    await screen.findByText("/s");
    const save = screen.getByTestId("paths-save") as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    // The material library row has no Change button: three rows can change.
    expect(screen.getAllByRole("button", { name: "Change" })).toHaveLength(3);
    await act(async () => void fireEvent.click(screen.getByTestId("path-scratch_dir").querySelector("button")!));
    await screen.findByText("/new-scratch");
    expect(save.disabled).toBe(false);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.getByText("/s")).toBeTruthy();
    expect(save.disabled).toBe(true);
  });

  // The update state the About page shows for the backend's answer: no channel is a neutral
  // state; a failed check stays red with its reason.
  test.each([
    [{ update_available: false, current_version: "0.2.124", error: "Cloud not configured" }, "Check for updates · Off", false],
    [{ update_available: false, current_version: "0.2.124", error: "Cloud request failed" }, "Update check failed: Cloud request failed", true],
    [{ update_available: false, current_version: "0.2.124" }, "You are on the latest version", false],
  ])("about: the check answering %j reads %s", async (answer, text, red) => {
    routes({
      "GET /api/system": () => json({ version: "0.2.124", missing_tools: [] }),
      "GET /api/health": () => json({ status: "ok" }),
      "GET /api/system/check-update": () => json(answer),
    });
    wrap(<AboutPage />);
    fireEvent.click(screen.getByTestId("about-check"));
    const state = await screen.findByTestId("about-update-state");
    await waitFor(() => expect(state.textContent).toBe(text));
    expect(state.querySelector(".text-danger") !== null).toBe(red);
  });

  test("about: the system information names each missing program and where it was looked for", async () => {
    routes({
      "GET /api/system": () =>
        json({
          version: "0.2.124",
          missing_tools: [
            { name: "solver", message: "solver host (runnex) not found", path: "/opt/app/solver/runnex" },
            { name: "formwright", message: "CAD assembly worker not found" },
            { message: "no name: left out" },
          ],
        }),
      "GET /api/health": () => json({ status: "ok" }),
      "GET /api/system/check-update": () => json({ update_available: false }),
    });
    wrap(<AboutPage />);
    const system = screen.getByTestId("about-system");
    await waitFor(() => expect(system.textContent).toContain("solver host (runnex) not found (/opt/app/solver/runnex)"));
    expect(system.textContent).toContain("CAD assembly worker not found");
    expect(system.textContent).not.toContain("left out");
  });

  test("the window's start-up error names the missing run programs from the health dependencies, and goes once they are found", async () => {
    const deps = (solverOk: boolean) => ({
      status: "ok",
      deps: {
        solver: { name: "solver", ok: solverOk, path: "/res/solver/runnex", message: solverOk ? undefined : "solver host (runnex) not found" },
        postprocess: { name: "postprocess", ok: false, path: "/res/pyvista-tools/ombrelix-pyvista-tool", message: "postprocess command not found" },
        gmsh_preview: { name: "gmsh_preview", ok: false, message: "gmsh not available for geometry preview" },
        shell_sidecar: { name: "shell_sidecar", ok: false, message: "desktop shell configuration not found" },
        mesher: { name: "mesher", ok: true, path: "/usr/bin/gmsh", driver: "gmsh-file" },
      },
    });
    let found = false;
    routes({ "GET /api/health": () => json(deps(found)) });
    const browser = wrap(<MissingToolsBar />);
    await act(async () => void (await appStore.ui.checkHealth()));
    // Outside the desktop window only the About page names them.
    expect(screen.queryByTestId("missing-tools")).toBeNull();
    browser.unmount();
    (globalThis as any).isTauri = true;
    wrap(<MissingToolsBar />);
    const items = [...screen.getByTestId("missing-tools").querySelectorAll("li")].map((li) => li.textContent);
    expect(items).toEqual(["solver host (runnex) not found (/res/solver/runnex)", "postprocess command not found (/res/pyvista-tools/ombrelix-pyvista-tool)"]);
    found = true;
    routes({ "GET /api/health": () => json({ status: "ok", deps: { solver: { ok: true } } }) });
    await act(async () => void (await appStore.ui.checkHealth()));
    expect(screen.queryByTestId("missing-tools")).toBeNull();
  });
});
