// How a benchmark script built on the e2e helpers runs: `t` stands in for a test's context (its after-steps
// run when the script ends, last registered first), and `runScript` ends the process with 0 only when `main`
// answered true and every step ran.

const steps = [];
export const t = { after: (fn) => steps.push(fn) };

export function runScript(main) {
  const end = async (ok) => {
    for (const fn of steps.reverse()) {
      try {
        await fn();
      } catch (error) {
        console.error(error);
        ok = false;
      }
    }
    process.exit(ok ? 0 : 1);
  };
  main().then(end, (error) => {
    console.error(error);
    return end(false);
  });
}
