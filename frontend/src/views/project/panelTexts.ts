// Texts of the study panels that the message dictionaries do not hold, read
// from the local tables ("local.panel."): their Chinese form is the one the
// panels' rules quote, with English and French beside it so that those
// interfaces show no Chinese. Placeholders are "{name}", filled here.
import { useMemo } from "react";
import { chineseLocalText, localText, localTextNames, type LocalTextName } from "../../i18n/localTexts";
import { appStore } from "../../stores/appStore";

export type PanelText = LocalTextName<"panel">;

export function panelText(language: string, name: PanelText, values: Record<string, unknown> = {}): string {
  let out = localText(language, "panel", name);
  for (const [key, value] of Object.entries(values)) out = out.replace(`{${key}}`, () => String(value));
  return out;
}

/** The panel texts in the interface language. */
export function usePanelText(): (name: PanelText, values?: Record<string, unknown>) => string {
  const language = appStore.ui.language;
  return useMemo(() => (name: PanelText, values?: Record<string, unknown>) => panelText(language, name, values), [language]);
}

export const PANEL_TEXT_NAMES = localTextNames("panel");

/** The unit word a speed scan stores in its new speed parameter. */
export const RAW_UNIT = chineseLocalText("panel", "rawUnit");

/** A study parameter's unit as the panels show it: the stored raw-unit word in the interface language. */
export function shownParameterUnit(unit: unknown, ft: (name: PanelText) => string): string {
  return unit === RAW_UNIT ? ft("rawUnit") : String(unit ?? "");
}
