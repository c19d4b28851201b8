// The deformation display of a displacement result in the result display
// controls: the switch, the scale modes (automatic, true, manual), the factor
// with its logarithmic slider, the undeformed outline and the largest true
// displacement, in the interface language.
import { observer } from "mobx-react-lite";
import { useEffect, useState } from "react";
import { localText, type LocalTextName } from "../i18n/localTexts";
import { Switch } from "../kit/controls";
import { appStore } from "../stores/appStore";
import { factorAt, factorPosition, type ResultControlRecord } from "./resultControls";

const DISPLACEMENT_FIELD = "Displacement_Field";

/** The section shows for a displacement field of a job result. */
export function offersDeformationFor(renderer: ResultControlRecord): boolean {
  return renderer.offersDeformation && renderer.selectedField?.arrayName.replace(/^Mag_/, "") === DISPLACEMENT_FIELD;
}

export const DeformationControls = observer(function DeformationControls({ renderer }: { renderer: ResultControlRecord }) {
  const text = (name: LocalTextName<"deformation">) => localText(appStore.ui.language, "deformation", name);
  const display = renderer.displacementDisplay;
  const deformation = renderer.deformation;
  const auto = display?.autoFactor ?? 1;
  const factor = deformation.mode === "auto" ? auto : deformation.factor;
  const [draft, setDraft] = useState(String(Number(factor.toPrecision(6))));
  useEffect(() => setDraft(String(Number(factor.toPrecision(6)))), [factor]);
  const commit = () => {
    const value = Number(draft);
    if (Number.isFinite(value) && value > 0) renderer.setDeformation({ mode: "manual", factor: value });
    else setDraft(String(Number(factor.toPrecision(6))));
  };
  const mode = (pressed: boolean, label: string, testId: string, onPick: () => void) => (
    <button
      type="button"
      aria-pressed={pressed}
      disabled={!display}
      data-testid={testId}
      className={`kor-focus-ring flex-1 rounded-kor border px-1 py-0.5 ${pressed ? "border-primary bg-primary/15 text-primary" : "border-line text-ink"}`}
      onClick={onPick}
    >
      {label}
    </button>
  );
  return (
    <section className="flex flex-col gap-2 border-t border-line pt-3" data-testid="deformation-section">
      <div className="flex items-center justify-between gap-2">
        <span className="text-ink">{text("toggle")}</span>
        <Switch size="sm" label={text("toggle")} checked={deformation.enabled && !!display} disabled={!display} onChange={(on) => renderer.setDeformation({ enabled: on })} />
      </div>
      {!display ? (
        <p className="text-[11px] text-ink-faint" data-testid="deformation-needs-units">
          {text("needsUnits")}
        </p>
      ) : (
        <>
          <div className="flex gap-1" role="group">
            {mode(deformation.mode === "auto", text("auto"), "deformation-auto", () => renderer.setDeformation({ mode: "auto" }))}
            {mode(deformation.mode === "manual" && deformation.factor === 1, text("trueScale"), "deformation-true", () => renderer.setDeformation({ mode: "manual", factor: 1 }))}
            {mode(deformation.mode === "manual" && deformation.factor !== 1, text("manual"), "deformation-manual", () => renderer.setDeformation({ mode: "manual", factor: auto }))}
          </div>
          <label className="flex items-center justify-between gap-2">
            <span className="text-ink">{text("factor")}</span>
            <input
              type="number"
              min={0.000001}
              step="any"
              className="kor-focus-ring w-24 rounded-kor border border-line bg-raised px-1.5 py-0.5 text-right font-mono text-xs text-ink"
              aria-label={text("factor")}
              data-testid="deformation-factor"
              value={draft}
              onChange={(e) => setDraft(e.target.value)}
              onBlur={commit}
              onKeyDown={(e) => e.key === "Enter" && commit()}
            />
          </label>
          <input
            type="range"
            min={0}
            max={100}
            step={0.1}
            aria-label={text("slider")}
            value={factorPosition(factor, auto)}
            onChange={(e) => renderer.setDeformation({ mode: "manual", factor: factorAt(Number(e.target.value), auto) })}
          />
          <div className="flex items-center justify-between gap-2">
            <span className="text-ink">{text("reference")}</span>
            <Switch size="sm" label={text("reference")} checked={deformation.reference} onChange={(on) => renderer.setDeformation({ reference: on })} />
          </div>
          <p className="text-[11px] leading-snug text-ink-faint">{text("explanation")}</p>
          <div className="font-mono text-ink" data-testid="deformation-maximum">{`${text("maximum")}${Number(display.maxDisplacement.toPrecision(4))} ${display.unit}`}</div>
        </>
      )}
    </section>
  );
});
