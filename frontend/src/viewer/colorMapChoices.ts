// The colour maps offered (id, label, preset name in the toolkit's table);
// free of the toolkit so that stores and the main module can name them.
export interface ColorMapChoice {
  id: string;
  label: string;
  preset: string;
}

export const COLOR_MAPS: readonly ColorMapChoice[] = [
  { id: "turbo", label: "Turbo", preset: "Turbo" },
  { id: "viridis", label: "Viridis", preset: "Viridis (matplotlib)" },
  { id: "coolwarm", label: "Cool–Warm", preset: "Cool to Warm" },
  { id: "blackbody", label: "Black-Body", preset: "Black-Body Radiation" },
  { id: "jet", label: "Jet", preset: "jet" },
  { id: "rainbow", label: "Rainbow", preset: "Rainbow Desaturated" },
  { id: "erdc_rainbow_bright", label: "Rainbow Bright", preset: "erdc_rainbow_bright" },
  { id: "grayscale", label: "Grayscale", preset: "Grayscale" },
];

export const DEFAULT_COLOR_MAP = "turbo";

export function colorMapChoice(id: string | null | undefined): ColorMapChoice | undefined {
  return COLOR_MAPS.find((c) => c.id === id);
}
