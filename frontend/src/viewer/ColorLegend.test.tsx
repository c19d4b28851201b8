// The colour legend's rules (title, ticks) and its texts in each language.
import { render, screen } from "@testing-library/react";
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { appStore } from "../stores/appStore";
import { ColorLegend, legendTicks, legendTitle } from "./ColorLegend";
import { formatLegendValue } from "./colorMaps";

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

describe("legend ticks", () => {
  it("are geometric with log scale on a positive range", () => {
    expect(legendTicks([0.5, 10], true).map(formatLegendValue)).toEqual(["10.00", "4.729", "2.236", "1.057", "0.5000"]);
  });
  it.each([
    { range: [0, 1] as [number, number], log: true, ticks: ["1.000", "0.7500", "0.5000", "0.2500", "0"] },
    { range: [-2, 2] as [number, number], log: false, ticks: ["2.000", "1.000", "0", "-1.000", "-2.000"] },
    { range: [0, 40000] as [number, number], log: false, ticks: ["4.00e4", "3.00e4", "2.00e4", "1.00e4", "0"] },
  ])("are linear on $range (log $log)", ({ range, log, ticks }) => expect(legendTicks(range, log).map(formatLegendValue)).toEqual(ticks));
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

  it("the deformation line in English", () => {
    act(() => appStore.ui.setLanguage("en"));
    render(<ColorLegend field={field("Mag_Displacement_Field", "vector", "mm")} range={[0, 2]} deformationFactor={25.123456} />);
    expect(screen.getByTestId("legend-deformation").textContent).toBe("Deformation ×25.12Values are true displacements");
  });
});
