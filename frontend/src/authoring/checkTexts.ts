// The client-side checks' messages in the interface language, and those of a value's own checks
// (its time expression, the switch of its value type), of the authoring command engine's and the
// store's refusals ("local.check."). The rules and stores give them in Chinese (tests and callers
// compare them as they stand); a view shows one by finding the name of its Chinese form, a text
// with numbers or names by matching the Chinese form with its placeholders.
import { interfaceLanguage } from "../i18n/interfaceLanguage";
import { chineseLocalText, localText, localTextNameOfChinese, localTextNames, type LocalTextName } from "../i18n/localTexts";

type CheckText = LocalTextName<"check">;

// What each placeholder of a text with values matches in the Chinese message.
const VALUE_FORMS: Readonly<Record<string, string>> = { domain: "\\S+", tag: "\\S+", domains: ".+", count: "\\d+", variable: ".+", material: ".+", feature: ".*" };
const PLACEHOLDER = /\{([A-Za-z_][A-Za-z0-9_]*)\}/gu;

type Pattern = { name: CheckText; match: RegExp; values: string[] };
let patterns: Pattern[] | undefined;

/** The texts with values, as patterns over their Chinese form with a group per placeholder. */
function valuePatterns(): Pattern[] {
  patterns ??= localTextNames("check").flatMap((name) => {
    const chinese = chineseLocalText("check", name);
    const values = [...chinese.matchAll(PLACEHOLDER)].map((m) => m[1]);
    if (values.length === 0) return [];
    const source = chinese
      .split(PLACEHOLDER)
      .map((part, i) => (i % 2 ? `(${VALUE_FORMS[part]})` : part.replace(/[.*+?^${}()|[\]\\]/gu, "\\$&")))
      .join("");
    return [{ name, match: new RegExp(`^${source}$`, "u"), values }];
  });
  return patterns;
}

/** A check's message in the interface language (as written for Chinese, and for a text the dictionary does not know). */
export function checkText(message: unknown, language: string): string {
  const text = String(message ?? "");
  if (language === "zh") return text;
  const name = localTextNameOfChinese("check", text);
  if (name) return localText(language, "check", name);
  for (const { name, match, values } of valuePatterns()) {
    const m = text.match(match);
    if (!m) continue;
    // Filled in one pass, so that a value holding braces stays as it came.
    const shown = localText(language, "check", name).replace(PLACEHOLDER, (whole, value: string) => (values.includes(value) ? m[values.indexOf(value) + 1] : whole));
    // A value that may be empty leaves no space behind it.
    return values.includes("feature") ? shown.trimEnd() : shown;
  }
  return text;
}

/** A message made now for a view, in the interface language of now. */
export const shownText = (message: unknown): string => checkText(message, interfaceLanguage());
