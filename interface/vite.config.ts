import { defineConfig } from "vite";

export default defineConfig({
  base: "./",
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
