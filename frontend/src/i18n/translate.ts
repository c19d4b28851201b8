// Message lookup: the language's dictionary, then Chinese, then the key itself;
// named placeholders "{name}" are filled first occurrence only, with the
// words after a count of one in the singular. Chinese is part of the main
// module; the English and French dictionaries are modules of their own,
// loaded when their language is first chosen (loadDictionary). The views'
// own texts ("local." keys, localTexts.ts) are tables of their own.
import { enLocal } from "./local/en";
import { frLocal } from "./local/fr";
import { zhLocal } from "./local/zh";
import { zh } from "./zh";

export type Language = "zh" | "en" | "fr";
export const LANGUAGES: readonly Language[] = ["zh", "en", "fr"];
export type Dictionary = Readonly<Record<string, string>>;
export type Values = Record<string, unknown>;

const dictionaries: Partial<Record<Language, Dictionary>> = { zh };
// The views' own texts under "local." (see localTexts.ts): always at hand.
export const LOCAL_PREFIX = "local.";
export const LOCAL_TEXTS: Readonly<Record<Language, Dictionary>> = { zh: zhLocal, en: enLocal, fr: frLocal };

/** The text of a key in the language, else in Chinese; undefined for an unknown key. */
function lookup(language: string, key: string): string | undefined {
  const local = key.startsWith(LOCAL_PREFIX);
  // A language without local texts of its own reads the English ones.
  const dictionary = local ? (LOCAL_TEXTS[language as Language] ?? enLocal) : dictionaries[language as Language];
  const chinese: Dictionary = local ? zhLocal : zh;
  return (dictionary && Object.hasOwn(dictionary, key) ? dictionary[key] : undefined) ?? (Object.hasOwn(chinese, key) ? chinese[key] : undefined);
}
const loading = new Map<Language, Promise<void>>();
const LOADERS: Readonly<Record<Exclude<Language, "zh">, () => Promise<Dictionary>>> = {
  en: () => import("./en").then((m) => m.en),
  fr: () => import("./fr").then((m) => m.fr),
};

/** Whether the language's texts are at hand (Chinese always is). */
export function dictionaryLoaded(language: Language): boolean {
  return dictionaries[language] !== undefined;
}

/** Loads the language's dictionary once; a failed load can be tried again. */
export function loadDictionary(language: Language): Promise<void> {
  if (dictionaries[language]) return Promise.resolve();
  let pending = loading.get(language);
  if (!pending) {
    pending = LOADERS[language as Exclude<Language, "zh">]()
      .then((dictionary) => {
        dictionaries[language] = dictionary;
      })
      .finally(() => loading.delete(language));
    loading.set(language, pending);
  }
  return pending;
}

/** Puts a dictionary in place without loading it (the unit tests' set-up). */
export function provideDictionary(language: Language, dictionary: Dictionary): void {
  dictionaries[language] = dictionary;
}

export function isLanguage(value: unknown): value is Language {
  return value === "zh" || value === "en" || value === "fr";
}

// The dictionaries hold one text per key, written for counts other than one.
// A number placeholder that asks for the singular (English: 1; French: below
// 2) turns the plural words right after it into these singular forms.
const SINGULAR_AFTER_COUNT: Partial<Record<Language, Record<string, string>>> = {
  en: {
    assignments: "assignment", bodies: "body", Bodies: "Body", cases: "case", days: "day", degrees: "degree", differences: "difference", edges: "edge", entities: "entity",
    errors: "error", faces: "face", files: "file", findings: "finding", frames: "frame", hours: "hour", issues: "issue", items: "item", jobs: "job", materials: "material",
    members: "member", minutes: "minute", objects: "object", outputs: "output", points: "point", projects: "project", "reference nodes": "reference node",
    regions: "region", rows: "row", rules: "rule", runs: "run", samples: "sample", seconds: "second", steps: "step", times: "time", updates: "update", warnings: "warning",
    "downstream features: choose each again": "downstream feature: choose it again",
    "faces without shown triangles; the topology is kept, and the geometry check finds them": "face without shown triangles; the topology is kept, and the geometry check finds it",
  },
  fr: {
    "affectations créées": "affectation créée", affectations: "affectation", affectés: "affecté", affectées: "affectée",
    "arêtes choisies": "arête choisie", "corps affichés": "corps affiché", "corps choisis": "corps choisi", "corps soustraits": "corps soustrait", "degrés de liberté restants": "degré de liberté restant",
    "faces choisies": "face choisie", "fonctions aval": "fonction aval",
    "faces sans triangles affichés ; la topologie est conservée, le contrôle de la géométrie les retrouve": "face sans triangles affichés ; la topologie est conservée, le contrôle de la géométrie la retrouve",
    "nœuds de référence sans face conservés": "nœud de référence sans face conservé", "objets contrôlés": "objet contrôlé", "régions choisis": "région choisi", résultats: "résultat", avertissements: "avertissement", libérés: "libéré", calculs: "calcul", différences: "différence", échantillons: "échantillon", éléments: "élément",
    "entités sélectionnées": "entité sélectionnée", entités: "entité", erreurs: "erreur", fichiers: "fichier",
    "frontières candidates": "frontière candidate", heures: "heure", images: "image", jours: "jour", lignes: "ligne",
    "matériaux exportés": "matériau exporté", "matériaux personnels importés": "matériau personnel importé", matériaux: "matériau",
    membres: "membre", minutes: "minute", "mises à jour choisies": "mise à jour choisie", points: "point",
    "problèmes bloquants": "problème bloquant", problèmes: "problème", projets: "projet", "régions choisies": "région choisie",
    régions: "région", règles: "règle", restants: "restant", secondes: "seconde", sélectionnés: "sélectionné", sorties: "sortie",
    "volumes ajoutés": "volume ajouté", volumes: "volume",
  },
};

const SINGULAR_PHRASES = Object.fromEntries(
  Object.entries(SINGULAR_AFTER_COUNT).map(([language, table]) => [language, Object.keys(table!).sort((a, b) => b.length - a.length)]),
) as Partial<Record<Language, string[]>>;

function asksSingular(language: string, value: unknown): boolean {
  if (typeof value !== "number") return false;
  if (language === "en") return value === 1;
  if (language === "fr") return Math.abs(value) < 2;
  return false;
}

/** The text after a count's placeholder with its leading plural phrase made singular. */
function singularAfter(language: Language, rest: string): string {
  const table = SINGULAR_AFTER_COUNT[language]!;
  for (const phrase of SINGULAR_PHRASES[language]!) {
    if (!rest.startsWith(" " + phrase)) continue;
    const next = rest.charAt(phrase.length + 1);
    if (next && /\p{L}/u.test(next)) continue;
    return " " + table[phrase] + rest.slice(phrase.length + 1);
  }
  return rest;
}

export function translate(language: string, key: string, values?: Values): string {
  let text = lookup(language, key) ?? key;
  if (values) {
    for (const [name, value] of Object.entries(values)) {
      // The value goes in as it stands ("$" sequences stay literal).
      const placeholder = `{${name}}`;
      const at = text.indexOf(placeholder);
      if (at < 0) continue;
      let rest = text.slice(at + placeholder.length);
      if (asksSingular(language, value)) rest = singularAfter(language as Language, rest);
      text = text.slice(0, at) + String(value) + rest;
    }
  }
  return text;
}

export type Translator = (key: string, values?: Values) => string;
