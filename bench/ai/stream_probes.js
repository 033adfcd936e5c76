// Installed in the page by both AI panel benches (panel_bench.mjs in Chromium, the desktop window's ai_bench
// phase): window.__first resolves with the time from the first streamed chunk's runtime event to the frame that
// paints it; window.__keys collects, for each key typed in the composer, the time from the key to its frame.
(() => {
  window.__first = new Promise((resolve) => {
    const off = window.api.aiRuntime.onEvent((e) => {
      if (e.type !== "assistant_chunk") return;
      off();
      const t0 = performance.now();
      const list = document.querySelector(".ai-panel__messages");
      const seen = () => [...list.querySelectorAll(".ai-msg--assistant")].some((m) => m.textContent.includes("word word"));
      const next = () => (seen() ? requestAnimationFrame(() => resolve(performance.now() - t0)) : requestAnimationFrame(next));
      next();
    });
  });
  window.__keys = [];
  document.addEventListener("keydown", (e) => {
    if (!e.target?.classList?.contains("ai-composer__input")) return;
    const at = e.timeStamp;
    requestAnimationFrame(() => window.__keys.push(performance.now() - at));
  }, true);
})();
