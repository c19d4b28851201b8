// The backend address and session token that the shell hands to the page.

export interface AppConfig {
  baseUrl: string;
  sessionToken: string;
}

declare global {
  interface Window {
    __APP_CONFIG__?: AppConfig;
  }
}

export function appConfig(): AppConfig | undefined {
  return typeof window === "undefined" ? undefined : window.__APP_CONFIG__;
}

export function setAppConfig(config: AppConfig | undefined): void {
  window.__APP_CONFIG__ = config;
}

/** The configured base URL without its trailing "/", or "" when none. */
export function baseUrl(): string {
  const url = appConfig()?.baseUrl?.trim() ?? "";
  return url.replace(/\/+$/, "");
}

/** The trimmed session token, or "" when none. */
export function sessionToken(): string {
  return appConfig()?.sessionToken?.trim() ?? "";
}
