// The interface's import rules, checked over the sources. The floors, top to bottom:
//   components → actions → store → services → platform → lib → types
// A floor imports only the floors below it, with two narrower rules: the store calls nothing but lib/, and
// platform/ (the gateway) imports only lib/ and types/. Besides:
// - only platform/ (and the entry, which installs it) reaches the host bridge's own modules;
// - lib/ and types/ are pure: no React, no DOM globals; services/ and platform/ use no React either.
// Tests are exempt: they may reach any module they exercise.

import { describe, expect, it } from "vitest";

const BRIDGE_MODULES = ["platform/internals", "platform/channel", "platform/host", "platform/gtkTransport", "platform/websocketTransport"];
const UPPER_LAYERS = ["components", "actions", "services", "store", "platform", "testing"];

// What each floor may import besides itself; the application, the entry and the test probe (imported as
// "App", "main", "testing/…") sit above them all.
const MAY_IMPORT: Record<string, string[]> = {
  components: ["actions", "store", "services", "platform", "lib", "types"],
  actions: ["store", "services", "platform", "lib", "types"],
  store: ["lib", "types"],
  services: ["platform", "lib", "types"],
  platform: ["lib", "types"],
  lib: ["types"],
  types: [],
};
const ABOVE_THE_FLOORS = ["App", "main", "testing"];

interface Source {
  file: string; // relative to src/
  text: string;
  imports: string[]; // resolved relative to src/, extension dropped
}

// Every source file's text, read by the bundler (tests and declaration files left out).
const texts = import.meta.glob<string>(["./**/*.ts", "./**/*.tsx", "!./**/*.test.ts", "!./**/*.test.tsx", "!./**/*.d.ts"], {
  query: "?raw",
  import: "default",
  eager: true,
});

function normalise(parts: string[]): string {
  const out: string[] = [];
  for (const part of parts) {
    if (part === "..") out.pop();
    else if (part !== "." && part !== "") out.push(part);
  }
  return out.join("/");
}

function sources(): Source[] {
  return Object.entries(texts).map(([key, text]) => {
    const file = key.replace(/^\.\//, "");
    const dir = file.split("/").slice(0, -1);
    const imports = [...text.matchAll(/(?:from|import)\s*\(?\s*"([^"]+)"/g)].map((m) => {
      const target = m[1];
      if (!target.startsWith(".")) return target;
      return normalise([...dir, ...target.split("/")]).replace(/\.(tsx?|css)$/, "");
    });
    return { file, text, imports };
  });
}

const all = sources();
const layer = (file: string) => file.split("/")[0];

describe("import rules", () => {
  it("only platform/ and the entry reach the bridge's modules", () => {
    expect(all.length).toBeGreaterThan(50);
    const offenders = all.flatMap((s) =>
      layer(s.file) === "platform" || s.file === "main.tsx"
        ? []
        : s.imports.filter((i) => BRIDGE_MODULES.includes(i)).map((i) => `${s.file} -> ${i}`),
    );
    expect(offenders).toEqual([]);
  });

  it("nothing outside platform/ names the bridge's globals", () => {
    const offenders = all
      .filter((s) => layer(s.file) !== "platform" && /__TESMORO_INTERNALS__|__TESMORO_GTK__|messageHandlers/.test(s.text))
      .map((s) => s.file);
    expect(offenders).toEqual([]);
  });

  it("lib/ and types/ use no React, no DOM and nothing above them", () => {
    const offenders = all
      .filter((s) => layer(s.file) === "lib" || layer(s.file) === "types")
      .flatMap((s) => [
        ...s.imports.filter((i) => /^react(-dom)?(\/|$)/.test(i) || UPPER_LAYERS.includes(layer(i))).map((i) => `${s.file} -> ${i}`),
        ...(/\b(window|document)\./.test(s.text.replace(/\/\/.*$/gm, "")) ? [`${s.file} uses the DOM`] : []),
      ]);
    expect(offenders).toEqual([]);
  });

  it("components are imported only by components, the application and the entry", () => {
    const offenders = all
      .filter((s) => !["components", "App.tsx", "main.tsx", "testing"].includes(layer(s.file)))
      .flatMap((s) => s.imports.filter((i) => layer(i) === "components").map((i) => `${s.file} -> ${i}`));
    expect(offenders).toEqual([]);
  });

  it.each(Object.entries(MAY_IMPORT))("%s imports only the floors below it", (floor, allowed) => {
    const offenders = all
      .filter((s) => layer(s.file) === floor)
      .flatMap((s) =>
        s.imports
          .filter((i) => layer(i) in MAY_IMPORT || ABOVE_THE_FLOORS.includes(layer(i)))
          .filter((i) => layer(i) !== floor && !allowed.includes(layer(i)))
          .map((i) => `${s.file} -> ${i}`),
      );
    expect(offenders).toEqual([]);
  });

  it("services/ and platform/ use no React", () => {
    const offenders = all
      .filter((s) => layer(s.file) === "services" || layer(s.file) === "platform")
      .flatMap((s) => s.imports.filter((i) => /^react(-dom)?(\/|$)/.test(i)).map((i) => `${s.file} -> ${i}`));
    expect(offenders).toEqual([]);
  });
});
