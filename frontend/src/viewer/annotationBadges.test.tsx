import { describe, expect, it } from "vitest";
import {
  annotationCounts,
  badgeAccessibleLabel,
  badgeHit,
  badgeSvg,
  badgeTexture,
  categoryColor,
  DEFAULT_ANNOTATION_FILTER,
  filterAnnotations,
  overflowListPlacement,
  shortenBadgeLabel,
  type Annotation,
} from "./annotationBadges";

const CJK = "电磁场边界条件测试标签名称长度超出";

describe("badge labels", () => {
  it.each([
    ["12 CJK characters within 30 stay whole", CJK.slice(0, 12), 30, CJK.slice(0, 12)],
    ["16 CJK characters keep 11 in front and 3 in the tail", CJK.slice(0, 16), 30, `${CJK.slice(0, 11)}…${CJK.slice(13, 16)}`],
    ["a Latin label of 20 stays", "abcdefghijklmnopqrst", 20, "abcdefghijklmnopqrst"],
    ["a Latin label of 21 keeps a tail of 6", "abcdefghijklmnopqrstu", 20, "abcdefghijklm…pqrstu"],
    ["a mixed tail counts units", "Boundary 左侧边界条件", 20, "Boundary 左侧…界条件"],
  ])("%s", (_, label, limit, expected) => {
    expect(shortenBadgeLabel(label, limit)).toBe(expected);
  });
});

const annotation = (overrides: Partial<Annotation> = {}): Annotation => ({
  key: "k",
  cellIds: [1],
  active: false,
  tone: "blue",
  glyph: "voltage",
  label: "Plate",
  detail: "10 V",
  role: "D",
  group: { key: "boundary", label: "Boundaries" },
  targetItemId: "b-1",
  showLabel: true,
  ...overrides,
});

describe("badge drawing", () => {
  it("escapes a typed name and sizes the drawing at twice its size", () => {
    const svg = badgeSvg(annotation({ label: `</text><script>alert("x")</script>`, detail: "a & b" }), false);
    expect(svg).not.toContain("<script");
    expect(svg).toContain("&lt;/text&gt;&lt;script&gt;");
    expect(svg).toContain("a &amp; b");
    expect(svg).toMatch(/^<svg[^>]* width="496" height="64"/);
    expect(new DOMParser().parseFromString(svg, "image/svg+xml").querySelectorAll("text")).toHaveLength(3);
  });

  it("tints active and hovered badges and makes both images", () => {
    expect(badgeSvg(annotation(), false)).toContain('fill-opacity="0"');
    expect(badgeSvg(annotation({ active: true }), false)).toContain('stroke-width="2.5"');
    expect(badgeSvg(annotation(), true)).toContain('fill-opacity="0.12"');
    const texture = badgeTexture(annotation({ showLabel: false }));
    expect([texture.width, texture.height, texture.anchorX, texture.anchorY]).toEqual([180, 32, 16, 16]);
    expect(texture.image).not.toBe(texture.hoverImage);
    expect(decodeURIComponent(texture.image)).not.toContain("10 V");
    expect(badgeAccessibleLabel(annotation())).toBe("Plate · 10 V · D");
  });
});

describe("badge placement and filter", () => {
  const rect = { x: 100, y: 100, width: 180, height: 32 };
  it.each([
    ["2 px inside a corner", 102, 102, false],
    ["8 px inside the left edge at mid-height", 108, 116, true],
    ["the centre", 190, 116, true],
    ["outside", 99, 116, false],
  ])("%s: %s", (_, x, y, hit) => {
    expect(badgeHit(rect, x, y)).toBe(hit);
  });

  it("opens the overflow list of a 400 px viewport upwards from y 300, at most 176 px high", () => {
    expect(overflowListPlacement({ x: 350, y: 300, width: 60 }, { width: 500, height: 400 })).toMatchObject({ upwards: true, maxHeight: 176, width: 280, left: 208 });
    expect(overflowListPlacement({ x: 0, y: 50, width: 60 }, { width: 200, height: 800 })).toMatchObject({ upwards: false, top: 86, width: 176, left: 12, maxHeight: 260 });
  });

  it("filters by category switches, the selected mode and the current category", () => {
    const list = [annotation({ key: "b" }), annotation({ key: "s", active: true, group: { key: "source", label: "" } }), annotation({ key: "p", group: { key: "port", label: "" } })];
    const keys = (shown: Annotation[]) => shown.map((a) => a.key);
    expect(keys(filterAnnotations(list, DEFAULT_ANNOTATION_FILTER, null))).toEqual(["b", "s", "p"]);
    expect(keys(filterAnnotations(list, DEFAULT_ANNOTATION_FILTER, "port"))).toEqual(["p"]);
    expect(keys(filterAnnotations(list, { ...DEFAULT_ANNOTATION_FILTER, mode: "selected" }, null))).toEqual(["s"]);
    expect(keys(filterAnnotations(list, { mode: "all", categories: { boundary: false, source: true, port: true } }, "boundary"))).toEqual(["s", "p"]);
    expect(filterAnnotations(list, { mode: "all", categories: { boundary: false, source: false, port: false } }, null)).toEqual([]);
    expect(annotationCounts(list)).toEqual({ boundary: 1, source: 1, port: 1 });
    expect([categoryColor("boundary"), categoryColor("source"), categoryColor("port"), categoryColor("motion"), categoryColor("material")]).toEqual(["#2563eb", "#c56a13", "#7c3aed", "#64748b", null]);
  });
});
