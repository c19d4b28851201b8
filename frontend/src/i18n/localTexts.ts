// The views' own texts that the message-key list does not hold, kept in the
// one dictionary system under the "local." namespace ("local.<area>.<name>"),
// one table per language in local/. They sit beside the main dictionaries,
// which hold exactly the listed keys, and are always at hand (no loading):
// translate() finds them like any key. A view fills its own placeholders.
import { zhLocal } from "./local/zh";
import { LOCAL_PREFIX, translate, type Values } from "./translate";

type LocalKey = keyof typeof zhLocal;

/** The names of an area's local texts: "x" for the key "local.<area>.x". */
export type LocalTextName<Area extends string> = LocalKey extends infer K ? (K extends `local.${Area}.${infer Name}` ? Name : never) : never;

/** An area's local text in the language, its placeholders filled from `values`. */
export function localText<Area extends string>(language: string, area: Area, name: LocalTextName<Area>, values?: Values): string {
  return translate(language, `${LOCAL_PREFIX}${area}.${name}`, values);
}

/** The names of an area's local texts, in table order. */
export function localTextNames<Area extends string>(area: Area): LocalTextName<Area>[] {
  const prefix = `${LOCAL_PREFIX}${area}.`;
  return Object.keys(zhLocal)
    .filter((key) => key.startsWith(prefix))
    .map((key) => key.slice(prefix.length) as LocalTextName<Area>);
}

/** The Chinese form of an area's local text (the form stored values use). */
export function chineseLocalText<Area extends string>(area: Area, name: LocalTextName<Area>): string {
  return zhLocal[`${LOCAL_PREFIX}${area}.${name}` as LocalKey];
}

const namesByChinese = new Map<string, ReadonlyMap<string, string>>();

/**
 * The name of an area's local text whose Chinese form is `chinese` (a rule's
 * message, a stored label), the first in table order; undefined for none.
 */
export function localTextNameOfChinese<Area extends string>(area: Area, chinese: string): LocalTextName<Area> | undefined {
  let names = namesByChinese.get(area);
  if (!names) {
    const byChinese = new Map<string, string>();
    for (const name of localTextNames(area)) {
      const text = chineseLocalText(area, name);
      if (!byChinese.has(text)) byChinese.set(text, name);
    }
    namesByChinese.set(area, (names = byChinese));
  }
  return names.get(chinese) as LocalTextName<Area> | undefined;
}
