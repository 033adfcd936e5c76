import { describe, expect, it } from "vitest";
import { changeDirectoryInput, plainScreenText, promptDirectory, shellQuoteSingle } from "./shellText";
import { reconnectDelayMs, reconnectingLine } from "./reconnect";

describe("shell texts", () => {
  it.each([
    ["it's", `'it'"'"'s'`],
    ["", "''"],
    ["$(rm -rf ~); `x`", "'$(rm -rf ~); `x`'"],
  ])("quotes %j as one word", (value, quoted) => expect(shellQuoteSingle(value)).toBe(quoted));

  it.each([
    ["/srv/it's", "\n", `cd -- '/srv/it'"'"'s'\n`],
    ["  -rf  ", "\r", "cd -- '-rf'\r"],
    ["   ", "\n", null],
    ["/tmp/a\necho pwned", "\n", null],
    ["/tmp/\x1b[31m", "\n", null],
    ["/tmp/\x7f", "\n", null],
    ["/tmp/\u009b1m", "\n", null],
    ["/tmp/é ü", "\n", "cd -- '/tmp/é ü'\n"],
  ] as const)("types %j as %j", (path, end, input) => expect(changeDirectoryInput(path, end)).toBe(input));

  it.each([
    ["me@box:/var/www$ ", "/var/www"],
    ["me@box:/srv$ ls\r\nroot@srv:~# ", null],
    ["me@box:/srv$ \r\n[me@box app]$ ", "/srv"],
    ["\x1b[01;32mme@box\x1b[00m:\x1b[01;34m/opt\x1b[00m$ ", "/opt"],
    ["\x1b]0;title\x07me@box:/etc$ ", "/etc"],
    ["PS C:\\Users\\me> ", null],
    ["", null],
  ])("finds the prompt directory in %j", (history, dir) => expect(promptDirectory(history)).toBe(dir));

  it("turns a serialised screen into plain lines", () => {
    expect(plainScreenText("\x1b[1;31mred\x1b[0m\r\nnext\rover\x1b]2;t\x1b\\\x1b=!")).toBe("red\nnext\nover!");
  });

  it("counts reconnect delays 1, 2, 4, 8, 16 s", () => {
    expect([0, 1, 2, 3, 4, 5].map(reconnectDelayMs)).toEqual([1000, 2000, 4000, 8000, 16000, 16000]);
    expect(reconnectingLine(2)).toBe("\r\n\x1b[90m[Reconnecting in 4s... (attempt 3/5)]\x1b[0m\r\n");
  });
});
