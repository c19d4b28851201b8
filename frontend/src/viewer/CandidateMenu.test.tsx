// The context menu's heading, copied texts and depth badge.
import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { ProjectDetailStore } from "../stores/projectDetailStore";
import { CandidateMenu, entityIdText, menuHeading, positionText } from "./CandidateMenu";
import type { Candidate } from "./pickCandidates";

const t = (key: string) => key.split(".").pop()!;

const mesh = (target: Partial<Extract<Candidate["target"], { kind: "mesh-element" }>>, highlight: Partial<NonNullable<Candidate["highlight"]>> = {}): Candidate => ({
  key: "k",
  target: { kind: "mesh-element", cellId: 17, facetRef: null, volumeId: null, domainId: null, ...target },
  hit: { cellId: 17, distance: 1, position: [1 / 3, 2, 1e-9], normal: null },
  highlight: { key: "viewport-candidate", kind: "face", cellIds: [17], shape: "surface", ...highlight },
  occluderCellIds: [],
});

describe("heading and copied texts", () => {
  it.each([
    { name: "a domain by its region tag", candidate: mesh({ domainId: 2, regionTag: 11 }), title: "meshRegion #11", id: "domain:2" },
    { name: "a boundary edge of a 3-D mesh", candidate: mesh({ facetRef: 4 }, { kind: "edge", edgePointIds: [3, 9] }), title: "curve #4", id: "edge:4", detail: "3 - 9" },
    { name: "a boundary of a 2-D mesh", candidate: mesh({ facetRef: 4 }, { kind: "edge" }), title: "curve #4", id: "boundary:4", planar: true },
    { name: "a plain cell", candidate: mesh({}), title: "meshElement #17", id: "cell:17" },
  ])("$name", ({ candidate, title, id, detail, planar }) => {
    const heading = menuHeading({ target: candidate.target, candidate }, t);
    expect(heading.title).toBe(title);
    if (detail) expect(heading.detail).toBe(detail);
    expect(entityIdText(candidate, !!planar)).toBe(id);
  });

  it("world coordinates are three numbers of 7 significant digits", () => {
    expect(positionText([1 / 3, 2, 1e-9])).toBe("0.3333333, 2, 1e-9");
  });

  it("the background menu is the viewport's", () => {
    expect(menuHeading({ target: { kind: "background" }, candidate: null }, t)).toEqual({ title: "viewport", detail: "" });
  });
});

describe("depth badge", () => {
  const callbacks = { fitView: () => undefined, exportImage: () => undefined, notice: () => undefined };
  it.each([
    { total: 1, badge: null },
    { total: 3, badge: "2/3" },
  ])("a stack of $total shows $badge", ({ total, badge }) => {
    const candidate = mesh({});
    const store = new ProjectDetailStore("p");
    render(
      <div style={{ width: 400, height: 300 }}>
        <CandidateMenu
          model={{ target: candidate.target, candidate, position: { x: 10, y: 10 }, depth: { index: 1, total } }}
          stackSize={total}
          scene="result"
          is3d
          canProbe={false}
          store={store}
          groupOf={() => "cell:17"}
          onFocus={() => undefined}
          onClose={() => undefined}
          callbacks={callbacks}
        />
      </div>,
    );
    expect(screen.queryByTestId("viewport-menu-depth")?.textContent ?? null).toBe(badge);
    expect(screen.getAllByRole("menuitem")[0]).toBe(document.activeElement);
    store.dispose();
  });
});
