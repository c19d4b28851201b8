// Texts that are not in the dictionaries, written once per language beside
// the view that shows them: the entry of the current language, English for
// any language without one of its own.
export interface LanguageTexts {
  zh: string;
  en: string;
  fr: string;
}

export function inLanguage(language: string, texts: LanguageTexts): string {
  return language === "zh" ? texts.zh : language === "fr" ? texts.fr : texts.en;
}
