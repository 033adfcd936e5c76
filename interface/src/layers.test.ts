// The interface's import rules, checked over the sources:
// - only platform/ (and the entry, which installs it) reaches the host bridge's own modules;
// - lib/ and types/ are pure: no React, no DOM globals, nothing from the layers above them;
// - components sit on top: no store, service, platform, lib or type module imports one.
// Tests are exempt: they may reach any module they exercise.

import { readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const root = path.dirname(fileURLToPath(import.meta.url));
const BRIDGE_MODULES = ["platform/internals", "platform/channel", "platform/host", "platform/gtk_transport", "platform/websocketTransport"];
const UPPER_LAYERS = ["components", "services", "store", "platform", "testing"];

interface Source {
  file: string; // relative to src/, with forward slashes
  text: string;
  imports: string[]; // resolved relative to src/, extension dropped
}

function sources(dir = root): Source[] {
  const out: Source[] = [];
  for (const name of readdirSync(dir)) {
    const full = path.join(dir, name);
    if (statSync(full).isDirectory()) {
      out.push(...sources(full));
      continue;
    }
    if (!/\.tsx?$/.test(name) || /\.test\.tsx?$/.test(name) || name.endsWith(".d.ts")) continue;
    const text = readFileSync(full, "utf8");
    const file = path.relative(root, full).split(path.sep).join("/");
    const imports = [...text.matchAll(/(?:from|import)\s*\(?\s*"([^"]+)"/g)].map((m) => {
      const spec = m[1];
      if (!spec.startsWith(".")) return spec;
      return path.posix.normalize(path.posix.join(path.posix.dirname(file), spec)).replace(/\.(tsx?|css)$/, "");
    });
    out.push({ file, text, imports });
  }
  return out;
}

const all = sources();
const layer = (file: string) => file.split("/")[0];

describe("import rules", () => {
  it("only platform/ and the entry reach the bridge's modules", () => {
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
});
