// The settings frame with its navigation, and the general and appearance pages;
// the machine's pages are in SettingsSystemPages.
import { observer } from "mobx-react-lite";
import { lazy, Suspense, useState } from "react";
import { NavLink } from "react-router";
import type { Language } from "../i18n/translate";
import { useT } from "../i18n/useT";
import { cx, Icon, TextInput } from "../kit/controls";
import { ProductShell } from "../kit/ProductShell";
import { Select } from "../kit/Select";
import { appStore } from "../stores/appStore";
import type { Palette, Theme } from "../stores/uiStore";
import { useHomeNav } from "./homeNav";

// The machine's pages load with their first visit.
const system = () => import("./SettingsSystemPages");
const PathsPage = lazy(() => system().then((m) => ({ default: m.PathsPage })));
const StoragePage = lazy(() => system().then((m) => ({ default: m.StoragePage })));
const AiSettingsPage = lazy(() => system().then((m) => ({ default: m.AiSettingsPage })));
const AboutPage = lazy(() => system().then((m) => ({ default: m.AboutPage })));

const GROUPS: { label: string; entries: { route: string; label: string; icon: string }[] }[] = [
  {
    label: "settings.shell.groupApplication",
    entries: [
      { route: "general", label: "settings.nav.general", icon: "settings" },
      { route: "appearance", label: "settings.nav.appearance", icon: "palette" },
    ],
  },
  {
    label: "settings.shell.groupCompute",
    entries: [
      { route: "paths", label: "settings.nav.paths", icon: "folder_open" },
      { route: "storage", label: "settings.nav.storage", icon: "database" },
    ],
  },
  { label: "settings.shell.groupIntelligence", entries: [{ route: "ai", label: "settings.nav.ai", icon: "auto_awesome" }] },
  { label: "settings.shell.groupProduct", entries: [{ route: "about", label: "settings.nav.about", icon: "info" }] },
];

const LANGUAGE_OPTIONS: { value: Language; label: string }[] = [
  { value: "zh", label: "简体中文" },
  { value: "en", label: "English" },
  { value: "fr", label: "Français" },
];

const GeneralPage = observer(function GeneralPage() {
  const t = useT();
  return (
    <section className="kor-card p-5">
      <h2 className="mb-4 text-base font-semibold text-ink">{t("settings.general.section.basicPreferences")}</h2>
      <div className="flex items-center justify-between gap-6">
        <div>
          <div className="text-sm font-medium text-ink">{t("settings.general.language.label")}</div>
          <div className="text-xs text-ink-dim">{t("settings.general.language.help")}</div>
        </div>
        <div className="w-48" data-testid="language-select">
          <Select value={appStore.ui.language} options={LANGUAGE_OPTIONS} onChange={appStore.ui.setLanguage} label={t("settings.general.language.label")} />
        </div>
      </div>
    </section>
  );
});

const PALETTES: { value: Palette; label: string; help: string; accent: string }[] = [
  { value: "field", label: "settings.appearance.palette.field", help: "settings.appearance.palette.fieldHelp", accent: "#49e4db" },
  { value: "brand", label: "settings.appearance.palette.brand", help: "settings.appearance.palette.brandHelp", accent: "#0073a5" },
];

const THEMES: { value: Theme; label: string; icon: string }[] = [
  { value: "light", label: "settings.appearance.light", icon: "light_mode" },
  { value: "dark", label: "settings.appearance.dark", icon: "dark_mode" },
  { value: "system", label: "settings.appearance.system", icon: "desktop_windows" },
];

const AppearancePage = observer(function AppearancePage() {
  const t = useT();
  const ui = appStore.ui;
  return (
    <div className="flex flex-col gap-4">
      <section className="kor-card p-5">
        <h2 className="text-base font-semibold text-ink">{t("settings.appearance.colorPalette")}</h2>
        <p className="mb-4 text-xs text-ink-dim">{t("settings.appearance.colorPaletteHelp")}</p>
        <div className="grid grid-cols-2 gap-3">
          {PALETTES.map((p) => (
            <button
              key={p.value}
              type="button"
              aria-pressed={ui.palette === p.value}
              data-testid={`palette-${p.value}`}
              onClick={() => ui.setPalette(p.value)}
              className={cx("kor-focus-ring rounded-kor border p-3 text-left", ui.palette === p.value ? "border-primary bg-primary/10" : "border-line hover:border-line-strong")}
            >
              <div className="mb-2 flex h-14 overflow-hidden rounded border border-line bg-inset">
                <div className="w-8 border-r border-line bg-raised" />
                <div className="flex flex-1 flex-col gap-1 p-2">
                  <div className="h-1.5 w-2/3 rounded" style={{ background: p.accent }} />
                  <div className="h-1.5 w-1/2 rounded bg-line" />
                </div>
              </div>
              <div className="text-sm font-medium text-ink">{t(p.label)}</div>
              <div className="text-xs text-ink-dim">{t(p.help)}</div>
            </button>
          ))}
        </div>
      </section>
      <section className="kor-card p-5">
        <h2 className="mb-4 text-base font-semibold text-ink">{t("settings.appearance.themeMode")}</h2>
        <div className="grid grid-cols-3 gap-3">
          {THEMES.map((mode) => (
            <button
              key={mode.value}
              type="button"
              aria-pressed={ui.theme === mode.value}
              data-testid={`theme-${mode.value}`}
              onClick={() => ui.setTheme(mode.value)}
              className={cx(
                "kor-focus-ring relative flex flex-col items-center gap-2 rounded-kor border p-4 text-sm",
                ui.theme === mode.value ? "border-primary bg-primary/10 text-ink" : "border-line text-ink-dim hover:border-line-strong",
              )}
            >
              <Icon name={mode.icon} className="!text-[26px]" />
              {t(mode.label)}
              {ui.theme === mode.value && <Icon name="check_circle" className="absolute right-2 top-2 text-primary !text-[18px]" />}
            </button>
          ))}
        </div>
      </section>
    </div>
  );
});

const PAGES: Record<string, JSX.Element> = {
  general: <GeneralPage />,
  appearance: <AppearancePage />,
  paths: <PathsPage />,
  storage: <StoragePage />,
  ai: <AiSettingsPage />,
  about: <AboutPage />,
};

export const SettingsPage = observer(function SettingsPage({ pageName }: { pageName: string }) {
  const t = useT();
  const page = pageName;
  const nav = useHomeNav();
  const [search, setSearch] = useState("");
  const needle = search.trim().toLocaleLowerCase();
  const groups = GROUPS.map((g) => ({ ...g, entries: g.entries.filter((e) => !needle || t(e.label).toLocaleLowerCase().includes(needle)) })).filter(
    (g) => g.entries.length > 0,
  );
  return (
    <ProductShell title={t("settings.title")} subtitle={t("settings.subtitle")} eyebrow={t("settings.shell.eyebrow")} nav={nav}>
      <div className="flex gap-6 p-6">
        <nav className="w-56 shrink-0" aria-label={t("settings.title")}>
          <TextInput value={search} onChange={(e) => setSearch(e.target.value)} placeholder={t("settings.shell.searchPlaceholder")} aria-label={t("settings.shell.searchPlaceholder")} size="sm" />
          {groups.map((group) => (
            <div key={group.label} className="mt-4">
              <div className="kor-micro-label mb-1 px-2">{t(group.label)}</div>
              {group.entries.map((entry) => (
                <NavLink
                  key={entry.route}
                  to={`/settings/${entry.route}`}
                  className={({ isActive }) =>
                    cx("flex h-8 items-center gap-2 rounded-kor px-2 text-sm", isActive ? "bg-primary/15 text-primary" : "text-ink-dim hover:bg-raised hover:text-ink")
                  }
                >
                  <Icon name={entry.icon} className="!text-[18px]" />
                  {t(entry.label)}
                </NavLink>
              ))}
            </div>
          ))}
        </nav>
        <div className="min-w-0 max-w-[900px] flex-1">
          <Suspense fallback={null}>{PAGES[page] ?? <GeneralPage />}</Suspense>
        </div>
      </div>
    </ProductShell>
  );
});
