// The symmetry expansion in the result display controls: the switch that
// shows the whole model, the plane pick on the half model's cut face with
// its preview and confirmation, the plane's display and the symmetry
// relation that electromagnetic fields need (read in the magnetic field's
// components, or the electric field's for electric physics), in the
// interface language.
import { observer } from "mobx-react-lite";
import { localText, type LocalTextName } from "../i18n/localTexts";
import { Switch } from "../kit/controls";
import { appStore } from "../stores/appStore";
import type { SymmetryControl } from "./resultControls";

const button = "kor-focus-ring rounded-kor border border-line px-2 py-0.5 text-xs text-ink hover:bg-inset disabled:opacity-50";

export const SymmetryControls = observer(function SymmetryControls({ symmetry }: { symmetry: SymmetryControl }) {
  const text = (name: LocalTextName<"symmetry">) => localText(appStore.ui.language, "symmetry", name);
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
