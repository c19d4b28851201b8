// The equations of the electromagnetic problem types as MathML: the
// governing equations (full and compact), homogeneous boundary relations,
// source quantities, the port reference, material, time-step and frequency
// symbols. Each line is a fixed plain-text label that a small parser turns
// into MathML elements; names, units and values of the study only ever
// enter as text nodes, never as markup.
import { observer } from "mobx-react-lite";
import { createElement, Fragment, type ReactNode } from "react";
import { useT } from "../../i18n/useT";

export const EQUATION_TYPES = new Set(["es", "sc", "ms", "qms", "qmst", "qes"]);
type Formulation = "primal" | "dual";

export const FULL_EQUATIONS: Record<string, Record<Formulation, string[]>> = {
  es: { primal: ["div(ε grad v) = ρ"], dual: ["curl((1/ε) curl u) = −curl((1/ε) d_s)"] },
  sc: { primal: ["div(σ grad v) = 0"], dual: ["curl((1/σ) curl t) = 0"] },
  ms: { primal: ["curl((1/μ) curl a) = j"], dual: ["div(μ grad ϕ) = −div(μ h_s)"] },
  qms: {
    primal: ["curl((1/μ) curl a) + σ(∂a/∂t + grad v) = j_s", "div(σ(∂a/∂t + grad v)) = 0"],
    dual: ["curl((1/σ) curl t) + μ ∂t/∂time + μ ∂(grad ϕ)/∂time = −μ ∂h_s/∂time", "div(μ(t + grad ϕ)) = −div(μ h_s)"],
  },
  qes: { primal: ["div(σ grad v) + div(∂(ε grad v)/∂t) = 0"], dual: [] },
};
FULL_EQUATIONS.qmst = FULL_EQUATIONS.qms;

export const COMPACT_EQUATIONS: Record<string, Record<Formulation, string[]>> = {
  es: { primal: ["∇ · (ε∇v) = ρ"], dual: ["∇ × e = 0", "e = ε⁻¹(∇ × u + d_s)"] },
  sc: { primal: ["∇ · (σ∇v) = 0"], dual: ["∇ × (σ⁻¹∇ × t) = 0"] },
  ms: { primal: ["∇ × (μ⁻¹∇ × a) = j"], dual: ["∇ · (μh) = 0", "h = ∇ϕ + h_s"] },
  qms: { primal: ["∇ × h + σq = j_s", "∇ · (σq) = 0", "h = μ⁻¹∇ × a", "q = ∂a/∂t + ∇v"], dual: ["∇ × e + μ ∂h/∂t = 0", "∇ · (μh) = 0", "e = σ⁻¹∇ × t", "h = t + ∇ϕ + h_s"] },
  qes: { primal: ["∇ · (σg + ∂(εg)/∂t) = 0", "g = ∇v"], dual: [] },
};
COMPACT_EQUATIONS.qmst = COMPACT_EQUATIONS.qms;

export const SYMBOL_HELP_KEYS: Record<string, string> = {
  es: "projectDetail.formula.symbolsElectric",
  sc: "projectDetail.formula.symbolsCurrent",
  ms: "projectDetail.formula.symbolsMagnetic",
  qms: "projectDetail.formula.symbolsDynamicMagnetic",
  qmst: "projectDetail.formula.symbolsDynamicMagnetic",
  qes: "projectDetail.formula.symbolsDynamicElectric",
};

// --- the label parser -------------------------------------------------------------------

const VECTORS = new Set(["a", "t", "u", "j", "d", "h", "e", "q", "g", "n", "F", "b"]);
const OPERATOR_NAMES = new Set(["div", "curl", "grad"]);
const SUBSCRIPT_LETTERS: Record<string, string> = { "ᵣ": "r", "ₑ": "e", "ₘ": "m" };
const SYMBOLS = new Set(["=", "+", "−", "-", "·", "×", "/", "∇", "(", ")", ","]);

type Token = { kind: "id" | "num" | "op"; text: string };

function tokenize(label: string): Token[] {
  const tokens: Token[] = [];
  let i = 0;
  while (i < label.length) {
    const c = label[i];
    if (c === " ") {
      i++;
    } else if (/[0-9]/.test(c)) {
      let j = i;
      while (j < label.length && /[0-9.]/.test(label[j])) j++;
      tokens.push({ kind: "num", text: label.slice(i, j) });
      i = j;
    } else if (c === "⁻" && label[i + 1] === "¹") {
      tokens.push({ kind: "op", text: "⁻¹" });
      i += 2;
    } else if (SYMBOLS.has(c) || c === "∂") {
      tokens.push({ kind: "op", text: c === "-" ? "−" : c });
      i++;
    } else {
      // An identifier: a run of letters, or one Greek letter, with a "_x" or subscript-letter suffix.
      let j = i + 1;
      if (/[A-Za-z]/.test(c)) while (j < label.length && /[A-Za-z]/.test(label[j])) j++;
      if (label[j] === "_") {
        j++;
        while (j < label.length && /[A-Za-z]/.test(label[j])) j++;
      } else if (SUBSCRIPT_LETTERS[label[j]]) j++;
      tokens.push({ kind: "id", text: label.slice(i, j) });
      i = j;
    }
  }
  return tokens;
}

const el = (tag: string, props: Record<string, unknown> | null, ...children: ReactNode[]) => createElement(tag, props, ...children);

function identifier(text: string, key: number): ReactNode {
  if (OPERATOR_NAMES.has(text)) return el("mi", { key, mathvariant: "normal" }, text);
  const underscore = text.indexOf("_");
  const tail = text.at(-1) ?? "";
  if (underscore > 0) return el("msub", { key }, identifier(text.slice(0, underscore), 0), el("mi", null, text.slice(underscore + 1)));
  if (SUBSCRIPT_LETTERS[tail]) return el("msub", { key }, identifier(text.slice(0, -1), 0), el("mi", null, SUBSCRIPT_LETTERS[tail]));
  if (text === "time") return el("mi", { key, mathvariant: "normal" }, text);
  return el("mi", { key, ...(VECTORS.has(text) ? { mathvariant: "bold" } : {}) }, text);
}

/** Parses tokens from `start` up to a closing parenthesis (or the end); returns the nodes and the next index. */
function parseRow(tokens: Token[], start: number, keyBase = 0): { nodes: ReactNode[]; next: number } {
  const nodes: ReactNode[] = [];
  let i = start;
  let key = keyBase;
  const atom = (): { node: ReactNode; next: number } | null => {
    const tok = tokens[i];
    if (!tok) return null;
    if (tok.kind === "op" && tok.text === "(") {
      const inner = parseRow(tokens, i + 1, key * 100);
      return { node: el("mrow", { key: key++ }, el("mo", null, "("), ...inner.nodes, el("mo", null, ")")), next: inner.next + 1 };
    }
    if (tok.kind === "id") return { node: identifier(tok.text, key++), next: i + 1 };
    return null;
  };
  while (i < tokens.length) {
    const tok = tokens[i];
    if (tok.kind === "op" && tok.text === ")") return { nodes, next: i };
    // ∂X/∂t and ∂X/∂time are written with an overdot.
    if (tok.kind === "op" && tok.text === "∂") {
      i++;
      const inner = atom();
      if (inner && tokens[inner.next]?.text === "/" && tokens[inner.next + 1]?.text === "∂" && ["t", "time"].includes(tokens[inner.next + 2]?.text ?? "")) {
        nodes.push(el("mover", { key: key++, accent: "true" }, inner.node, el("mo", null, "˙")));
        i = inner.next + 3;
        continue;
      }
      nodes.push(el("mo", { key: key++ }, "∂"));
      continue;
    }
    if (tok.kind === "op" && tok.text === "⁻¹") {
      const base = nodes.pop();
      nodes.push(el("msup", { key: key++ }, base ?? el("mrow", null), el("mrow", null, el("mo", null, "−"), el("mn", null, "1"))));
      i++;
      continue;
    }
    const a = atom();
    if (a) {
      nodes.push(a.node);
      i = a.next;
      continue;
    }
    nodes.push(tok.kind === "num" ? el("mn", { key: key++ }, tok.text) : el("mo", { key: key++ }, tok.text));
    i++;
  }
  return { nodes, next: i };
}

/** One equation line: MathML elements from its label, the label as its accessible name. */
export function EquationLine({ label, suffix, block = true }: { label: string; suffix?: string; block?: boolean }) {
  const { nodes } = parseRow(tokenize(label), 0);
  return el(
    "math",
    { display: block ? "block" : "inline", "aria-label": suffix ? `${label} ${suffix}` : label, "data-testid": "equation", className: "text-ink" },
    el("mrow", null, ...nodes, ...(suffix ? [el("mspace", { key: "s", width: "0.4em" }), el("mtext", { key: "t" }, suffix)] : [])),
  );
}

/** Several lines, left-aligned over rows. */
export function EquationBlock({ lines }: { lines: string[] }) {
  return (
    <div className="flex flex-col items-start gap-0.5 overflow-x-auto text-sm" data-testid="equation-block">
      {lines.map((line) => (
        <EquationLine key={line} label={line} />
      ))}
    </div>
  );
}

// --- boundary relations, sources, ports and symbols --------------------------------------

export interface RelationSection {
  heading?: { formulation: Formulation };
  lines: string[];
  notes: string[];
}

const MAGNETIC = new Set(["ms", "qms", "qmst"]);

function homogeneous(type: string, dirichlet: boolean, formulation: Formulation): string[] {
  const c = (formulation === "primal") === dirichlet;
  if (MAGNETIC.has(type)) return c ? ["n · b = 0", ...(dirichlet ? ["n × a = 0"] : [])] : ["n × h = 0", ...(dirichlet ? ["ϕ = 0"] : [])];
  if (c) return ["n × e = 0", ...(dirichlet ? ["v = 0"] : [])];
  const flux = type === "es" ? ["n · d = 0"] : type === "sc" ? ["n · j = 0"] : ["n · d = 0", "n · j = 0"];
  const potential = dirichlet ? [type === "sc" ? "n × t = 0" : "n × u = 0"] : [];
  return [...flux, ...potential];
}

/** The formulations in use: "both" is primal then dual. */
export const formulationsInUse = (kind: string | undefined): Formulation[] => (kind === "both" ? ["primal", "dual"] : kind === "dual" ? ["dual"] : ["primal"]);

/** The relation sections of a boundary; none for other features or problem types. */
export function boundaryRelations(type: string, feature: string, kind: string | undefined, properties: Record<string, unknown> | null | undefined, sign?: unknown): { sections: RelationSection[]; leading: string[]; trailing: string[] } {
  const none = { sections: [], leading: [], trailing: [] };
  if (!EQUATION_TYPES.has(type)) return none;
  if (feature === "matching_boundary") return { sections: [{ lines: [Number(sign) === -1 ? "F_slave = −F_master" : "F_slave = F_master"], notes: ["projectDetail.formula.periodic"] }], leading: [], trailing: [] };
  if (feature === "floating") return { sections: [{ lines: ["n × e = 0"], notes: ["projectDetail.formula.floating"] }], leading: [], trailing: [] };
  if (feature !== "Dirichlet" && feature !== "Neumann") return none;
  const dirichlet = feature === "Dirichlet";
  const nonzero = properties?.value !== 0 || properties?.v_type !== "scalar const";
  const sections = formulationsInUse(kind).map((formulation) => ({
    heading: { formulation },
    lines: homogeneous(type, dirichlet, formulation),
    notes: type === "qms" || type === "qmst" ? [(formulation === "primal") === dirichlet ? "projectDetail.formula.conductorElectric" : "projectDetail.formula.conductorCurrent"] : [],
  }));
  return { sections, leading: nonzero ? ["projectDetail.formula.nonzeroBoundary"] : [], trailing: ["projectDetail.formula.normal"] };
}

const SOURCE_SYMBOLS: Record<string, [string, string]> = {
  ChargeDensity: ["ρ", "C/m³"],
  Charge: ["Φₑ", "C"],
  CurrentDensity: ["j", "A/m²"],
  Current: ["I", "A"],
  Voltage: ["v", "V"],
  MagneticFlux: ["Φₘ", "Wb"],
  MagnetoMotiveForce: ["ϕ", "A"],
};

/** A source's symbol, unit and note; null for other features. */
export function sourceQuantity(type: string, feature: string, dimension: number): { symbol: string; unit: string; note: string | null } | null {
  const entry = SOURCE_SYMBOLS[feature];
  if (!entry || !EQUATION_TYPES.has(type)) return null;
  let symbol = dimension === 2 && feature === "CurrentDensity" && MAGNETIC.has(type) ? "j_z" : entry[0];
  let note: string | null = null;
  if (type === "qmst") {
    symbol += "(t)";
    note = "projectDetail.formula.transient";
  } else if (type === "qms" || type === "qes") note = "projectDetail.formula.complex";
  return { symbol, unit: entry[1], note };
}

export const MATERIAL_SYMBOLS: Record<string, { symbol: string; unit: string; alternative: { symbol: string; unit: string } }> = {
  eps_r: { symbol: "εᵣ", unit: "1", alternative: { symbol: "ε", unit: "F/m" } },
  mu_r: { symbol: "μᵣ", unit: "1", alternative: { symbol: "μ", unit: "H/m" } },
  sigma: { symbol: "σ", unit: "S/m", alternative: { symbol: "ρₑ", unit: "Ω·m" } },
};

/** A symbol with its unit in brackets; the unit is a text node. */
export function SymbolLine({ symbol, unit }: { symbol: string; unit: string }) {
  return <EquationLine label={symbol} suffix={`[${unit}]`} block={false} />;
}

export function MaterialSymbol({ field, alternative = false }: { field: string; alternative?: boolean }) {
  const entry = MATERIAL_SYMBOLS[field];
  if (!entry) return null;
  const s = alternative ? entry.alternative : entry;
  return <SymbolLine symbol={s.symbol} unit={s.unit} />;
}

/** "Δt [unit]" or "f [unit]" with the field's unit. */
export function TimeOrFrequencySymbol({ kind, unit }: { kind: "time" | "frequency"; unit: string }) {
  return <SymbolLine symbol={kind === "time" ? "Δt" : "f"} unit={unit} />;
}

// Drawn again only when its inputs or the language change (a scope edit leaves them as they were).
export const BoundaryRelationBlock = observer(function BoundaryRelationBlock({ type, feature, kind, properties, sign }: { type: string; feature: string; kind?: string; properties?: Record<string, unknown> | null; sign?: unknown }) {
  const t = useT();
  const { sections, leading, trailing } = boundaryRelations(type, feature, kind, properties, sign);
  if (sections.length === 0) return null;
  return (
    <div className="flex flex-col gap-1 rounded-kor border border-line bg-raised p-2 text-xs text-ink-dim" data-testid="boundary-relations">
      {leading.map((k) => (
        <p key={k}>{t(k)}</p>
      ))}
      {sections.map((s, i) => (
        <Fragment key={i}>
          {s.heading && <p className="font-medium text-ink">{`${t(s.heading.formulation === "primal" ? "projectDetail.properties.formulationPrimal" : "projectDetail.properties.formulationDual")} · ${t("projectDetail.formula.zeroBoundary")}`}</p>}
          <EquationBlock lines={s.lines} />
          {s.notes.map((k) => (
            <p key={k}>{t(k)}</p>
          ))}
        </Fragment>
      ))}
      {trailing.map((k) => (
        <p key={k}>{t(k)}</p>
      ))}
    </div>
  );
});

export const SourceQuantityBlock = observer(function SourceQuantityBlock({ type, feature, dimension }: { type: string; feature: string; dimension: number }) {
  const t = useT();
  const q = sourceQuantity(type, feature, dimension);
  if (!q) return null;
  return (
    <div className="flex items-center gap-2 text-xs text-ink-dim" data-testid="source-quantity">
      <SymbolLine symbol={q.symbol} unit={q.unit} />
      {q.note && <span>{t(q.note)}</span>}
    </div>
  );
});

export function PortReferenceBlock({ reference }: { reference: boolean }) {
  const t = useT();
  return (
    <div className="flex flex-col gap-1 text-xs text-ink-dim" data-testid="port-reference">
      <EquationBlock lines={reference ? ["n × e = 0", "v = 0"] : ["n × e = 0"]} />
      <p>{t("projectDetail.formula.equipotential")}</p>
    </div>
  );
}

export function SymbolsHelp({ type }: { type: string }) {
  const t = useT();
  const key = SYMBOL_HELP_KEYS[type];
  if (!key) return null;
  return (
    <details className="text-xs text-ink-dim">
      <summary className="cursor-pointer">{t("projectDetail.formula.symbols")}</summary>
      <p className="mt-1">{t(key)}</p>
    </details>
  );
}
