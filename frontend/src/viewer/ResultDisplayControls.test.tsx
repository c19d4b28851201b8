// The display controls panel in jsdom: its states, the locked field, the
// log-scale hint, arrows' settings only outside the cloud.
import { fireEvent, render, screen } from "@testing-library/react";
import { observer } from "mobx-react-lite";
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { appStore } from "../stores/appStore";
import { ResultDisplayState } from "../stores/resultDisplay";
import type { FieldDescriptor } from "./fieldDescriptors";
import { ResultDisplayControls } from "./ResultDisplayControls";
import { resultControlRecord } from "./resultControls";

beforeEach(() => act(() => appStore.ui.setLanguage("en")));
afterEach(() => act(() => appStore.ui.setLanguage("zh")));

const potential: FieldDescriptor = { name: "Potential", arrayName: "Potential", dataType: "scalar", components: 1, range: [0, 10], unit: "V", description: "Potential", location: "point" };
const e: FieldDescriptor = { name: "Mag_E_Field", arrayName: "Mag_E_Field", dataType: "vector", components: 3, range: [5000, 5000], unit: "V/m", description: "Mag_E_Field", location: "cell" };

function record(fields: FieldDescriptor[], problemType?: string) {
  const d = new ResultDisplayState();
  d.setData(true, [0, 1, 0, 1, 0, 0]);
  d.setAvailableFields(fields);
  const params = problemType ? { model: { problem_type: problemType } } : null;
  return { d, controls: () => resultControlRecord({ resultDisplay: d, viewport: { viewportMode: "scalar_result" }, activeResultArtifactId: "a", authoring: { params } }) };
}

/** The panel as its hosts draw it: the record built again at every change of the display. */
const Panel = observer(function Panel({ controls, locked }: { controls: () => ReturnType<typeof resultControlRecord>; locked?: [string, string] }) {
  return <ResultDisplayControls renderer={controls()} lockedFieldName={locked?.[0]} lockedFieldAssociation={locked?.[1]} />;
});

describe("result display controls", () => {
  it("without a record or without fields, says so", () => {
    const { unmount } = render(<ResultDisplayControls renderer={null} />);
    expect(screen.getByText("Renderer unavailable")).toBeTruthy();
    unmount();
    render(<ResultDisplayControls renderer={record([]).controls()} />);
    expect(screen.getByText("No field data is available for this result")).toBeTruthy();
  });

  it("a locked panel shows and selects its field; log scale is disabled with its hint on 0 to 10 V", () => {
    const { d, controls } = record([e, potential]);
    render(<Panel controls={controls} locked={["Potential", "point"]} />);
    expect(screen.getByTestId("locked-field").textContent).toBe("Potential(V)");
    expect(d.selectedField?.arrayName).toBe("Potential");
    expect((screen.getByRole("switch", { name: "Log scale" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText("Log scale requires a positive color range.")).toBeTruthy();
    expect(screen.getByTestId("field-range").textContent).toBe("0 – 10.00 V");
  });

  it("a vector offers components and presentations; arrow settings only outside the cloud", () => {
    const { d, controls } = record([e]);
    render(<Panel controls={controls} />);
    expect(screen.getByTestId("arrow-settings")).toBeTruthy();
    fireEvent.click(screen.getByTestId("presentation-cloud"));
    expect(d.resultFieldPresentation).toBe("cloud");
    expect(screen.queryByTestId("arrow-settings")).toBeNull();
    fireEvent.click(screen.getByTestId("component-1"));
    expect(d.resultFieldComponent).toBe(1);
  });
});

const temperature: FieldDescriptor = { name: "Temperature", arrayName: "Temperature", dataType: "scalar", components: 1, range: [290, 350], unit: "K", description: "Temperature", location: "point" };

describe("symmetry section", () => {
  it("the switch starts the plane pick without a plane; the preview confirms; the plane's switch comes with the plane", () => {
    const { d, controls } = record([temperature]);
    d.setData(true, [0, 1, 0, 1, 0, 1]);
    render(<Panel controls={controls} />);
    const full = () => screen.getByRole("switch", { name: "Show the whole model" });
    expect(full().getAttribute("aria-checked")).toBe("false");
    fireEvent.click(full());
    expect(screen.getByTestId("symmetry-section").dataset.phase).toBe("picking");
    expect(full().getAttribute("aria-checked")).toBe("true");
    act(() => void d.pickSymmetryPlane([0, 0, 0], [1, 0, 0]));
    fireEvent.click(screen.getByTestId("symmetry-confirm"));
    expect(d.symmetry.enabled).toBe(true);
    expect(screen.getByText("Choose the symmetry plane again")).toBeTruthy();
    fireEvent.click(screen.getByRole("switch", { name: "Show the symmetry plane" }));
    expect(d.symmetry.showPlane).toBe(true);
    // Off and on again: the plane is kept, no new pick.
    fireEvent.click(full());
    fireEvent.click(full());
    expect([d.symmetry.enabled, d.symmetryPhase]).toEqual([true, null]);
  });

  it("turning the switch off during a pick cancels it and leaves the expansion off", () => {
    const { d, controls } = record([temperature]);
    d.setData(true, [0, 1, 0, 1, 0, 1]);
    render(<Panel controls={controls} />);
    fireEvent.click(screen.getByRole("switch", { name: "Show the whole model" }));
    fireEvent.click(screen.getByRole("switch", { name: "Show the whole model" }));
    expect([d.symmetryPhase, d.symmetry.enabled]).toEqual([null, false]);
  });

  it("an electromagnetic field asks for the magnetic relation before the expansion can be confirmed", () => {
    const { d, controls } = record([e], "qms");
    d.setData(true, [0, 1, 0, 1, 0, 1]);
    render(<Panel controls={controls} />);
    act(() => {
      d.beginSymmetryPick();
      d.pickSymmetryPlane([0, 0, 0], [1, 0, 0]);
    });
    expect((screen.getByTestId("symmetry-confirm") as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText("To be chosen")).toBeTruthy();
    fireEvent.click(screen.getByLabelText("Normal component reversed / tangential unchanged"));
    expect(d.symmetry.magneticRule).toBe("normal");
    expect((screen.getByTestId("symmetry-confirm") as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("the symmetry relation of a result's physics", () => {
  /** The panel of a 3-D result in the symmetry preview, and its relation group. */
  function previewedHalf(field: FieldDescriptor, problemType: string | undefined) {
    const { d, controls } = record([field], problemType);
    d.setData(true, [0, 1, 0, 1, 0, 1]);
    render(<Panel controls={controls} />);
    act(() => {
      d.beginSymmetryPick();
      d.pickSymmetryPlane([0, 0, 0], [1, 0, 0]);
    });
    return { d, group: screen.getByTestId("symmetry-magnetic") };
  }

  const b: FieldDescriptor = { ...e, name: "Mag_B_Field", arrayName: "Mag_B_Field", unit: "T", description: "Mag_B_Field" };
  // The rule "normal" mirrors B with its normal component reversed, and E (and the potential) with their tangential ones reversed.
  it.each([
    { name: "an electrostatic potential", problemType: "es", field: potential, title: "Electric symmetry relation", decides: "the electric field decides", normal: "Tangential component reversed / normal unchanged", tangent: "Normal component reversed / tangential unchanged" },
    { name: "a steady current's E", problemType: "sc", field: e, title: "Electric symmetry relation", decides: "the electric field decides", normal: "Tangential component reversed / normal unchanged", tangent: "Normal component reversed / tangential unchanged" },
    { name: "a magnetostatic B", problemType: "ms", field: b, title: "Magnetic symmetry relation", decides: "the magnetic field decides", normal: "Normal component reversed / tangential unchanged", tangent: "Tangential component reversed / normal unchanged" },
    { name: "an eddy-current E, read by its magnetic field", problemType: "qms", field: e, title: "Magnetic symmetry relation", decides: "the magnetic field decides", normal: "Normal component reversed / tangential unchanged", tangent: "Tangential component reversed / normal unchanged" },
    { name: "a potential of no known physics", problemType: undefined, field: potential, title: "Electric symmetry relation", decides: "the electric field decides", normal: "Tangential component reversed / normal unchanged", tangent: "Normal component reversed / tangential unchanged" },
  ])("$name", ({ problemType, field, title, decides, normal, tangent }) => {
    const { d, group } = previewedHalf(field, problemType);
    expect(group.querySelector("legend")!.textContent).toContain(title);
    expect(group.textContent).toContain(decides);
    fireEvent.click(screen.getByLabelText(tangent));
    expect(d.symmetry.magneticRule).toBe("tangent");
    fireEvent.click(screen.getByLabelText(normal));
    expect(d.symmetry.magneticRule).toBe("normal");
  });

  it("the Chinese panel names the electric relation for electrostatics", () => {
    act(() => appStore.ui.setLanguage("zh"));
    const { group } = previewedHalf(potential, "es");
    expect(group.querySelector("legend")!.textContent).toContain("电场对称关系");
    expect(group.textContent).not.toContain("磁场对称");
    expect(group.textContent).not.toContain("以磁场为准");
    expect(screen.getByLabelText("切向分量反号 / 法向不变")).toBeTruthy();
  });
});

describe("air shell", () => {
  it("a 3-D result offers hidden, faint and translucent; a 2-D result and a plane threshold do not", () => {
    const { d, controls } = record([potential]);
    const { unmount } = render(<Panel controls={controls} />);
    expect(screen.queryByTestId("air-shell")).toBeNull();
    unmount();
    act(() => d.setData(true, [0, 1, 0, 1, 0, 1]));
    render(<Panel controls={controls} />);
    const select = screen.getByTestId("air-shell") as HTMLSelectElement;
    expect([...select.options].map((o) => o.textContent)).toEqual(["Hidden", "Faint · 8%", "Translucent · 30%"]);
    fireEvent.change(select, { target: { value: "0.3" } });
    expect(d.resultAirOpacity).toBe(0.3);
    act(() => d.setPipeline({ filters: [{ type: "threshold", id: "field-view-threshold", field: "Potential", min: 0, max: 1, invert: false, plane: { origin: [0, 0, 0], normal: [0, 0, 1] } }], activeIndex: 0 }));
    expect(screen.queryByTestId("air-shell")).toBeNull();
  });
});
