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

/**
 * Display names of an assembly view's nodes: numbered per kind in the order of
 * the node table; a generated body name under a numerically named part with
 * this one child takes the part's name.
 */
export function assemblyNodeNames(nodes: Record<string, Json>, t: Translator): Map<string, string> {
  const counts = new Map<string, number>();
  const out = new Map<string, string>();
  for (const [id, node] of Object.entries(nodes)) {
    const kind = KIND_WORDS[String(node?.kind)] ?? "body";
    const word = String(node?.kind ?? "").replace(/_instance$/, "") || kind;
    const index = (counts.get(word) ?? 0) + 1;
    counts.set(word, index);
    let name = node?.name;
    const parent = node?.parent_id ? nodes[node.parent_id] : null;
    if (node?.kind === "body_instance" && typeof name === "string" && BODY_NAME.test(name.trim()) && parent?.kind === "part_instance" && (parent.children ?? []).length === 1 && /^\d+$/.test(String(parent.name ?? "").trim())) {
      name = parent.name;
    }
    out.set(id, displayName(name, kind, index, t));
  }
  return out;
}
