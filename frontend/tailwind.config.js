/** Semantic colour names over the --kor- theme tokens (channel form, so opacity variants work). */
const token = (name) => `rgb(var(--kor-${name}-rgb) / <alpha-value>)`;
const names = ["canvas", "surface", "raised", "overlay", "inset", "line", "line-strong", "ink", "ink-dim", "ink-faint", "ink-inverse", "primary", "success", "warning", "danger", "info"];

/** @type {import('tailwindcss').Config} */
export default {
  content: ["./index.html", "./src/**/*.{ts,tsx}"],
  darkMode: "class",
  theme: {
    extend: {
      colors: Object.fromEntries(names.map((n) => [n, token(n)])),
      fontFamily: {
        sans: "var(--kor-font-sans)",
        display: "var(--kor-font-display)",
        mono: "var(--kor-font-mono)",
      },
      borderRadius: { kor: "var(--kor-radius)" },
      height: { control: "var(--kor-control-height)" },
      boxShadow: { panel: "var(--kor-panel-shadow)" },
      zIndex: { dialog: "200", "dialog-menu": "201" },
    },
  },
  // Chart series colours are chosen at run time.
  safelist: ["primary", "info", "success", "warning", "danger"].flatMap((c) => [`fill-${c}`, `stroke-${c}`]),
  plugins: [],
};
