// Installed in the page by both AI panel benches before the panel's toggle is pressed: window.__open resolves
// with the time from that press to the frame that shows an enabled composer.
(() => {
  window.__open = new Promise((resolve) => {
    document.addEventListener("pointerdown", () => {
      const t0 = performance.now();
      const check = () => {
        const box = document.querySelector(".ai-composer__input");
        if (box && !box.disabled) requestAnimationFrame(() => resolve(performance.now() - t0));
        else requestAnimationFrame(check);
      };
      check();
    }, { once: true, capture: true });
  });
})();
