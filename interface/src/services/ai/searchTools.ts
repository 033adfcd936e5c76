// glob_files and grep_files on a host: one script each over the 30-second exec, shaped with pagination.

import { globScript, grepScript, searchPaging, shapeGlobOutput, shapeGrepOutput } from "../../lib/ai/tools/searchScripts";
import { execPlain } from "./execViaSshChannel";

export async function runSearchTool(name: "glob_files" | "grep_files", input: Record<string, unknown>, sessionId: string | null, cwd: string | null): Promise<string> {
  if (!sessionId) return `Error: no active session for ${name}.`;
  const glob = name === "glob_files";
  const paging = searchPaging(input, glob ? 100 : 250);
  const script = glob ? globScript(input, cwd, paging) : grepScript(input, cwd, paging);
  const reply = await execPlain(sessionId, script);
  if ("error" in reply) return "Error: " + reply.error;
  return glob ? shapeGlobOutput(reply.stdout, typeof input.path === "string" ? input.path.trim() : "", paging) : shapeGrepOutput(reply.stdout, input, paging);
}
