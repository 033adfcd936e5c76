// A rule added the way the agent tab adds one, stored, read back and used by the policy.
import { describe, expect, it } from "vitest";
import { readAgentSettings, saveAgentSettings } from "../agentSettings/agentSettings";
import { memoryPageHost } from "../pageStorage";
import { evaluateToolPermission } from "./permissionPolicy";

const gitPush = (host: ReturnType<typeof memoryPageHost>) =>
  evaluateToolPermission(
    { conversationId: "c", toolName: "run_command", toolInput: { command: "git push origin main" }, workingDirectory: "/home/u/p", remoteHome: "/home/u" },
    { settings: readAgentSettings(host) },
  );

describe("a stored command rule", () => {
  it("turns the verdict for git push into deny", async () => {
    const host = memoryPageHost();
    expect((await gitPush(host)).action).not.toBe("deny");
    const settings = readAgentSettings(host);
    // "Add rule" appends an ask rule on a path prefix; the user then picks Deny, Command prefix and types.
    settings.agentRuntime.permissionRules = [{ id: "r1", action: "ask", scope: "path_prefix", value: "" }];
    saveAgentSettings(settings, host);
    settings.agentRuntime.permissionRules = [{ id: "r1", action: "deny", scope: "command_prefix", value: "git push" }];
    saveAgentSettings(settings, host);
    expect(host.events).toEqual(["tesmoro-agent-settings-changed", "tesmoro-agent-settings-changed"]);
    expect(await gitPush(host)).toMatchObject({ action: "deny" });
  });
});
