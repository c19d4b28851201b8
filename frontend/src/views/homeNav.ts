import type { ShellNavItem } from "../kit/ProductShell";
import { useT } from "../i18n/useT";

/** Navigation of the product pages. */
export function useHomeNav(): ShellNavItem[] {
  const t = useT();
  return [
    { to: "/projects", icon: "home", label: t("project.myProjects") },
    { to: "/cases", icon: "travel_explore", label: t("project.publicCases") },
    { to: "/settings/general", icon: "settings", label: t("app.nav.settings") },
  ];
}
