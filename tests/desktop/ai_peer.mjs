// The AI provider peer for the desktop window's AI phases, in strict mode: every chat request is answered with
// "Answer to <the last user text>", every title request with "Title <its first word>". Prints one line, the
// providers' bases as JSON, and serves until its standard input closes (the driver ends with it).
//   node ai_peer.mjs

import { startProviderPeer, textAnswer } from "../peers/ai-provider/peer.mjs";

const peer = await startProviderPeer({ strict: true });
const isTitleRequest = (body) => !body?.stream && String(body?.messages?.[0]?.content ?? "").startsWith("Write a title");
const lastUserText = (body) => {
  const user = [...(body?.messages ?? [])].reverse().find((m) => m.role === "user");
  return typeof user?.content === "string" ? user.content : (user?.content ?? []).map((p) => p.text ?? "").join("");
};
const answer = (body) => {
  if (!isTitleRequest(body)) return textAnswer([`Answer to ${lastUserText(body)}`]);
  const word = lastUserText(body).split("\n").pop().split(" ")[0];
  return { status: 200, headers: { "content-type": "application/json" }, body: JSON.stringify({ choices: [{ message: { content: `Title ${word}` } }] }) };
};
// More answers than any phase sends; a request past them gets the peer's own 500.
peer.script(...Array.from({ length: 200 }, () => answer));
process.stdout.write(JSON.stringify(peer.bases) + "\n");
process.stdin.resume();
process.stdin.on("end", async () => {
  await peer.close();
  process.exit(0);
});
