// The deformation display of a displacement result in the result display
// controls: the switch, the scale modes (automatic, true, manual), the factor
// with its logarithmic slider, the undeformed outline and the largest true
// displacement, in the interface language.
import { observer } from "mobx-react-lite";
import { useEffect, useState } from "react";
import { inLanguage, type LanguageTexts } from "../i18n/inLanguage";
import { Switch } from "../kit/controls";
import { appStore } from "../stores/appStore";
import { factorAt, factorPosition, type ResultControlRecord } from "./resultControls";

// Each text in Chinese (as the panel's rules quote it), English and French.
const DEFORMATION_TEXTS = {
  toggle: { zh: "变形显示", en: "Deformed shape", fr: "Déformée" },
  needsUnits: { zh: "需要节点位移和结果中的坐标、位移单位。", en: "Needs nodal displacements and the result's coordinate and displacement units.", fr: "Demande les déplacements aux nœuds et les unités de coordonnées et de déplacement du résultat." },
  auto: { zh: "自动比例", en: "Automatic scale", fr: "Échelle automatique" },
  trueScale: { zh: "真实比例", en: "True scale", fr: "Échelle réelle" },
  manual: { zh: "手动倍率", en: "Manual factor", fr: "Facteur manuel" },
  factor: { zh: "变形倍率", en: "Deformation factor", fr: "Facteur de déformation" },
  slider: { zh: "调整变形倍率", en: "Adjust the deformation factor", fr: "Régler le facteur de déformation" },
  reference: { zh: "叠加原始形状", en: "Overlay the original shape", fr: "Superposer la forme d’origine" },
  explanation: {
    zh: "自动比例将最大显示位移调整为模型对角线的 5%，可放大或缩小。彩色为变形后，灰色为原始位置；其他部件淡显。颜色与探针保持真实位移，可调整下方云图不透明度查看重叠处。",
    en: "The automatic scale makes the largest shown displacement 5% of the model's diagonal; zoom in or out from there. Colour is the deformed shape, grey the original position; other parts are faded. Colours and probes keep the true displacement; lower the contour opacity below to see where they overlap.",
    fr: "L’échelle automatique porte le plus grand déplacement affiché à 5 % de la diagonale du modèle ; agrandissez ou réduisez à partir de là. La couleur montre la déformée, le gris la position d’origine ; les autres pièces sont estompées. Couleurs et sondes gardent le déplacement réel ; baissez l’opacité du champ ci-dessous pour voir les recouvrements.",
  },
  maximum: { zh: "最大真实位移 ", en: "Largest true displacement ", fr: "Plus grand déplacement réel " },
} as const satisfies Record<string, LanguageTexts>;

const DISPLACEMENT_FIELD = "Displacement_Field";

/** The section shows for a displacement field of a job result. */
export function offersDeformationFor(renderer: ResultControlRecord): boolean {
  return renderer.offersDeformation && renderer.selectedField?.arrayName.replace(/^Mag_/, "") === DISPLACEMENT_FIELD;
}

export const DeformationControls = observer(function DeformationControls({ renderer }: { renderer: ResultControlRecord }) {
  const text = (name: keyof typeof DEFORMATION_TEXTS) => inLanguage(appStore.ui.language, DEFORMATION_TEXTS[name]);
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
