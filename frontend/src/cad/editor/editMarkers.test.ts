import { afterEach, describe, expect, it } from "vitest";
import { setInterfaceLanguageSource } from "../../i18n/interfaceLanguage";
import { addEditMarkers, labelEditMarkers } from "./editMarkers";

afterEach(() => setInterfaceLanguageSource(() => "zh"));

describe("the edit view's markers", () => {
  it("are made in the language of the moment and follow a later switch", () => {
    const host = document.createElement("div");
    host.append(document.createElement("canvas"));
    setInterfaceLanguageSource(() => "en");
    const { centre, circle } = addEditMarkers(host);
    const texts = () => [centre.textContent, circle.textContent, host.querySelector("canvas")!.getAttribute("aria-label")];
    expect(texts()).toEqual(["Rotation centre", "Centre · click the circular edge to align", "Geometry edit view"]);
    setInterfaceLanguageSource(() => "fr");
    labelEditMarkers(host);
    expect(texts()).toEqual(["Centre de rotation", "Centre · cliquez l’arête circulaire pour aligner", "Vue d’édition de la géométrie"]);
    // The crosshair's lines stay beside the label.
    expect(circle.children).toHaveLength(4);
    setInterfaceLanguageSource(() => "zh");
    labelEditMarkers(host);
    expect(texts()).toEqual(["旋转中心", "圆心 · 点击圆边对齐", "几何编辑视图"]);
  });
});
