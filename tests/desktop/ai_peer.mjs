// The AI provider peer for the desktop window's AI phases, in strict mode: every chat request is answered with
// "Answer to <the last user text>", every title request with "Title <its first word>"; with "stream", the chat
// requests get a 20,000-token answer in 1,000 chunks 10 ms apart instead (the window's AI benchmark). Prints one
// line, the providers' bases as JSON, and serves until its standard input closes (the driver ends with it).
//   node ai_peer.mjs [stream]

import { startProviderPeer, textAnswer } from "../peers/ai-provider/peer.mjs";

const peer = await startProviderPeer({ strict: true });
const isTitleRequest = (body) => !body?.stream && String(body?.messages?.[0]?.content ?? "").startsWith("Write a title");
const lastUserText = (body) => {
  const user = [...(body?.messages ?? [])].reverse().find((m) => m.role === "user");
  return typeof user?.content === "string" ? user.content : (user?.content ?? []).map((p) => p.text ?? "").join("");
};
const chunk = "word ".repeat(20);
const longAnswer = () => ({
  events: [...Array.from({ length: 1000 }, () => [{ choices: [{ index: 0, delta: { content: chunk } }] }, { delayMs: 10 }]).flat(),
    { choices: [{ index: 0, delta: {}, finish_reason: "stop" }] }, "[DONE]"],
});
const streaming = process.argv[2] === "stream";
const answer = (body) => {
  if (!isTitleRequest(body)) return streaming ? longAnswer() : textAnswer([`Answer to ${lastUserText(body)}`]);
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
