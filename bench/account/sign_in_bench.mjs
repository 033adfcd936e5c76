// Sign-in and start-up benchmark through the real interface in Chromium, over the end-to-end relay to
// tesmoro-headless and the project's account service on loopback. Run on demand, never in the test run:
//
//   TESMORO_HEADLESS=build/bin/tesmoro-headless node bench/account/sign_in_bench.mjs [runs]
//
// Reports the median and worst of, per run:
// - sign-in to frame: from pressing "Sign in" at the gate to the frame after the reload (target: under 1.5 s);
// - saved-session start: first frame of a signed-in HOME (status and a 304 pull) against a HOME without
//   an account (the gate's first render), the difference being what the account adds (target: under 150 ms);
// - the signed-in helper: preparing one signed-in HOME (target: under 1 s).

import { openApp } from "../../tests/e2e/support/app.mjs";
import { accountService, DEFAULT_PASSWORD, runHeadless, signedInHome } from "../../tests/e2e/support/account.mjs";

const RUNS = Number(process.argv[2] ?? 5);
const afterHooks = [];
const t = { after: (fn) => afterHooks.push(fn) };
const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return `median ${s[Math.floor(s.length / 2)].toFixed(0)} ms, worst ${s.at(-1).toFixed(0)} ms`;
};

const signIn = [];
const savedStart = [];
const bareStart = [];
const helper = [];
try {
  await accountService();
  for (let i = 0; i < RUNS; i++) {
    let at = performance.now();
    const account = await signedInHome(t);
    helper.push(performance.now() - at);
    // Signed out again (the account stays) so the gate is shown on the same HOME.
    await runHeadless(account.home, [["account_logout", {}]]);
    const gate = await openApp(t, { home: account.home, account: "signed-out" });
    await gate.page.locator(".auth-gate__card input").first().fill(account.email);
    await gate.page.locator('.auth-gate__card input[autocomplete="current-password"]').fill(DEFAULT_PASSWORD);
    at = performance.now();
    await gate.page.getByRole("button", { name: "Sign in" }).click();
    await gate.page.locator(".app-frame").waitFor();
    signIn.push(performance.now() - at);
    await gate.close();

    at = performance.now();
    const saved = await openApp(t, { home: account.home });
    savedStart.push(performance.now() - at);
    await saved.close();
    at = performance.now();
    const bare = await openApp(t, { account: "none" });
    bareStart.push(performance.now() - at);
    await bare.close();
  }
  console.log(`sign-in to frame: ${stats(signIn)}`);
  console.log(`start with a saved session: ${stats(savedStart)}; without an account: ${stats(bareStart)}`);
  console.log(`added by the account at start, run by run: ${stats(savedStart.map((v, i) => v - bareStart[i]))}`);
  console.log(`signed-in helper: ${stats(helper)}`);
} finally {
  for (const fn of afterHooks.reverse()) await fn();
  process.exit(0);
}
