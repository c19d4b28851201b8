// The vector glyph request of a result and the address of the backend's
// vector representation it is drawn from; free of the toolkit so that the
// stores can use them.

export interface FieldLike {
  arrayName: string;
  dataType: "scalar" | "vector";
  components: number;
  location: "point" | "cell";
}

export interface VectorRepresentationSource {
  key: string;
  mode: "point" | "smooth" | "cell";
  url: string;
}

export function vectorRepresentationSource(
  source: { kind: string; mode?: string; artifactId?: string | null; baseUrl?: string },
  field: FieldLike | null,
  enabled: boolean,
  smooth: boolean,
): VectorRepresentationSource | null {
  if (!enabled || source.kind !== "job_result" || source.mode !== "scalar_result" || !source.artifactId) return null;
  if (!field || field.dataType !== "vector" || field.components !== 3) return null;
  const mode = field.location === "point" ? "point" : smooth ? "smooth" : "cell";
  const url = `${source.baseUrl ?? ""}/api/artifacts/${encodeURIComponent(source.artifactId)}/representations/vector-vtp?mode=${mode}`;
  return { key: `${source.artifactId}:${mode}`, mode, url };
}

export interface GlyphSettings {
  smoothCellScalars?: boolean;
  magnitudeWeightedDensity?: boolean;
  scale?: number;
  maxCount?: number;
  lengthMode?: "uniform" | "magnitude";
  component?: number;
  filter?: unknown;
}

export interface VectorGlyphRequest extends Required<Omit<GlyphSettings, "filter">> {
  sourceKey: string;
  field: string;
  filter?: unknown;
}

export const GLYPH_COUNT_DEFAULT = 1024;
export const GLYPH_COUNT_RANGE = { min: 128, max: 16384, step: 128 };

export function vectorGlyphRequest(field: FieldLike | null, enabled: boolean, settings: GlyphSettings & { sourceKey?: string | null }): VectorGlyphRequest | null {
  if (!enabled || !field || field.dataType !== "vector" || field.components !== 3 || !settings.sourceKey) return null;
  const request: VectorGlyphRequest = {
    sourceKey: settings.sourceKey,
    field: field.arrayName,
    smoothCellScalars: settings.smoothCellScalars ?? false,
    magnitudeWeightedDensity: settings.magnitudeWeightedDensity ?? false,
    scale: settings.scale ?? 1,
    maxCount: settings.maxCount ?? GLYPH_COUNT_DEFAULT,
    lengthMode: settings.lengthMode ?? "uniform",
    component: settings.component ?? -1,
  };
  if (settings.filter) request.filter = settings.filter;
  return request;
}
