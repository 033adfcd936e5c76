import { describe, expect, test } from "vitest";
import type { Host } from "../../types/host";
import {
  buildHostFromForm,
  emptyHostForm,
  formFromHost,
  isLocalForm,
  NAME_REQUIRED,
  USERNAME_REQUIRED,
  type HostForm,
} from "./hostForm";

const base: HostForm = { ...emptyHostForm(), name: " loop ", hostname: " 127.0.0.2 ", username: " me " };
const build = (patch: Partial<HostForm>) => buildHostFromForm({ ...base, ...patch }, "id1");

describe("host form", () => {
  test.each([
    [{ name: "  " }, NAME_REQUIRED],
    [{ hostname: "" }, NAME_REQUIRED],
    [{ username: " " }, USERNAME_REQUIRED],
  ])("refuses %j with its text", (patch, error) => {
    expect(build(patch)).toEqual({ error });
  });

  test("a local-shell host needs no user name", () => {
    expect(build({ authType: "local", username: "" })).toHaveProperty("host.authType", "local");
  });

  test.each([
    ["2222abc", 2222],
    ["abc", 22],
    ["0", 22],
    ["70000", 70000],
    ["-1", -1],
    [" 2200 ", 2200],
    ["", 22],
  ])("port text %s saves %i", (port, expected) => {
    expect(build({ port })).toHaveProperty("host.port", expected);
  });

  test("builds the record with only the fields that are set", () => {
    const result = build({
      password: "pw",
      passphrase: "ignored for password hosts",
      tags: "a, ,b",
      defaultPath: " /tmp ",
      environmentVariables: [
        { key: "1ABC", value: "x" },
        { key: "MY-VAR", value: "x" },
        { key: "_X", value: "" },
      ],
    });
    expect(result).toEqual({
      host: {
        id: "id1",
        name: "loop",
        hostname: "127.0.0.2",
        port: 22,
        username: "me",
        authType: "password",
        tags: ["a", "b"],
        defaultPath: "/tmp",
        environmentVariables: [{ key: "_X", value: "" }],
      },
      cred: { password: "pw" },
    });
    expect(build({ agentForwarding: true, startupSnippet: " ls " })).toMatchObject({
      host: { agentForwarding: true, startupSnippet: "ls" },
    });
  });

  test("a key host keeps its key path as picked and only the passphrase; switching clears the password", () => {
    expect(build({ authType: "key", password: "old", passphrase: "pp" })).toEqual({
      host: expect.objectContaining({ authType: "key", privateKeyPath: "" }),
      cred: { passphrase: "pp" },
    });
    expect(build({ authType: "key", password: "old" })).toHaveProperty("cred", {});
  });

  test.each([
    [" LocalHost ", false, true],
    ["127.0.0.1", false, true],
    ["127.0.0.2", false, false],
    ["my-localhost", false, false],
    ["192.0.2.1", true, true],
  ])("hostname %j (built-in host: %s) is local: %s", (hostname, builtIn, local) => {
    expect(isLocalForm({ ...base, hostname }, builtIn)).toBe(local);
  });

  test("a record missing its optional fields fills the empty form's values", () => {
    const form = formFromHost({ id: "h", name: "N", hostname: "x", username: "u" } as Host);
    expect(form).toEqual({ ...emptyHostForm(), name: "N", hostname: "x", username: "u" });
  });

  test("editing fills the form from the record", () => {
    const form = formFromHost({ id: "h", name: "N", hostname: "x", port: 0, username: "u", authType: "key", tags: ["a", "b"] });
    expect(form).toMatchObject({ port: "22", tags: "a, b", authType: "key", privateKeyPath: "", password: "" });
  });
});
