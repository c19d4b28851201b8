// The deformation display of a displacement result in the result display
// controls: the switch, the scale modes (automatic, true, manual), the factor
// with its logarithmic slider, the undeformed outline and the largest true
// displacement. The texts are the fixed Chinese ones of this panel.
import { observer } from "mobx-react-lite";
import { useEffect, useState } from "react";
import { Switch } from "../kit/controls";
import { factorAt, factorPosition, type ResultControlRecord } from "./resultControls";

export const DEFORMATION_TEXTS = {
  toggle: "变形显示",
  needsUnits: "需要节点位移和结果中的坐标、位移单位。",
  auto: "自动比例",
  trueScale: "真实比例",
  manual: "手动倍率",
  factor: "变形倍率",
  slider: "调整变形倍率",
  reference: "叠加原始形状",
  explanation:
    "自动比例将最大显示位移调整为模型对角线的 5%，可放大或缩小。彩色为变形后，灰色为原始位置；其他部件淡显。颜色与探针保持真实位移，可调整下方云图不透明度查看重叠处。",
  maximum: "最大真实位移 ",
};

const DISPLACEMENT_FIELD = "Displacement_Field";

/** The section shows for a displacement field of a job result. */
export function offersDeformationFor(renderer: ResultControlRecord): boolean {
  return renderer.offersDeformation && renderer.selectedField?.arrayName.replace(/^Mag_/, "") === DISPLACEMENT_FIELD;
}

export const DeformationControls = observer(function DeformationControls({ renderer }: { renderer: ResultControlRecord }) {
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
        <span className="text-ink">{DEFORMATION_TEXTS.toggle}</span>
        <Switch size="sm" label={DEFORMATION_TEXTS.toggle} checked={deformation.enabled && !!display} disabled={!display} onChange={(on) => renderer.setDeformation({ enabled: on })} />
      </div>
      {!display ? (
        <p className="text-[11px] text-ink-faint" data-testid="deformation-needs-units">
          {DEFORMATION_TEXTS.needsUnits}
        </p>
      ) : (
        <>
          <div className="flex gap-1" role="group">
            {mode(deformation.mode === "auto", DEFORMATION_TEXTS.auto, "deformation-auto", () => renderer.setDeformation({ mode: "auto" }))}
            {mode(deformation.mode === "manual" && deformation.factor === 1, DEFORMATION_TEXTS.trueScale, "deformation-true", () => renderer.setDeformation({ mode: "manual", factor: 1 }))}
            {mode(deformation.mode === "manual" && deformation.factor !== 1, DEFORMATION_TEXTS.manual, "deformation-manual", () => renderer.setDeformation({ mode: "manual", factor: auto }))}
          </div>
          <label className="flex items-center justify-between gap-2">
            <span className="text-ink">{DEFORMATION_TEXTS.factor}</span>
            <input
              type="number"
              min={0.000001}
              step="any"
              className="kor-focus-ring w-24 rounded-kor border border-line bg-raised px-1.5 py-0.5 text-right font-mono text-xs text-ink"
              aria-label={DEFORMATION_TEXTS.factor}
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
            aria-label={DEFORMATION_TEXTS.slider}
            value={factorPosition(factor, auto)}
            onChange={(e) => renderer.setDeformation({ mode: "manual", factor: factorAt(Number(e.target.value), auto) })}
          />
          <div className="flex items-center justify-between gap-2">
            <span className="text-ink">{DEFORMATION_TEXTS.reference}</span>
            <Switch size="sm" label={DEFORMATION_TEXTS.reference} checked={deformation.reference} onChange={(on) => renderer.setDeformation({ reference: on })} />
          </div>
          <p className="text-[11px] leading-snug text-ink-faint">{DEFORMATION_TEXTS.explanation}</p>
          <div className="font-mono text-ink" data-testid="deformation-maximum">{`${DEFORMATION_TEXTS.maximum}${Number(display.maxDisplacement.toPrecision(4))} ${display.unit}`}</div>
        </>
      )}
    </section>
  );
});
