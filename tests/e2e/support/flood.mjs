// A large numbered text file for output-flood tests, and the terminal rows of one tab as plain text.
// Line i (from 1) is its number in eight digits, a space and 54 letters that shift with i, then LF: 64 bytes,
// so a lost, doubled or torn stretch of output shows in the numbers or the letters of the rows around it.

import { open } from "node:fs/promises";

import { waitFor } from "./app.mjs";

export const FLOOD_LINE_BYTES = 64;
const LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz".repeat(3);

export function floodLine(i) {
  return `${String(i).padStart(8, "0")} ${LETTERS.slice(i % 26, (i % 26) + 54)}`;
}

// Writes lines 1..count to `file`, a MiB at a time; returns the size in bytes.
export async function writeFloodFile(file, count) {
  const handle = await open(file, "w");
  try {
    const perBlock = 16384;
    for (let first = 1; first <= count; first += perBlock) {
      const last = Math.min(count, first + perBlock - 1);
      const lines = [];
      for (let i = first; i <= last; i++) lines.push(floodLine(i));
      await handle.write(lines.join("\n") + "\n");
    }
  } finally {
    await handle.close();
  }
  return count * FLOOD_LINE_BYTES;
}

// The rows the DOM renderer shows in the terminal at `index`, counted in tab order (every tab stays mounted).
export function tabRows(page, index = 0) {
  return page.evaluate((i) => {
    const terminal = [...document.querySelectorAll(".workspace-single-stack__pane .terminal-panel-host")][i];
    return [...(terminal?.querySelectorAll(".xterm-rows > div") ?? [])].map((d) =>
      (d.textContent ?? "").replace(/\u00a0/g, " ").trimEnd(),
    );
  }, index);
}

// Opens a terminal tab on the built-in local host (the first from the home screen, later ones by the
// new-terminal event) and waits for its prompt; gives the shell's session id.
export async function openTerminalTab(app, index, prompt = /[$#]$/) {
  const before = app.callsOf("ssh_shell").length;
  if (index === 0) await app.page.getByRole("button", { name: "Open terminal" }).click();
  else await app.page.evaluate(() => window.dispatchEvent(new CustomEvent("tesmoro:home:open-terminal")));
  const call = (await app.waitForCall("ssh_shell", before + 1))[before];
  await waitFor("the shell's start", () => app.replyTo(call));
  try {
    await waitFor(`tab ${index + 1}'s prompt`, async () => (await tabRows(app.page, index)).some((r) => prompt.test(r)));
  } catch (error) {
    error.message += `; the screen:\n${(await tabRows(app.page, index).catch(() => [])).filter(Boolean).join("\n")}`;
    throw error;
  }
  return call.payload.args.sessionId;
}
