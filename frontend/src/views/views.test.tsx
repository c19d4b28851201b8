import { act, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { afterEach, describe, expect, test } from "vitest";
import { appStore } from "../stores/appStore";
import { idSuffix } from "./frameTexts";
import { TitleBar } from "./TitleBar";

function Where() {
  return <div data-testid="where">{useLocation().pathname}</div>;
}

function renderBar(path = "/projects") {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <TitleBar />
      <Routes>
        <Route path="*" element={<Where />} />
      </Routes>
    </MemoryRouter>,
  );
}

afterEach(() => {
  for (const tab of [...appStore.tabs.projectTabs]) appStore.tabs.close(tab.key);
  appStore.tabs.activate("home");
  appStore.ui.setLanguage("zh");
});

describe("title bar", () => {
  test("the id suffix keeps the last four letters or digits, upper case", () => {
    expect(idSuffix("ab-12-c_d-9")).toBe("2CD9");
    expect(idSuffix("xy")).toBe("XY");
  });

  test("twin titles show their id suffixes; a unique title does not", () => {
    appStore.ui.setLanguage("en");
    appStore.tabs.openProject("p-0001-aa-bc", "Motor");
    appStore.tabs.openProject("p-0002-zz-9q", "Motor");
    appStore.tabs.openProject("p-3", "Coil");
    renderBar();
    const tabs = screen.getAllByTestId("project-tab");
    const shown = tabs.map((t) => [...t.querySelectorAll("span:not(.material-symbols-outlined)")].map((s) => s.textContent).join(""));
    expect(shown).toEqual(["Motor#AABC", "Motor#ZZ9Q", "Coil"]);
    expect(tabs[0].getAttribute("title")).toBe("Motor · p-0001-aa-bc");
  });

  test("Ctrl+Tab wraps from the last tab to the first; Ctrl+W closes only project tabs", async () => {
    appStore.tabs.openProject("a", "A");
    appStore.tabs.openProject("b", "B");
    renderBar("/projects/b");
    expect(appStore.tabs.activeKey).toBe("project:b");
    await act(async () => {
      fireEvent.keyDown(window, { key: "Tab", ctrlKey: true });
    });
    expect(appStore.tabs.activeKey).toBe("home");
    expect(screen.getByTestId("where").textContent).toBe("/projects");
    await act(async () => {
      fireEvent.keyDown(window, { key: "w", ctrlKey: true });
    });
    expect(appStore.tabs.projectTabs).toHaveLength(2);
    await act(async () => {
      fireEvent.keyDown(window, { key: "Tab", ctrlKey: true, shiftKey: true });
    });
    expect(appStore.tabs.activeKey).toBe("project:b");
    await act(async () => {
      fireEvent.keyDown(window, { key: "w", ctrlKey: true });
    });
    // The closed tab was the last: the one before it becomes active.
    expect(appStore.tabs.projectTabs.map((t) => t.projectId)).toEqual(["a"]);
    expect(screen.getByTestId("where").textContent).toBe("/projects/a");
  });

  test("closing an inactive tab does not navigate; the DEV badge is hidden on the case library", async () => {
    appStore.tabs.openProject("a", "A");
    appStore.tabs.openProject("b", "B");
    appStore.ui.desktopEnv = "dev";
    const { unmount } = renderBar("/projects/b");
    expect(screen.getByText("DEV")).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getAllByLabelText("关闭工程标签")[0]);
    });
    expect(screen.getByTestId("where").textContent).toBe("/projects/b");
    expect(appStore.tabs.projectTabs.map((t) => t.projectId)).toEqual(["b"]);
    unmount();
    renderBar("/cases");
    expect(screen.queryByText("DEV")).toBeNull();
    appStore.ui.desktopEnv = null;
  });
});

import { defaultForm, exportRequest, isValid, presetCandidates, suggestedCategory, suggestedTags } from "./caseExport";

describe("case-candidate export rules", () => {
  const ready = { ...defaultForm("ABCDEF0123456789", "Motor"), description: "A motor", presetJobId: "j1" };

  test("defaults: case id from the project id, other and beginner", () => {
    expect(defaultForm("ABCDEF0123456789", "Motor")).toMatchObject({ caseId: "case-abcdef012345", name: "Motor", category: "other", difficulty: "beginner" });
  });

  test.each([
    ["a ready form", {}, true],
    ["a case id with a space", { caseId: "case one" }, false],
    ["a blank description", { description: "  " }, false],
    ["no preset", { presetJobId: "" }, false],
    ["a blank name", { name: " " }, false],
  ])("%s", (_n, change, valid) => {
    expect(isValid({ ...ready, ...change })).toBe(valid);
  });

  test("presets are finished jobs with a result set, newest first", () => {
    const jobs = [
      { job_id: "old", status: "DONE", active_result_set: {}, operations: [{ attempts: [{ ended_at: "2026-01-01" }] }] },
      { job_id: "failed", status: "FAILED", active_result_set: {} },
      { job_id: "new", status: "DONE", active_result_set: {}, created_at: "2026-03-01" },
      { job_id: "noresult", status: "DONE", active_result_set: null },
    ];
    expect(presetCandidates(jobs).map((j) => j.job_id)).toEqual(["new", "old"]);
  });

  test("category and tags follow the preset's problem", () => {
    expect(suggestedCategory("tes")).toBe("thermal");
    expect(suggestedCategory("qms")).toBe("magnetic");
    expect(suggestedCategory("elst")).toBe("other");
    expect(suggestedTags("ms", 2)).toEqual(["Mesh-bound", "2D", "MS"]);
    expect(exportRequest({ ...ready, tags: " a, ,b " }, "/tmp/c.zip").metadata.tags).toEqual(["a", "b"]);
  });
});

import { vi } from "vitest";
import { ErrorBoundary } from "./ErrorBoundary";

function Boom(): never {
  throw new Error("kaputt");
}

describe("error boundary", () => {
  test("shows the card in the UI language with the diagnostic log it sent", async () => {
    const fetchMock = vi.fn(async () => new Response("{}", { status: 202 }));
    vi.stubGlobal("fetch", fetchMock);
    vi.spyOn(console, "error").mockImplementation(() => {});
    appStore.ui.setLanguage("en");
    render(
      <ErrorBoundary>
        <Boom />
      </ErrorBoundary>,
    );
    expect(screen.getByText("Error")).toBeTruthy();
    expect(screen.getByText("An error occurred, please refresh the page to try again.")).toBeTruthy();
    expect(screen.getByText("kaputt")).toBeTruthy();
    const log = (await screen.findByLabelText("Diagnostic log")) as HTMLTextAreaElement;
    expect(JSON.parse(log.value)).toMatchObject({ message: "kaputt", component: "ErrorBoundary" });
    const body = JSON.parse(String((fetchMock.mock.calls[0] as unknown[])[1] && ((fetchMock.mock.calls[0] as unknown[])[1] as RequestInit).body));
    expect(body.component_stack).toContain("Boom");
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });
});

import { NameDialog } from "./ProjectDialogs";

describe("project name dialog", () => {
  test("a blank name disables the submit and says why; a name takes the reason away", () => {
    appStore.ui.setLanguage("en");
    render(<NameDialog open title="Create new project" initialName="New Project 1" submitLabel="Create" onClose={() => {}} onSubmit={async () => {}} />);
    const submit = screen.getByTestId("name-dialog-submit") as HTMLButtonElement;
    expect([submit.disabled, screen.queryByRole("alert")]).toEqual([false, null]);
    fireEvent.change(screen.getByLabelText("Project name"), { target: { value: "   " } });
    expect([submit.disabled, screen.getByRole("alert").textContent, submit.title]).toEqual([true, "Please enter a project name", "Please enter a project name"]);
    fireEvent.change(screen.getByLabelText("Project name"), { target: { value: "Plates" } });
    expect([submit.disabled, screen.queryByRole("alert")]).toEqual([false, null]);
  });
});
