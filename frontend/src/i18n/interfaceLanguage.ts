// The interface language for texts made outside the views (a store's messages), read when the text
// is made. The application's store names its source at start; until then, and in unit tests
// without it, Chinese.
let source: () => string = () => "zh";

export const interfaceLanguage = (): string => source();

export function setInterfaceLanguageSource(read: () => string): void {
  source = read;
}
