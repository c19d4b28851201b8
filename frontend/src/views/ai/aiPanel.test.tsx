import { act, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, describe, expect, test, vi } from "vitest";
import { appStore } from "../../stores/appStore";
import { geometrySummary } from "../../ai/projectFacts";
import { meshSettingError } from "../project/useAiProjectContext";
import { StartupSplash } from "../startup/StartupSplash";
import { AiPanel, manifestSize } from "./AiPanel";
import { AssistantMarkdown, safeUrl } from "./AssistantMarkdown";

afterEach(() => {
  appStore.ai.forceIdle();
  appStore.ai.closePanel();
  appStore.ai.messages = [];
  appStore.ai.setProjectContext(null);
  vi.useRealTimers();
});

describe("assistant answers", () => {
  test("raw HTML is text, unsafe addresses are emptied, safe ones kept", () => {
    const text = 'Hi <script>window.__pwned = 1</script> <img src=x onerror="window.__pwned = 2">\n\n[run](javascript:alert(1)) [ftp](ftp://host/f) [rel](docs/a.md) [web](https://example.com/x) [mail](mailto:a@b.c)';
    const { container } = render(<AssistantMarkdown text={text} />);
    expect(container.querySelector("script")).toBeNull();
    expect(container.querySelector("img")).toBeNull();
    expect(container.textContent).toContain("<script>window.__pwned = 1</script>");
    expect(container.textContent).toContain('<img src=x onerror="window.__pwned = 2">');
    const hrefs = Object.fromEntries([...container.querySelectorAll("a")].map((a) => [a.textContent, a.getAttribute("href")]));
    expect(hrefs).toEqual({ run: null, ftp: null, rel: "docs/a.md", web: "https://example.com/x", mail: "mailto:a@b.c" });
  });

  test.each([
    ["javascript:alert(1)", ""],
    ["JaVaScRiPt:alert(1)", ""],
    ["data:text/html,x", ""],
    ["irc://irc.example.org/chan", "irc://irc.example.org/chan"],
    ["xmpp:user@example.org", "xmpp:user@example.org"],
    ["/relative?a=b:c", "/relative?a=b:c"],
    ["#anchor", "#anchor"],
  ])("address %s → %j", (url, kept) => {
    expect(safeUrl(url)).toBe(kept);
  });

  test("consent chip sizes: bytes below 1024, else KB with one decimal", () => {
    expect([manifestSize(1023), manifestSize(1024), manifestSize(30_000)]).toEqual(["1023 B", "1.0 KB", "29.3 KB"]);
  });

  test("Enter while a consent is pending sends nothing and keeps the text", async () => {
    const ai = appStore.ai;
    ai.configured = true;
    ai.setProjectContext({ projectId: "p1", authoringTarget: "t", data: { params: { model: {} } } });
    ai.openPanel("chat");
    ai.pendingManifest = [{ kind: "params", bytes: 10, truncated: false }];
    const before = ai.messages.length;
    render(
      <MemoryRouter>
        <AiPanel />
      </MemoryRouter>,
    );
    const box = screen.getByTestId("ai-input") as HTMLTextAreaElement;
    fireEvent.change(box, { target: { value: "please check" } });
    fireEvent.keyDown(box, { key: "Enter" });
    expect(ai.messages.length).toBe(before);
    expect(box.value).toBe("please check");
    expect(screen.getByTestId("ai-consent").textContent).toContain("10 B");
    ai.pendingManifest = null;
  });

  test.each([
    ["element_order", 1.5, "整数"],
    ["max_size", 0, "大于"],
    ["algorithm", 1, "algorithm"],
    ["global_size", 2, null],
  ])("mesh setting %s = %s", (field, value, fragment) => {
    const error = meshSettingError(field, value);
    if (fragment === null) expect(error).toBeNull();
    else expect(error).toContain(fragment);
  });
});

describe("the assistant's geometry summary", () => {
  test.each([
    // Two volumes sharing face 3: only the outer faces bound exactly one volume.
    [{ entities: { faces: [1, 2, 3, 2, -4], volumes: [2, 1, 0] }, topology: { face_volumes: { "1": [1], "2": [2], "3": [1, 2], "-4": [1] } } }, { boundary_geo_ids: [1, 2], volume_geo_ids: [1, 2] }],
    // A surface model: faces without volumes, no boundary faces.
    [{ entities: { faces: [5], volumes: [] }, topology: { face_volumes: {} } }, undefined],
    [null, undefined],
  ])("%j", (topology, summary) => expect(geometrySummary(topology)).toEqual(summary));

  const cad = { points: [], curves: [], faces: [1, 2, 3], volumes: [1, 2], face_volumes: { "1": [1], "2": [2], "3": [1, 2] }, face_curves: {}, curve_points: {} };
  test.each([
    // The project's CAD topology wins over the prepared one; facet references join the boundary ids.
    [{ entities: { faces: [9], volumes: [9] }, topology: { face_volumes: { "9": [9] } } }, cad, { facet_refs: [7, 7, 0, -1, 2] }, { boundary_geo_ids: [1, 2, 7], volume_geo_ids: [1, 2] }],
    // Facet references alone.
    [null, null, { facet_refs: [4, 3] }, { boundary_geo_ids: [3, 4], volume_geo_ids: [] }],
    [null, null, { facet_refs: [] }, undefined],
  ])("with CAD topology and facet references: %#", (prepared, topology, facetRefs, summary) =>
    expect(geometrySummary(prepared, topology, facetRefs)).toEqual(summary),
  );

  test.each([
    // A simulation's own mesh: its references come with the generation's mesh information alone.
    [null, null, { facet_refs: [3, 1, 3, 0] }, { boundary_geo_ids: [1, 3], volume_geo_ids: [] }],
    // Both meshes' references and the outer CAD faces, each id once.
    [cad, { facet_refs: [2, 5] }, { facet_refs: [5, 6, -2] }, { boundary_geo_ids: [1, 2, 5, 6], volume_geo_ids: [1, 2] }],
  ])("with the mesh generation's facet references: %#", (topology, facetRefs, meshInfo, summary) =>
    expect(geometrySummary(null, topology, facetRefs, meshInfo)).toEqual(summary),
  );
});

describe("start-up splash", () => {
  test("shows 1,800 ms, fades 420 ms, then is gone; unmounting early leaves no timer", () => {
    vi.useFakeTimers();
    const done = vi.fn();
    const { queryByTestId } = render(<StartupSplash onDone={done} />);
    act(() => void vi.advanceTimersByTime(1_799));
    expect(queryByTestId("startup-splash")?.getAttribute("data-state")).toBe("visible");
    act(() => void vi.advanceTimersByTime(1));
    expect(queryByTestId("startup-splash")?.getAttribute("data-state")).toBe("leaving");
    act(() => void vi.advanceTimersByTime(420));
    expect(queryByTestId("startup-splash")).toBeNull();
    expect(done).toHaveBeenCalledTimes(1);

    const early = render(<StartupSplash onDone={done} />);
    early.unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
