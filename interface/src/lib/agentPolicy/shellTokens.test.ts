import { describe, expect, it } from "vitest";
import { extractCommands } from "./shellCommands";
import { extractRedirectTargets, hasCommandSubstitution, tokenizeShell } from "./shellTokens";
import { hasPipeToShell } from "./commandValidator";

const kinds = (text: string) => tokenizeShell(text).map((t) => `${t.kind}:${t.value}`);

describe("shell tokens", () => {
  it.each([
    ["FOO=1 ls 2>/dev/null", ["env_assign:FOO=1", "word:ls", "redirect:2>", "word:/dev/null"]],
    ["a&&b||c;d\ne", ["word:a", "operator:&&", "word:b", "operator:||", "word:c", "operator:;", "word:d", "operator:;", "word:e"]],
    ["echo $'a\\tb' \"c d\" e\\ f", ["word:echo", "word:a\tb", "word:c d", "word:e f"]],
    ["x=$(id)", ["env_assign:x=$(id)"]],
    ["echo `id` >| out", ["word:echo", "subst:`id`", "redirect:>|", "word:out"]],
    ["cat <<'E' # c\n$(x)\nE\nls", ["word:cat", "redirect:<<", "word:E", "operator:;", "word:ls"]],
    ["ls # it's \\\ncat", ["word:ls", "operator:;", "word:cat"]],
  ])("%j", (text, expected) => {
    expect(kinds(text)).toEqual(expected);
  });

  it.each(["echo 'open", 'echo "open', "echo $(open", "echo `open", "cat >", "cat <<E\na\\\nE"])("%j does not parse", (text) => {
    expect(() => tokenizeShell(text)).toThrow();
  });

  it("extracts commands, redirect targets, substitutions and pipes the way the validator sees them", () => {
    const tokens = tokenizeShell("sudo -u r /usr/bin/Git status > out; cat x | env -i BASH");
    expect(extractCommands(tokens)).toEqual([
      { binary: "git", rawText: "sudo -u r /usr/bin/Git status", args: ["status"] },
      { binary: "cat", rawText: "cat x", args: ["x"] },
      { binary: "bash", rawText: "env -i BASH", args: [] },
    ]);
    expect(extractRedirectTargets(tokens)).toEqual(["out"]);
    expect(hasPipeToShell(tokens)).toBe(true);
    expect(hasCommandSubstitution(tokenizeShell("echo a$(id)b"))).toBe(true);
    expect(hasCommandSubstitution(tokenizeShell("echo '$(id)'"))).toBe(false);
  });
});
