// The AI composer's context on a real host: a remote file through the "@" picker (cut at 102,400 characters),
// the current directory, referenced paths that cannot be read, a pasted 3 MB image, and a panel closed while a
// reply streams.

import assert from "node:assert/strict";
import path from "node:path";
import { describe, test } from "node:test";

import { textAnswer } from "../peers/ai-provider/peer.mjs";
import { throwawayUserSkip } from "../peers/sshd.mjs";
import { hostFile, jsonReply, SHOTS, useProviderPeer } from "./support/aiPanel.mjs";
import { useSshd } from "./support/sshd.mjs";
import { waitFor } from "./support/app.mjs";
import { openToolHost } from "./support/aiTools.mjs";

const peer = useProviderPeer({ strict: true });
const sshd = useSshd();

function answerEvery(answer) {
  peer.clear();
  const fn = (body) => (!body?.stream ? jsonReply("Title") : answer(body));
  peer.script(...Array.from({ length: 40 }, () => fn));
}
const chat = (from) => peer.log.slice(from).filter((r) => r.body?.stream);
const lastUser = (r) => [...r.body.messages].reverse().find((m) => m.role === "user");

async function openComposer(t) {
  const app = await openToolHost(t, sshd, {
    storage: { "tesmoro.aiProviderEndpoints": JSON.stringify(peer.bases), "tesmoro.aiChatMode": "chat" },
  });
  await app.page.evaluate(() => window.api.aiKeys.set("openai", "sk-test"));
  await app.page.getByRole("button", { name: "Toggle AI Chat", exact: true }).click();
  await app.page.getByRole("textbox", { name: "Message" }).waitFor();
  return app;
}


describe("context", () => {
  test("@ attaches a remote file cut at 102,400 characters and the current directory; unreadable references", { skip: throwawayUserSkip }, async (t) => {
    const app = await openComposer(t);
    const page = app.page;
    const file = await hostFile(sshd, "big.txt", "y".repeat(150_000));
    answerEvery(() => textAnswer(["noted"]));
    const from = peer.log.length;
    const box = page.getByRole("textbox", { name: "Message" });
    await box.click();
    await page.keyboard.type("@");
    const picker = page.getByRole("menu", { name: "Add context" });
    await picker.getByPlaceholder("/path/to/file or directory").click();
    await page.keyboard.type(file);
    await picker.getByRole("button", { name: "Load" }).click();
    await page.locator(".ai-chip--context", { hasText: file }).waitFor();
    assert.equal(await box.inputValue(), "");
    await picker.waitFor({ state: "detached" }); // it shows its done mark, then closes
    await page.getByRole("button", { name: "Add context" }).click();
    await picker.getByRole("menuitem", { name: "Current directory" }).click();
    await page.locator(".ai-chip--context .codicon-folder").waitFor();
    await box.click();
    await page.keyboard.type("what is in there?");
    await page.keyboard.press("Enter");
    await page.getByText("noted", { exact: true }).waitFor();
    const sent = lastUser(chat(from)[0]).content;
    assert.ok(sent.startsWith(`<file path="${file}">\n${"y".repeat(102_400)}\n\n[File truncated - showing first 102400 chars of 150000]\n</file>`), sent.slice(0, 200));
    assert.match(sent, /<directory path="[^"]+">\n[\s\S]*\n<\/directory>/);
    assert.ok(sent.endsWith("what is in there?"));

    // A "File reference:" line that cannot be read stops the send and keeps the draft; a pasted line that only
    // looks like a path goes out as text.
    await box.click();
    await page.keyboard.type("read this");
    await page.keyboard.press("Shift+Enter");
    await page.keyboard.type("File reference: /no/such/file.txt");
    await page.keyboard.press("Enter");
    await page.getByRole("alert").waitFor();
    assert.equal(await box.inputValue(), "read this\nFile reference: /no/such/file.txt");
    await box.fill("");
    await box.click();
    await page.keyboard.type("look at");
    await page.keyboard.press("Shift+Enter");
    await page.keyboard.type("/var/log/tesmoro-none.log");
    await page.keyboard.press("Enter");
    await waitFor("the second request", () => chat(from).length === 2);
    assert.equal(lastUser(chat(from)[1]).content, "look at\n/var/log/tesmoro-none.log");
    await page.locator(".ai-chip", { hasText: "/var/log/tesmoro-none.log (not read: sent as text)" }).waitFor();
  });

  test("an SFTP row dragged onto the composer adds its reference; a dropped 600 KB text file is described, not read", { skip: throwawayUserSkip }, async (t) => {
    const app = await openComposer(t);
    const page = app.page;
    const file = await hostFile(sshd, "dropped.txt", "dropped contents\n");
    answerEvery(() => textAnswer(["both seen"]));
    const from = peer.log.length;
    await page.getByRole("button", { name: "SFTP", exact: true }).click();
    await page.locator('.pane-chrome__toolbar[data-pane-kind="sftp"][data-connected="true"]').waitFor();
    const field = page.getByLabel("Remote path");
    await field.click();
    await page.keyboard.press("Control+a");
    await page.keyboard.type(sshd.passwordUser.home);
    await page.keyboard.press("Enter");
    const source = page.locator(`.sftp-row[data-path="${file}"]`);
    await source.waitFor();

    // A real pointer drag from the row onto the composer.
    const box = page.getByRole("textbox", { name: "Message" });
    const from2 = await source.boundingBox();
    const to = await box.boundingBox();
    await page.mouse.move(from2.x + 20, from2.y + from2.height / 2);
    await page.mouse.down();
    await page.mouse.move(from2.x + 26, from2.y + from2.height / 2 + 6, { steps: 3 });
    await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 12 });
    await page.mouse.move(to.x + to.width / 2 + 4, to.y + to.height / 2, { steps: 2 });
    await page.locator(".ai-composer.is-drop-target").waitFor();
    await page.screenshot({ path: path.join(SHOTS, "sftp-drag.png") });
    await page.mouse.up();
    await waitFor("the reference line", async () => (await box.inputValue()) === `File reference: ${file}`);

    // The pointer cannot carry a file from the OS: the drop event carries a DataTransfer built in the page.
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.items.add(new File(["z".repeat(600 * 1024)], "big.log", { type: "text/plain" }));
      const composer = document.querySelector(".ai-composer");
      for (const type of ["dragover", "drop"]) composer.dispatchEvent(new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true }));
    });
    await page.locator(".ai-chip--context", { hasText: "big.log" }).waitFor();
    await box.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.press("Shift+Enter");
    await page.keyboard.type("what are these?");
    await page.keyboard.press("Enter");
    await page.getByText("both seen", { exact: true }).waitFor();
    const sent = lastUser(chat(from)[0]).content;
    assert.ok(sent.includes('<file path="big.log">\n[local file attached]\nname: big.log\ntype: text/plain\nsize: 614400 bytes\n</file>'), sent.slice(0, 400));
    assert.ok(!sent.includes("zzzz"), "the large file's text was sent");
    assert.ok(sent.includes(`<file path="${file}">\ndropped contents`), sent.slice(0, 400));
    assert.ok(sent.endsWith(`File reference: ${file}\nwhat are these?`), sent.slice(-200));
  });

  test("a pasted 3 MB image shows a thumbnail, goes out as an image part, and the history stays writable", async (t) => {
    const app = await openComposer(t);
    const page = app.page;
    await app.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: app.relay.origin });
    answerEvery(() => textAnswer(["a picture"]));
    const from = peer.log.length;
    const size = await page.evaluate(async () => {
      const canvas = new OffscreenCanvas(1000, 800);
      const ctx = canvas.getContext("2d");
      const pixels = ctx.createImageData(1000, 800);
      for (let i = 0; i < pixels.data.length; i++) pixels.data[i] = (Math.random() * 256) | 0;
      ctx.putImageData(pixels, 0, 0);
      const blob = await canvas.convertToBlob({ type: "image/png" });
      await navigator.clipboard.write([new ClipboardItem({ "image/png": blob })]);
      return blob.size;
    });
    assert.ok(size > 3_000_000, String(size));
    await page.getByRole("textbox", { name: "Message" }).click();
    await page.keyboard.press("Control+v");
    await page.locator(".ai-chip--image img").waitFor();
    await page.keyboard.type("see this");
    await page.keyboard.press("Enter");
    await page.getByText("a picture").waitFor();
    const parts = lastUser(chat(from)[0]).content;
    assert.equal(parts[0].type, "image_url");
    assert.ok(parts[0].image_url.url.startsWith("data:image/png;base64,") && parts[0].image_url.url.length > 4_000_000);
    assert.deepEqual(parts[1], { type: "text", text: "see this" });
    await page.locator(".ai-msg--user img.ai-thumb").waitFor();
    await page.screenshot({ path: path.join(SHOTS, "image.png") });
    const stored = () => page.evaluate(() => JSON.parse(localStorage.getItem("tesmoro.aiHistory.v1") ?? "[]"));
    await waitFor("the stored reply", async () => (await stored())[0]?.messages.some((m) => m.content === "a picture"));
    assert.equal((await stored())[0].messages[0].attachments[0].dataUrl, "");
    // The next conversation still saves.
    await page.getByRole("button", { name: "New conversation" }).click();
    await page.getByRole("textbox", { name: "Message" }).click();
    await page.keyboard.type("second");
    await page.keyboard.press("Enter");
    await waitFor("two stored conversations", async () => (await stored()).length === 2);
  });

  test("closing the panel during a stream aborts the request and keeps what was shown", async (t) => {
    const app = await openComposer(t);
    const page = app.page;
    let release;
    const held = new Promise((resolve) => (release = resolve));
    answerEvery(() => {
      const answer = textAnswer(["partial words ", "never shown"]);
      answer.events.splice(1, 0, { until: held });
      return answer;
    });
    await page.getByRole("textbox", { name: "Message" }).click();
    await page.keyboard.type("start streaming");
    await page.keyboard.press("Enter");
    await page.getByText("partial words").waitFor();
    await page.getByRole("button", { name: "Toggle AI Chat", exact: true }).click();
    await page.locator(".ai-panel").waitFor({ state: "detached" });
    release();
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("tesmoro.aiHistory.v1") ?? "[]"));
    assert.equal(stored.length, 1);
    assert.deepEqual(stored[0].messages.map((m) => [m.kind, m.content.trim()]), [["user", "start streaming"], ["assistant", "partial words"]]);
  });
});
