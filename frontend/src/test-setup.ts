import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";
import { en } from "./i18n/en";
import { fr } from "./i18n/fr";
import { provideDictionary } from "./i18n/translate";

// The waits end at the event they look for; the bound only stops a hang, so
// it is wide enough for a loaded 2-core machine.
configure({ asyncUtilTimeout: 15_000 });

afterEach(() => cleanup());

// The page loads the English and French texts when their language is chosen;
// the unit tests have them from the start.
provideDictionary("en", en);
provideDictionary("fr", fr);
