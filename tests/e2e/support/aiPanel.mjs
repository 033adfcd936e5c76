// Shared by the AI panel's browser checks: where their screenshots go, and a plain JSON completion.

import { chown, stat, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { startProviderPeer } from "../../peers/ai-provider/peer.mjs";
import { usePerFile } from "./perFile.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
export const SHOTS = process.env.TESMORO_SCREENSHOTS ?? path.join(here, "../../../build/screenshots/ai_panel");
// Where an AI check's screenshot `file` goes: TESMORO_E2E_SHOTS, when set, takes these beside the other checks'.
export const aiShotPath = (file) => path.join(process.env.TESMORO_E2E_SHOTS ?? SHOTS, file);

export const jsonReply = (content) => ({ status: 200, headers: { "content-type": "application/json" }, body: JSON.stringify({ choices: [{ message: { content } }] }) });

// A file in the sshd user's home, owned by that user.
export async function hostFile(sshd, name, content) {
  const file = path.join(sshd.passwordUser.home, name);
  await writeFile(file, content);
  const info = await stat(sshd.passwordUser.home);
  await chown(file, info.uid, info.gid);
  return file;
}

// The provider peer of a test file: started before its tests, closed after them; read as the peer itself.
export const useProviderPeer = (options) => usePerFile("provider peer", () => startProviderPeer(options));
