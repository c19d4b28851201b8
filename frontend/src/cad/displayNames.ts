// Display names of CAD bodies, faces and assembly nodes. A name the CAD
// translator made up ("Body 7", a bare number, the STEP translator's default
// name) is replaced by the dictionary's text with the number from the name,
// else with the item's position; names sort numerically, case-insensitively.
import type { Translator } from "../i18n/translate";

type Json = Record<string, any>;

const GENERATED = /^(?:(?:body|face|edge)\s*)?(\d+)$/i;
const TRANSLATOR = /^open cascade step translator/i;

export const isTranslatorName = (name: unknown) => typeof name === "string" && TRANSLATOR.test(name.trim());

export type NameKind = "body" | "face" | "edge" | "model" | "assembly";
const KEYS: Record<NameKind, string> = { body: "geometryTree.body", face: "geometryTree.face", edge: "geometryTree.edge", model: "geometryTree.model", assembly: "geometryTree.assembly" };

/** The shown name: the trimmed name, or the kind's dictionary text with the name's number (else `index`). */
export function displayName(name: unknown, kind: NameKind, index: number, t: Translator): string {
  const trimmed = typeof name === "string" ? name.trim() : "";
  const generated = GENERATED.exec(trimmed);
  if (trimmed && !generated && !TRANSLATOR.test(trimmed)) return trimmed;
  const n = generated ? Number(generated[1]) : index;
  return kind === "body" ? t(KEYS.body, { index: n }) : `${t(KEYS[kind])} ${n}`;
}

export const compareNames = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" }).compare;

const KIND_WORDS: Record<string, NameKind> = {
  document: "model",
  assembly_instance: "assembly",
  part_instance: "body",
  body_instance: "body",
  cad_face: "face",
};

const BODY_NAME = /^body\s*\d+$/i;

/** An assembly view's display names, each made when first asked for. */
export interface NodeNames {
  get(id: string): string | undefined;
  values(): IterableIterator<string>;
}

/**
 * Display names of an assembly view's nodes: numbered per kind in the order of
 * the node table; a generated body name under a numerically named part with
 * this one child takes the part's name. Only the numbering walks every node;
 * a name is made on its first read (a tree of 10^4 parts shows few of its
 * 10^5 faces).
 */
export function assemblyNodeNames(nodes: Record<string, Json>, t: Translator): NodeNames {
  const counts = new Map<string, number>();
  const words = new Map<string, string>();
  const index = new Map<string, number>();
  for (const id in nodes) {
    const kind = String(nodes[id]?.kind ?? "");
    let word = words.get(kind);
    if (word === undefined) words.set(kind, (word = kind.replace(/_instance$/, "") || (KIND_WORDS[kind] ?? "body")));
    const n = (counts.get(word) ?? 0) + 1;
    counts.set(word, n);
    index.set(id, n);
  }
  // Generated names repeat ("Face 1" in every body): each dictionary text is made once.
  const texts = new Map<string, string>();
  const tt: Translator = (key, values) => {
    const memo = `${key}|${values?.index ?? ""}`;
    let text = texts.get(memo);
    if (text === undefined) texts.set(memo, (text = t(key, values)));
    return text;
  };
  const made = new Map<string, string>();
  const get = (id: string): string | undefined => {
    const known = made.get(id);
    if (known !== undefined) return known;
    const n = index.get(id);
    if (n === undefined) return undefined;
    const node = nodes[id];
    let name = node?.name;
    const parent = node?.parent_id ? nodes[node.parent_id] : null;
    if (node?.kind === "body_instance" && typeof name === "string" && BODY_NAME.test(name.trim()) && parent?.kind === "part_instance" && (parent.children ?? []).length === 1 && /^\d+$/.test(String(parent.name ?? "").trim())) {
      name = parent.name;
    }
    const shown = displayName(name, KIND_WORDS[String(node?.kind)] ?? "body", n, tt);
    made.set(id, shown);
    return shown;
  };
  return {
    get,
    *values() {
      for (const id of index.keys()) yield get(id)!;
    },
  };
}
