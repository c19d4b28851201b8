import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";

// The waits end at the event they look for; the bound only stops a hang, so
// it is wide enough for a loaded 2-core machine.
configure({ asyncUtilTimeout: 15_000 });

afterEach(() => cleanup());
