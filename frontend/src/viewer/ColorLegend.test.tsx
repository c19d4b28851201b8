// The colour legend's rules (title, ticks) and its texts in each language.
import { render, screen } from "@testing-library/react";
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { appStore } from "../stores/appStore";
import { ColorLegend, legendTicks, legendTitle, legendTitleSize } from "./ColorLegend";
import { formatLegendValue, legendTickLabels } from "./colorMaps";

afterEach(() => act(() => appStore.ui.setLanguage("zh")));

const field = (name: string, dataType: "scalar" | "vector", unit = "", location: "point" | "cell" = "point") => ({ name, dataType, unit, location, description: name });

describe("legend title", () => {
  it.each([
    { name: "a scalar published as Mag_E keeps its name", field: field("Mag_E", "scalar"), component: -1, title: "Mag_E" },
    { name: "a vector's magnitude between bars", field: field("Mag_E_Field", "vector"), component: -1, title: "|E_Field|" },
    { name: "a vector's component", field: field("Mag_B", "vector"), component: 1, title: "B · Y" },
    { name: "a scalar ignores a component", field: field("V", "scalar"), component: 2, title: "V" },
  ])("$name", ({ field: f, component, title }) => expect(legendTitle(f, component)).toBe(title));
});

describe("legend title size", () => {
  it.each([
    { title: "|E_Field|", size: "text-[11px]" },
    { title: "Potential", size: "text-[11px]" },
    { title: "Temperature", size: "text-[11px]" },
    { title: "|Displacement|", size: "text-[9px]" },
    { title: "|Displacement_Field|", size: "text-[9px]" },
    { title: "Conductivity", size: "text-[10px]" },
    { title: "B · Y", size: "text-[11px]" },
  ])("$title: $size", ({ title, size }) => expect(legendTitleSize(title)).toBe(size));
});

describe("legend ticks", () => {
  it("are geometric with log scale on a positive range", () => {
    expect(legendTicks([0.5, 10], true).map(formatLegendValue)).toEqual(["10.00", "4.729", "2.236", "1.057", "0.5000"]);
  });
  it.each([
    { range: [0, 1] as [number, number], log: true, ticks: ["1.000", "0.7500", "0.5000", "0.2500", "0"] },
    { range: [-2, 2] as [number, number], log: false, ticks: ["2.000", "1.000", "0", "-1.000", "-2.000"] },
    { range: [0, 40000] as [number, number], log: false, ticks: ["4.00e4", "3.00e4", "2.00e4", "1.00e4", "0"] },
  ])("are linear on $range (log $log)", ({ range, log, ticks }) => expect(legendTicks(range, log).map(formatLegendValue)).toEqual(ticks));
  // A narrow range past the rounding noise (which collapses to one value) gets
  // the digits that tell its ticks apart; a wide one keeps the plain format.
  it.each([
    { range: [9999.5, 10000.5] as [number, number], labels: ["1.00005e4", "1.00003e4", "1.00000e4", "9999.750", "9999.500"] },
    { range: [1.2344, 1.2346] as [number, number], labels: ["1.23460", "1.23455", "1.23450", "1.23445", "1.23440"] },
    { range: [-2e-3, -1.999e-3] as [number, number], labels: ["-0.0019990", "-0.0019993", "-0.0019995", "-0.0019997", "-0.0020000"] },
    { range: [0, 40000] as [number, number], labels: ["4.00e4", "3.00e4", "2.00e4", "1.00e4", "0"] },
    { range: [-10000.05, -9999.95] as [number, number], labels: ["-9999.9500", "-9999.9750", "-1.000000e4", "-1.000002e4", "-1.000005e4"] },
  ])("read apart on $range", ({ range, labels }) => {
    expect(legendTickLabels(legendTicks(range))).toEqual(labels);
    expect(new Set(labels).size).toBe(5);
  });
});

describe("legend view", () => {
  it.each([
    { language: "en" as const, label: "Constant value:" },
    { language: "fr" as const, label: "Valeur constante :" },
    { language: "zh" as const, label: "恒定值：" },
  ])("a constant 3 T field in $language: its value and colour, no ticks", ({ language, label }) => {
    act(() => appStore.ui.setLanguage(language));
    render(<ColorLegend field={field("B", "scalar", "T")} range={[3, 3]} />);
    expect(screen.getByTestId("legend-uniform").textContent).toContain(label);
    expect(screen.getByTestId("legend-value").textContent).toBe("3.000 T");
    expect(screen.queryAllByTestId("legend-tick")).toHaveLength(0);
  });

  it("five ticks, the unit in parentheses and the data kind with log scale below", () => {
    act(() => appStore.ui.setLanguage("en"));
    render(<ColorLegend field={field("Mag_E", "vector", "V/m", "cell")} range={[0.5, 10]} logScale smooth />);
    expect(screen.getByTestId("legend-field").textContent).toBe("|E|");
    expect(screen.getByTestId("legend-unit").textContent).toBe("(V/m)");
    expect(screen.getAllByTestId("legend-tick").map((e) => e.textContent)).toEqual(["10.00", "4.729", "2.236", "1.057", "0.5000"]);
    expect(screen.getByTestId("legend-footer").textContent).toBe("Smooth contour · Log scale");
  });

  it("a long title may wrap after its underscores, its text unchanged", () => {
    render(<ColorLegend field={field("Mag_Displacement_Field", "vector", "mm")} range={[0, 2]} />);
    const title = screen.getByTestId("legend-field");
    expect(title.textContent).toBe("|Displacement_Field|");
    expect([...title.childNodes].map((n) => n.nodeName)).toEqual(["#text", "WBR", "#text"]);
  });

  it("the deformation line in English", () => {
    act(() => appStore.ui.setLanguage("en"));
    render(<ColorLegend field={field("Mag_Displacement_Field", "vector", "mm")} range={[0, 2]} deformationFactor={25.123456} />);
    expect(screen.getByTestId("legend-deformation").textContent).toBe("Deformation ×25.12Values are true displacements");
  });
});
