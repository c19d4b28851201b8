// The symmetry expansion in the result display controls: the switch that
// shows the whole model, the plane pick on the half model's cut face with
// its preview and confirmation, the plane's display and the symmetry
// relation that electromagnetic fields need (read in the magnetic field's
// components, or the electric field's for electric physics), in the
// interface language.
import { observer } from "mobx-react-lite";
import { inLanguage, type LanguageTexts } from "../i18n/inLanguage";
import { Switch } from "../kit/controls";
import { appStore } from "../stores/appStore";
import type { SymmetryControl } from "./resultControls";

// Each text in Chinese (as the panel's rules quote it), English and French.
const SYMMETRY_TEXTS = {
  title: { zh: "对称展开", en: "Symmetry expansion", fr: "Dépliage par symétrie" },
  intro: { zh: "镜像半模型，查看完整结果", en: "Mirror the half model to see the whole result", fr: "Refléter le demi-modèle pour voir le résultat entier" },
  full: { zh: "显示完整模型", en: "Show the whole model", fr: "Afficher le modèle entier" },
  picking: {
    zh: "转动模型，点击切开位置的平整截面。选中后会预览另一半。",
    en: "Turn the model and click the flat face where it was cut. The other half is previewed once it is chosen.",
    fr: "Tournez le modèle et cliquez la face plane de la coupe. L’autre moitié est prévisualisée dès qu’elle est choisie.",
  },
  cancelPick: { zh: "取消选面", en: "Cancel the pick", fr: "Annuler le choix" },
  escape: { zh: "Esc 取消", en: "Esc cancels", fr: "Échap annule" },
  preview: {
    zh: "检查两半是否拼成完整模型。确认后可随时切回半模型。",
    en: "Check that the two halves make up the whole model. After confirming you can go back to the half model at any time.",
    fr: "Vérifiez que les deux moitiés forment le modèle entier. Après confirmation, vous pouvez revenir au demi-modèle à tout moment.",
  },
  confirm: { zh: "确认展开", en: "Confirm the expansion", fr: "Confirmer le dépliage" },
  repick: { zh: "重新选面", en: "Pick again", fr: "Choisir à nouveau" },
  cancel: { zh: "取消", en: "Cancel", fr: "Annuler" },
  choose: { zh: "选择对称面", en: "Choose the symmetry plane", fr: "Choisir le plan de symétrie" },
  chooseAgain: { zh: "重新选择对称面", en: "Choose the symmetry plane again", fr: "Choisir à nouveau le plan de symétrie" },
  chooseHint: { zh: "点击模型切开位置的平整截面", en: "Click the flat face where the model was cut", fr: "Cliquez la face plane de la coupe du modèle" },
  chosenHint: { zh: "已选择对称面，可随时重新选取", en: "A symmetry plane is chosen; you can pick it again at any time", fr: "Un plan de symétrie est choisi ; vous pouvez le rechoisir à tout moment" },
  showPlane: { zh: "显示对称平面", en: "Show the symmetry plane", fr: "Afficher le plan de symétrie" },
  magnetic: { zh: "磁场对称关系", en: "Magnetic symmetry relation", fr: "Relation de symétrie magnétique" },
  electric: { zh: "电场对称关系", en: "Electric symmetry relation", fr: "Relation de symétrie électrique" },
  clear: { zh: "清除选择", en: "Clear", fr: "Effacer" },
  pending: { zh: "待选择", en: "To be chosen", fr: "À choisir" },
  normalReversed: { zh: "法向分量反号", en: "Normal component reversed", fr: "Composante normale inversée" },
  tangentKept: { zh: "切向不变", en: "tangential unchanged", fr: "tangentielle inchangée" },
  tangentReversed: { zh: "切向分量反号", en: "Tangential component reversed", fr: "Composante tangentielle inversée" },
  normalKept: { zh: "法向不变", en: "normal unchanged", fr: "normale inchangée" },
  ruleHint: { zh: "依据计算的对称边界选择，以磁场为准。", en: "Choose by the symmetry boundary of the calculation; the magnetic field decides.", fr: "Choisissez selon la frontière de symétrie du calcul ; le champ magnétique fait foi." },
  electricRuleHint: { zh: "依据计算的对称边界选择，以电场为准。", en: "Choose by the symmetry boundary of the calculation; the electric field decides.", fr: "Choisissez selon la frontière de symétrie du calcul ; le champ électrique fait foi." },
  halfOnly: { zh: "未选择时，电磁场仅显示半模型。", en: "Until one is chosen, electromagnetic fields show the half model only.", fr: "Tant qu’aucune n’est choisie, les champs électromagnétiques ne montrent que le demi-modèle." },
  mirrorNote: {
    zh: "镜像显示当前结果；整体损耗、能量与合力仍为原计算范围。切片和筛选先作用于半模型，再展开显示。",
    en: "The current result is mirrored for display; total losses, energy and forces stay those of the computed half. Slices and filters act on the half model first, then it is expanded.",
    fr: "Le résultat affiché est reflété ; pertes totales, énergie et forces restent celles de la moitié calculée. Coupes et filtres agissent d’abord sur le demi-modèle, puis il est déplié.",
  },
} as const satisfies Record<string, LanguageTexts>;

const button = "kor-focus-ring rounded-kor border border-line px-2 py-0.5 text-xs text-ink hover:bg-inset disabled:opacity-50";

export const SymmetryControls = observer(function SymmetryControls({ symmetry }: { symmetry: SymmetryControl }) {
  const text = (name: keyof typeof SYMMETRY_TEXTS) => inLanguage(appStore.ui.language, SYMMETRY_TEXTS[name]);
  const { settings, phase } = symmetry;
  const toggle = (on: boolean) => {
    if (!on && phase) {
      symmetry.cancel();
      symmetry.update({ enabled: false });
    } else if (on && !settings.plane) symmetry.beginPick();
    else symmetry.update({ enabled: on });
  };
  const rule = settings.magneticRule;
  // The rule "normal" reverses B's normal component, and so E's tangential ones (and the potential's sign).
  const electric = symmetry.relation === "electric";
  const choices = [
    ["normal", ...(electric ? [text("tangentReversed"), text("normalKept")] : [text("normalReversed"), text("tangentKept")])],
    ["tangent", ...(electric ? [text("normalReversed"), text("tangentKept")] : [text("tangentReversed"), text("normalKept")])],
  ] as const;
  return (
    <section className="flex flex-col gap-2 border-t border-line pt-3" data-testid="symmetry-section" data-phase={phase ?? "none"}>
      <div className="flex flex-col gap-0.5">
        <div className="text-xs font-semibold text-ink">{text("title")}</div>
        <p className="text-[11px] leading-snug text-ink-faint">{text("intro")}</p>
      </div>
      <div className="flex items-center justify-between gap-2">
        <span className="text-ink">{text("full")}</span>
        <Switch size="sm" label={text("full")} checked={settings.enabled || phase !== null} onChange={toggle} />
      </div>
      {phase === "picking" && (
        <div className="flex flex-col gap-1" data-testid="symmetry-picking">
          <p className="text-[11px] leading-snug text-ink">{text("picking")}</p>
          <div className="flex items-center gap-2">
            <button type="button" className={button} onClick={symmetry.cancel}>
              {text("cancelPick")}
            </button>
            <span className="text-[11px] text-ink-faint">{text("escape")}</span>
          </div>
        </div>
      )}
      {phase === "preview" && (
        <div className="flex flex-col gap-1" data-testid="symmetry-preview">
          <p className="text-[11px] leading-snug text-ink">{text("preview")}</p>
          <div className="flex flex-wrap gap-1">
            <button type="button" className={button} disabled={symmetry.needsMagneticRule} data-testid="symmetry-confirm" onClick={symmetry.confirm}>
              {text("confirm")}
            </button>
            <button type="button" className={button} onClick={symmetry.beginPick}>
              {text("repick")}
            </button>
            <button type="button" className={button} onClick={symmetry.cancel}>
              {text("cancel")}
            </button>
          </div>
        </div>
      )}
      {phase === null && (
        <div className="flex flex-col gap-1">
          <button type="button" className={button} data-testid="symmetry-choose" onClick={symmetry.beginPick}>
            {text(settings.plane ? "chooseAgain" : "choose")}
          </button>
          <p className="text-[11px] leading-snug text-ink-faint">{text(settings.plane ? "chosenHint" : "chooseHint")}</p>
        </div>
      )}
      {(settings.plane || phase === "preview") && (
        <div className="flex items-center justify-between gap-2">
          <span className="text-ink">{text("showPlane")}</span>
          <Switch size="sm" label={text("showPlane")} checked={settings.showPlane} onChange={(on) => symmetry.update({ showPlane: on })} />
        </div>
      )}
      {(symmetry.needsMagneticRule || rule) && (
        <fieldset className="flex flex-col gap-1" data-testid="symmetry-magnetic" data-relation={symmetry.relation}>
          <legend className="flex w-full items-center justify-between text-xs text-ink">
            <span>{text(electric ? "electric" : "magnetic")}</span>
            {rule ? (
              <button type="button" className="text-primary" onClick={() => symmetry.update({ magneticRule: null })}>
                {text("clear")}
              </button>
            ) : (
              <span className="text-ink-faint">{text("pending")}</span>
            )}
          </legend>
          {choices.map(([value, reversed, kept]) => (
            <label key={value} className="flex items-center gap-2 text-xs text-ink">
              <input type="radio" name="symmetry-magnetic-rule" checked={rule === value} onChange={() => symmetry.update({ magneticRule: value })} />
              {`${reversed} / ${kept}`}
            </label>
          ))}
          <p className="text-[11px] leading-snug text-ink-faint">
            {text(electric ? "electricRuleHint" : "ruleHint")}
            {symmetry.needsMagneticRule && ` ${text("halfOnly")}`}
          </p>
        </fieldset>
      )}
      {(settings.enabled || phase === "preview") && <p className="text-[11px] leading-snug text-ink-faint">{text("mirrorNote")}</p>}
    </section>
  );
});
