// The two accessors: views get a function bound to the current language (a new
// one when it changes), stores read the language at each call.
import { useMemo } from "react";
import { appStore } from "../stores/appStore";
import { translate, type Translator } from "./translate";

export function useT(): Translator {
  const language = appStore.ui.language;
  return useMemo<Translator>(() => (key, values) => translate(language, key, values), [language]);
}

/** For stores and texts built outside views. */
export const tr: Translator = appStore.t;
