// Shared by the AI panel's browser checks: where their screenshots go, and a plain JSON completion.

import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const SHOTS = process.env.TESMORO_SCREENSHOTS ?? path.join(here, "../../../build/screenshots/ai_panel");

export const jsonReply = (content) => ({ status: 200, headers: { "content-type": "application/json" }, body: JSON.stringify({ choices: [{ message: { content } }] }) });
