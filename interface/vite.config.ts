import { defineConfig, type Plugin, type Rollup } from "vite";

// The page fetches and compiles the application's modules from its first moment, without running them: the
// start runs them only after the account's pull, since the stores read stored preferences when they load, and
// they would otherwise only begin to load then.
function preloadModulesOf(source: string): Plugin {
  return {
    name: "tesmoro:preload-modules",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(_html, ctx) {
        const chunks = Object.values(ctx.bundle ?? {}).filter((c): c is Rollup.OutputChunk => c.type === "chunk");
        const byFile = new Map(chunks.map((c) => [c.fileName, c]));
        const closure = (file: string, into: Set<string>) => {
          if (into.has(file)) return;
          into.add(file);
          for (const next of byFile.get(file)?.imports ?? []) closure(next, into);
        };
        const target = chunks.find((c) => c.moduleIds.some((id) => id.endsWith(source)));
        if (!target) throw new Error(`no chunk holds ${source}`);
        // What the entry imports statically loads with it already.
        const loaded = new Set<string>();
        for (const c of chunks) if (c.isEntry) closure(c.fileName, loaded);
        const wanted = new Set<string>();
        closure(target.fileName, wanted);
        return [...wanted]
          .filter((file) => !loaded.has(file))
          .map((file) => ({
            tag: "link",
            attrs: { rel: "modulepreload", crossorigin: true, href: `./${file}` },
            injectTo: "head" as const,
          }));
      },
    },
  };
}

export default defineConfig({
  base: "./",
  plugins: [preloadModulesOf("/src/App.tsx")],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // Nothing inlined as data: URLs: the page's policy loads fonts (and everything else) only from itself.
    assetsInlineLimit: 0,
    rollupOptions: {
      onwarn(warning, warn) {
        // react-error-boundary marks itself "use client", which means nothing in a page bundle.
        if (warning.code === "MODULE_LEVEL_DIRECTIVE") return;
        warn(warning);
      },
    },
  },
  server: { host: "127.0.0.1", port: 1420, strictPort: true },
  test: { include: ["src/**/*.test.ts", "src/**/*.test.tsx"], setupFiles: ["./vitest.setup.ts"] },
});
