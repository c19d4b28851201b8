// The page frame of the project list, the case library and the settings:
// a navigation sidebar and a header with title, search, actions and help.
import { observer } from "mobx-react-lite";
import { useState, type ReactNode } from "react";
import { Link, NavLink } from "react-router";
import { useT } from "../i18n/useT";
import { appStore } from "../stores/appStore";
import { cx, Icon, IconButton, TextInput } from "./controls";

export interface ShellNavItem {
  to: string;
  icon: string;
  label: string;
}

/** Backend health in a box of fixed size, so a change never moves the layout. */
export const HealthState = observer(function HealthState({ compact }: { compact: boolean }) {
  const t = useT();
  const healthy = appStore.ui.healthy;
  const text = t(healthy ? "app.shell.systemOnline" : "app.shell.systemOffline");
  return (
    <div
      data-testid="health-state"
      data-state={healthy ? "connected" : "disconnected"}
      title={text}
      className="flex h-9 items-center gap-2 overflow-hidden rounded-kor border border-line bg-inset px-2.5 text-xs"
    >
      <span className={cx("h-2 w-2 shrink-0 rounded-full", healthy ? "bg-success" : "bg-danger")} />
      {!compact && <span className={cx("truncate", healthy ? "text-success" : "text-danger")}>{text}</span>}
    </div>
  );
});

export const ProductShell = observer(function ProductShell({
  title,
  subtitle,
  eyebrow,
  nav,
  search,
  onSearch,
  searchPlaceholder,
  actions,
  onHelp,
  children,
}: {
  title: string;
  subtitle?: string;
  eyebrow?: string;
  nav: ShellNavItem[];
  search?: string;
  onSearch?: (text: string) => void;
  searchPlaceholder?: string;
  actions?: ReactNode;
  onHelp?: () => void;
  children: ReactNode;
}) {
  const t = useT();
  const [collapsed, setCollapsed] = useState(false);
  return (
    <div className="flex min-h-0 flex-1">
      <aside className={cx("flex shrink-0 flex-col border-r border-line bg-surface p-2 transition-[width]", collapsed ? "w-14" : "w-60")}>
        <nav aria-label={t("app.shell.primaryNavigation")} className="flex flex-col gap-0.5">
          {nav.map((item) => (
            <NavLink
              key={item.to}
              to={item.to}
              title={item.label}
              className={({ isActive }) =>
                cx(
                  "kor-focus-ring flex h-9 items-center gap-2.5 rounded-kor px-2.5 text-sm",
                  isActive ? "bg-primary/15 font-medium text-primary" : "text-ink-dim hover:bg-raised hover:text-ink",
                )
              }
            >
              <Icon name={item.icon} />
              {!collapsed && <span className="truncate">{item.label}</span>}
            </NavLink>
          ))}
        </nav>
        <div className="mt-auto flex flex-col gap-2">
          <HealthState compact={collapsed} />
          <IconButton
            icon={collapsed ? "left_panel_open" : "left_panel_close"}
            label={t(collapsed ? "app.shell.expandSidebar" : "app.shell.collapseSidebar")}
            onClick={() => setCollapsed(!collapsed)}
          />
        </div>
      </aside>
      <div className="flex min-w-0 flex-1 flex-col">
        <header className="flex shrink-0 items-center gap-4 border-b border-line bg-surface/60 px-6 py-3">
          <div className="min-w-0">
            {eyebrow && <div className="kor-micro-label">{eyebrow}</div>}
            <h1 className="truncate font-display text-xl font-semibold text-ink">{title}</h1>
            {subtitle && <p className="line-clamp-2 text-sm text-ink-dim">{subtitle}</p>}
          </div>
          <div className="ml-auto flex items-center gap-2">
            {onSearch && (
              <div className="relative w-64">
                <Icon name="search" className="pointer-events-none absolute left-2 top-1/2 -translate-y-1/2 text-ink-faint !text-[18px]" />
                <TextInput value={search ?? ""} onChange={(e) => onSearch(e.target.value)} placeholder={searchPlaceholder} aria-label={searchPlaceholder} className="pl-8" />
              </div>
            )}
            {actions}
            {onHelp && <IconButton icon="help" label={t("app.shell.help")} onClick={onHelp} />}
            <Link to="/settings/general" title={t("app.nav.settings")} aria-label={t("app.nav.settings")} className="kor-focus-ring flex h-7 w-7 items-center justify-center rounded-kor text-ink-dim hover:bg-raised hover:text-ink">
              <Icon name="settings" className="!text-[18px]" />
            </Link>
          </div>
        </header>
        <main className="kor-scrollbar min-h-0 flex-1 overflow-auto">{children}</main>
      </div>
    </div>
  );
});
