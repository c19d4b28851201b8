// Message lookup: the language's dictionary, then Chinese, then the key itself;
// named placeholders "{name}" are filled first occurrence only.
import { en } from "./en";
import { fr } from "./fr";
import { zh } from "./zh";

export type Language = "zh" | "en" | "fr";
export const LANGUAGES: readonly Language[] = ["zh", "en", "fr"];
export type Dictionary = Readonly<Record<string, string>>;
export type Values = Record<string, unknown>;

export const DICTIONARIES: Readonly<Record<Language, Dictionary>> = { zh, en, fr };

export function isLanguage(value: unknown): value is Language {
  return value === "zh" || value === "en" || value === "fr";
}

export function translate(language: string, key: string, values?: Values): string {
  const dictionary = DICTIONARIES[language as Language];
  let text = (dictionary && Object.hasOwn(dictionary, key) ? dictionary[key] : undefined) ?? (Object.hasOwn(zh, key) ? zh[key] : undefined) ?? key;
  if (values) {
    for (const [name, value] of Object.entries(values)) {
      // A function replacer keeps "$" sequences of the value literal.
      text = text.replace(`{${name}}`, () => String(value));
    }
  }
  return text;
}

export type Translator = (key: string, values?: Values) => string;
