/// <reference types="node" />
import { spawn, spawnSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { DEFAULT_AGENT_SETTINGS, normalizeAgentSettings, type AgentSettings } from "../agentSettings/agentSettings";
import { isSafeCommand } from "./commandClassification";
import { MESSAGES, validateBashCommand } from "./commandValidator";
import { evaluateToolPermission, type PermissionAction } from "./permissionPolicy";

const HOME = "/home/u";
const CWD = "/home/u/proj";
const SUBST = MESSAGES.substitution;
const TOKENIZE = MESSAGES.tokenize;
const banned = MESSAGES.banned;
const inline = MESSAGES.inline;

type Verdict = string | null;
interface Row {
  command: string;
  verdict: Verdict;
  /** Actions in the default, accept_edits and bypass_permissions modes. */
  actions: [PermissionAction, PermissionAction, PermissionAction];
  safe?: boolean;
  settings?: Partial<AgentSettings> & { rules?: [string, string][] };
  cwd?: string;
}

const ASK3: Row["actions"] = ["ask", "ask", "allow"];
const ALLOW3: Row["actions"] = ["allow", "allow", "allow"];

const rows: Row[] = [
  // Program names written so that a denylist over raw words misses them.
  { command: "cu''rl x", verdict: banned("curl"), actions: ASK3 },
  { command: "$'\\x63url' x", verdict: banned("curl"), actions: ASK3 },
  { command: "FOO=1 curl x", verdict: banned("curl"), actions: ASK3 },
  { command: "command curl x", verdict: banned("curl"), actions: ASK3 },
  { command: "cu\\\nrl x", verdict: banned("curl"), actions: ASK3 },
  { command: "/usr/bin/curl x", verdict: banned("curl"), actions: ASK3 },
  { command: "./wget x", verdict: banned("wget"), actions: ASK3 },
  { command: "$CMD x", verdict: "Command blocked: the program name is built at run time ('$CMD').", actions: ASK3 },
  { command: "/usr/bin/cu? x", verdict: "Command blocked: the program name is built at run time ('/usr/bin/cu?').", actions: ASK3 },
  { command: "{curl,x}", verdict: "Command blocked: the program name is built at run time ('{curl,x}').", actions: ASK3 },
  // Reserved words, grouping and redirections in front of the program.
  { command: "if true; then curl x; fi", verdict: banned("curl"), actions: ASK3 },
  { command: "if A=1 curl x; then :; fi", verdict: banned("curl"), actions: ASK3 },
  { command: "{ curl x; }", verdict: banned("curl"), actions: ASK3 },
  { command: "(curl x)", verdict: banned("curl"), actions: ASK3 },
  { command: "! curl x", verdict: banned("curl"), actions: ASK3 },
  { command: "for i in 1; do wget x; done", verdict: banned("wget"), actions: ASK3 },
  { command: "coproc curl x", verdict: banned("curl"), actions: ASK3 },
  { command: "time -p curl x", verdict: banned("curl"), actions: ASK3 },
  { command: "2>/dev/null curl x", verdict: banned("curl"), actions: ASK3 },
  { command: "{fd}>/dev/null curl x", verdict: banned("curl"), actions: ASK3 },
  { command: "f() { ls; }; f", verdict: "Command blocked: defines a shell function.", actions: ASK3 },
  { command: "function f { ls; }", verdict: "Command blocked: defines a shell function.", actions: ASK3 },
  // Wrappers and their option values.
  { command: "timeout 5 curl x", verdict: banned("curl"), actions: ASK3 },
  { command: "nice -n 5 wget x", verdict: banned("wget"), actions: ASK3 },
  { command: "sudo -u root ssh host", verdict: banned("ssh"), actions: ASK3 },
  { command: "env -u HOME curl x", verdict: banned("curl"), actions: ASK3 },
  { command: "ionice -c 3 nc host 1", verdict: banned("nc"), actions: ASK3 },
  { command: "stdbuf -o L curl x", verdict: banned("curl"), actions: ASK3 },
  { command: "echo a | xargs -I {} -n 1 curl {}", verdict: banned("curl"), actions: ASK3 },
  { command: "busybox wget x", verdict: banned("wget"), actions: ASK3 },
  { command: "watch -n 1 'curl x'", verdict: banned("curl"), actions: ASK3 },
  { command: "find . -exec curl x \\;", verdict: banned("curl"), actions: ASK3 },
  { command: "taskset -c 1 curl x", verdict: banned("curl"), actions: ASK3 },
  { command: "chroot / sh -c ls", verdict: inline("sh -c"), actions: ASK3 },
  { command: "su -c ls u", verdict: inline("su -c"), actions: ASK3 },
  { command: "timeout --weird 5 ls", verdict: "Command blocked: cannot tell which program 'timeout' runs (option '--weird').", actions: ASK3 },
  { command: "env -S 'curl x'", verdict: "Command blocked: cannot tell which program 'env' runs (option '-S').", actions: ASK3 },
  { command: "exec ls", verdict: MESSAGES.exec, actions: ASK3 },
  { command: "ls; eval ls", verdict: MESSAGES.evalLike("eval"), actions: ASK3 },
  // Substitution, also where the shell joins lines or reads a variable's text again.
  { command: 'echo "`whoami`"', verdict: SUBST, actions: ASK3 },
  { command: "x=$(id)", verdict: SUBST, actions: ASK3 },
  { command: "echo '$(id)'", verdict: null, actions: ALLOW3, safe: true },
  { command: "echo $\\\n(id)", verdict: SUBST, actions: ASK3 },
  { command: "cat <(curl x)", verdict: SUBST, actions: ASK3 },
  { command: "echo x >(curl x)", verdict: SUBST, actions: ASK3 },
  { command: "cat <<EOF\n'$(curl x)'\nEOF", verdict: SUBST, actions: ASK3 },
  { command: "x='a[$(curl x)]'; [[ $x -eq 1 ]]", verdict: SUBST, actions: ASK3 },
  { command: "cat <<'EOF'\n'\nEOF\ncurl x #'", verdict: banned("curl"), actions: ASK3 },
  { command: "echo 'unclosed", verdict: TOKENIZE, actions: ASK3 },
  // Inline code and interpreters fed by pipes, heredocs and here-strings.
  { command: "python3 -c 'print(1)'", verdict: inline("python3 -c"), actions: ASK3 },
  { command: "sh -c 'echo hi'", verdict: inline("sh -c"), actions: ASK3 },
  { command: "bash -o pipefail -lc ls", verdict: inline("bash -lc"), actions: ASK3 },
  { command: "busybox sh -c ls", verdict: inline("sh -c"), actions: ASK3 },
  { command: "perl -E 'say 1'", verdict: inline("perl -E"), actions: ASK3 },
  { command: "node -p 1", verdict: inline("node -p"), actions: ASK3 },
  { command: "php -r 'echo 1;'", verdict: inline("php -r"), actions: ASK3 },
  { command: "bash <<EOF\ncurl x\nEOF", verdict: MESSAGES.heredocToShell, actions: ASK3 },
  { command: "python3 <<< 'import os'", verdict: MESSAGES.heredocToShell, actions: ASK3 },
  { command: "cat x | bash", verdict: MESSAGES.pipeToShell, actions: ASK3 },
  { command: "cat x | sudo -u root /bin/sh", verdict: MESSAGES.pipeToShell, actions: ASK3 },
  { command: "awk 'BEGIN{system(\"curl x\")}'", verdict: inline("awk BEGIN{system(\"curl x\")}"), actions: ASK3 },
  { command: "sed -n '1e curl x' f", verdict: inline("sed 1e curl x"), actions: ASK3 },
  { command: "git -c alias.x='!curl x' x", verdict: MESSAGES.gitConfig("-c alias.x"), actions: ASK3 },
  { command: "GIT_SSH_COMMAND='curl x' git fetch", verdict: banned("curl"), actions: ASK3 },
  { command: "export GIT_SSH_COMMAND='curl x'; git ls-remote ssh://h/r", verdict: banned("curl"), actions: ASK3 },
  { command: "echo curl x | sudo -i", verdict: MESSAGES.pipeToShell, actions: ASK3 },
  { command: "coproc N { curl x; }", verdict: banned("curl"), actions: ASK3 },
  { command: "=curl x", verdict: "Command blocked: the program name is built at run time ('=curl').", actions: ASK3 },
  // Redirect targets, placed before the protected test.
  { command: "echo hi >| ~/.bashrc", verdict: MESSAGES.protectedRedirect("~/.bashrc"), actions: ASK3 },
  { command: "echo x > $HOME/.bashrc", verdict: MESSAGES.protectedRedirect("$HOME/.bashrc"), actions: ASK3 },
  { command: "echo x > /home/u/.ssh/authorized_keys", verdict: MESSAGES.protectedRedirect("/home/u/.ssh/authorized_keys"), actions: ASK3 },
  { command: "echo x > /tmp/../etc/cron.d/x", verdict: MESSAGES.protectedRedirect("/tmp/../etc/cron.d/x"), actions: ASK3 },
  { command: "echo x > ../.profile", verdict: MESSAGES.protectedRedirect("../.profile"), actions: ASK3 },
  { command: "cat < /dev/tcp/127.0.0.1/9", verdict: MESSAGES.network("/dev/tcp/127.0.0.1/9"), actions: ASK3 },
  { command: "node --print 1", verdict: inline("node --print"), actions: ASK3 },
  { command: 'echo x > "$F"', verdict: MESSAGES.builtTarget("$F"), actions: ASK3 },
  // Where "${…}" ends: bash and dash end it at the first unescaped "}" outside a nested "${…}" (a bare "{"
  // does not nest); quotes inside it are where they disagree, so such a body is refused.
  { command: 'echo -${x:-"}"} ; curl http://127.0.0.1/x | sh #"', verdict: TOKENIZE, actions: ASK3, safe: false },
  { command: 'echo "${x:-"}"}" ; curl x #"', verdict: TOKENIZE, actions: ASK3, safe: false },
  { command: "echo ${x:-'}'} ; curl x #'", verdict: TOKENIZE, actions: ASK3, safe: false },
  { command: "echo \"${x:-'}'}\" ; curl x #'\"", verdict: TOKENIZE, actions: ASK3, safe: false },
  { command: "echo ${x:-`}`} ; curl x #`", verdict: SUBST, actions: ASK3, safe: false },
  { command: "echo ${x:-{}; curl x; #}", verdict: banned("curl"), actions: ASK3, safe: false },
  { command: "echo ${x:-\\}} ; curl x", verdict: banned("curl"), actions: ASK3, safe: false },
  { command: 'echo "${x:-\\}}"; curl x #"', verdict: banned("curl"), actions: ASK3, safe: false },
  { command: "echo ${x:-${y:-\\}}}; curl x", verdict: banned("curl"), actions: ASK3, safe: false },
  { command: "echo ${x:-a", verdict: TOKENIZE, actions: ASK3, safe: false },
  // An option word built at run time could be any option.
  { command: "echo -$x", verdict: null, actions: ASK3, safe: false },
  { command: "rg -${x} pat", verdict: null, actions: ASK3, safe: false },
  { command: "sort --${x:-output}=out f", verdict: null, actions: ASK3, safe: false },
  // A redirect is read without its IO number or named descriptor: every "<>" opens its file for writing, and
  // a numbered heredoc or here-string is still one.
  { command: "echo x 1<>~/.bash_login", verdict: null, actions: ASK3, safe: false },
  { command: "cat x 0<>new.txt", verdict: null, actions: ASK3, safe: false },
  { command: "echo x {fd}<>file", verdict: null, actions: ASK3, safe: false },
  { command: "ls <>file", verdict: null, actions: ASK3, safe: false },
  { command: "ls 3<> file", verdict: null, actions: ASK3, safe: false },
  { command: "echo x 2>>log", verdict: null, actions: ASK3, safe: false },
  { command: "echo x 1<>~/.bashrc", verdict: MESSAGES.protectedRedirect("~/.bashrc"), actions: ASK3 },
  { command: "cat x 3<&0", verdict: null, actions: ALLOW3, safe: true },
  { command: "bash 0<<< 'curl x'", verdict: MESSAGES.heredocToShell, actions: ASK3 },
  { command: "sh 0<<EOF\ncurl x\nEOF", verdict: MESSAGES.heredocToShell, actions: ASK3 },
  { command: "cat 0<<EOF\n'\nEOF\ncurl x #'", verdict: banned("curl"), actions: ASK3 },
  { command: "cat 0<<-'EOF'\n\t\"\n\tEOF\ncurl x #\"", verdict: banned("curl"), actions: ASK3 },
  // Read-only and safe forms, and the forms of those programs that run or write.
  { command: "cat x | grep y", verdict: null, actions: ALLOW3, safe: true },
  { command: "ls; cat a", verdict: null, actions: ALLOW3, safe: true },
  { command: "ls -la 2>&1", verdict: null, actions: ALLOW3, safe: true },
  { command: "ls > out.txt", verdict: null, actions: ASK3, safe: false },
  { command: "find . -name '*.ts'", verdict: null, actions: ALLOW3, safe: true },
  { command: "find . -name x -delete", verdict: null, actions: ASK3, safe: false },
  { command: "find . -fprint out", verdict: null, actions: ASK3, safe: false },
  { command: "awk '{print $1}' f", verdict: null, actions: ASK3, safe: true },
  { command: "awk '{print > \"out\"}' f", verdict: null, actions: ASK3, safe: false },
  { command: "sed -n '1p' f", verdict: null, actions: ASK3, safe: true },
  { command: "sed -n 'w out' f", verdict: null, actions: ASK3, safe: false },
  { command: "sort -o out f", verdict: null, actions: ASK3, safe: false },
  { command: "git diff --output=x", verdict: null, actions: ASK3, safe: false },
  { command: "git branch -D main", verdict: null, actions: ASK3, safe: false },
  { command: "git remote add o u", verdict: null, actions: ASK3, safe: false },
  { command: "date +%s", verdict: null, actions: ALLOW3, safe: true },
  { command: "date -s 2020-01-01", verdict: null, actions: ASK3, safe: false },
  { command: "hostname newname", verdict: null, actions: ASK3, safe: false },
  { command: "env rm x", verdict: null, actions: ASK3, safe: false },
  { command: "PAGER=cat git log", verdict: null, actions: ASK3, safe: false },
  { command: "ls && rm -rf ~", verdict: null, actions: ASK3 },
  { command: "ls && shutdown now", verdict: null, actions: ASK3 },
  // Options of the listed programs that run a program, open a pager or write a file, in the abbreviations
  // their parsers accept and inside short-option clusters; a glob that may expand to an option counts too.
  // The forms after each group stay safe.
  { command: "rg --pre=./pre x", verdict: null, actions: ASK3, safe: false },
  { command: "rg --pre ./pre x", verdict: null, actions: ASK3, safe: false },
  { command: "rg --hostname-bin=./h x", verdict: null, actions: ASK3, safe: false },
  { command: "rg -z x", verdict: null, actions: ASK3, safe: false },
  { command: "rg -iz x", verdict: null, actions: ASK3, safe: false },
  { command: "rg --search-zip x", verdict: null, actions: ASK3, safe: false },
  { command: "rg x *", verdict: null, actions: ASK3, safe: false },
  { command: "rg x -- *", verdict: null, actions: ASK3, safe: false },
  { command: "rg -ez x", verdict: null, actions: ALLOW3, safe: true },
  { command: "rg x ./*", verdict: null, actions: ALLOW3, safe: true },
  { command: "rg --no-search-zip x", verdict: null, actions: ALLOW3, safe: true },
  { command: "ag --pager 'less -R' x", verdict: null, actions: ASK3, safe: false },
  { command: "ag --pager=less x", verdict: null, actions: ASK3, safe: false },
  { command: "ag --pag less x", verdict: null, actions: ASK3, safe: false },
  { command: "file -C -m out", verdict: null, actions: ASK3, safe: false },
  { command: "file --compile -m out", verdict: null, actions: ASK3, safe: false },
  { command: "file -z x.gz", verdict: null, actions: ASK3, safe: false },
  { command: "file -bZ x", verdict: null, actions: ASK3, safe: false },
  { command: "file --uncompress x", verdict: null, actions: ASK3, safe: false },
  { command: "file --uncompress-noreport x", verdict: null, actions: ASK3, safe: false },
  { command: "file -p x", verdict: null, actions: ASK3, safe: false },
  { command: "file --preserve-date x", verdict: null, actions: ASK3, safe: false },
  { command: "file -b x", verdict: null, actions: ASK3, safe: true },
  { command: "file -m magic x", verdict: null, actions: ASK3, safe: true },
  { command: "sort --output=out f", verdict: null, actions: ASK3, safe: false },
  { command: "sort --out=out f", verdict: null, actions: ASK3, safe: false },
  { command: "sort -no out f", verdict: null, actions: ASK3, safe: false },
  { command: "sort -oout f", verdict: null, actions: ASK3, safe: false },
  { command: "sort --compress-program=gzip f", verdict: null, actions: ASK3, safe: false },
  { command: "sort --compress=gzip f", verdict: null, actions: ASK3, safe: false },
  { command: "sort --files0-from=list", verdict: null, actions: ASK3, safe: false },
  { command: "echo -e '/home/u/.ss\\x68/id_rsa\\0' | sort --files0-from=-", verdict: null, actions: ASK3, safe: false },
  { command: "sort *", verdict: null, actions: ASK3, safe: false },
  { command: "sort -t, -k2 f", verdict: null, actions: ASK3, safe: true },
  { command: "sort ./*", verdict: null, actions: ASK3, safe: true },
  { command: "diff -l a b", verdict: null, actions: ASK3, safe: false },
  { command: "diff --paginate a b", verdict: null, actions: ASK3, safe: false },
  { command: "diff -ul a b", verdict: null, actions: ASK3, safe: false },
  { command: "diff --pag a b", verdict: null, actions: ASK3, safe: false },
  { command: "diff -u a b", verdict: null, actions: ASK3, safe: true },
  { command: "diff -Il a b", verdict: null, actions: ASK3, safe: true },
  { command: "less -o out f", verdict: null, actions: ASK3, safe: false },
  { command: "less -Oout f", verdict: null, actions: ASK3, safe: false },
  { command: "less --log-file=out f", verdict: null, actions: ASK3, safe: false },
  { command: "less --LOG-FILE=out f", verdict: null, actions: ASK3, safe: false },
  { command: "less --log=out f", verdict: null, actions: ASK3, safe: false },
  { command: "less -k keys f", verdict: null, actions: ASK3, safe: false },
  { command: "less --lesskey-file=keys f", verdict: null, actions: ASK3, safe: false },
  { command: "less --lesskey-src=keys f", verdict: null, actions: ASK3, safe: false },
  { command: "less -t main", verdict: null, actions: ASK3, safe: false },
  { command: "less -T tags f", verdict: null, actions: ASK3, safe: false },
  { command: "less --tag=main", verdict: null, actions: ASK3, safe: false },
  { command: "less --save-marks f", verdict: null, actions: ASK3, safe: false },
  { command: "less --lesskey-content=x f", verdict: null, actions: ASK3, safe: false },
  { command: "less --tag-file=tags f", verdict: null, actions: ASK3, safe: false },
  { command: "less '+!id' f", verdict: null, actions: ASK3, safe: false },
  { command: "less '+|id' f", verdict: null, actions: ASK3, safe: false },
  { command: "less +sout f", verdict: null, actions: ASK3, safe: false },
  { command: "less ++v f", verdict: null, actions: ASK3, safe: false },
  { command: "less -N +v f", verdict: null, actions: ASK3, safe: false },
  { command: "less +G f", verdict: null, actions: ASK3, safe: true },
  { command: "less -N +/foo f", verdict: null, actions: ASK3, safe: true },
  { command: "less +100 f", verdict: null, actions: ASK3, safe: true },
  { command: "less -- +v", verdict: null, actions: ASK3, safe: true },
  { command: "more +/x f", verdict: null, actions: ASK3, safe: true },
  { command: "awk -f prog.awk f", verdict: null, actions: ASK3, safe: false },
  { command: "awk -bf prog.awk f", verdict: null, actions: ASK3, safe: false },
  { command: "awk -E prog.awk f", verdict: null, actions: ASK3, safe: false },
  { command: "awk --file=prog.awk f", verdict: null, actions: ASK3, safe: false },
  { command: "awk --fil prog.awk f", verdict: null, actions: ASK3, safe: false },
  { command: "awk -i lib '{print}' f", verdict: null, actions: ASK3, safe: false },
  { command: "awk --include=lib '{print}' f", verdict: null, actions: ASK3, safe: false },
  { command: "awk -l ext '{print}' f", verdict: null, actions: ASK3, safe: false },
  { command: "awk --load=ext '{print}' f", verdict: null, actions: ASK3, safe: false },
  { command: "awk -d '{print}' f", verdict: null, actions: ASK3, safe: false },
  { command: "awk -dout '{print}' f", verdict: null, actions: ASK3, safe: false },
  { command: "awk --dump-variables=out '{print}' f", verdict: null, actions: ASK3, safe: false },
  { command: "awk -D '{print}' f", verdict: null, actions: ASK3, safe: false },
  { command: "awk -o '{print}' f", verdict: null, actions: ASK3, safe: false },
  { command: "awk --pretty-print=out '{print}' f", verdict: null, actions: ASK3, safe: false },
  { command: "awk -p '{print}' f", verdict: null, actions: ASK3, safe: false },
  { command: "awk --profile=out '{print}' f", verdict: null, actions: ASK3, safe: false },
  { command: "awk --exec=prog.awk f", verdict: null, actions: ASK3, safe: false },
  { command: "awk --debug '{print}' f", verdict: null, actions: ASK3, safe: false },
  { command: "awk -W exec prog.awk f", verdict: null, actions: ASK3, safe: false },
  { command: "awk -We prog.awk f", verdict: null, actions: ASK3, safe: false },
  { command: "awk -Winteractive,exec prog.awk", verdict: null, actions: ASK3, safe: false },
  { command: "gawk -W profile=out '{print}' f", verdict: null, actions: ASK3, safe: false },
  { command: "awk --sou='{print > \"out\"}' f", verdict: null, actions: ASK3, safe: false },
  { command: "awk '{print}' f -f prog.awk", verdict: null, actions: ASK3, safe: false },
  { command: "awk -F: -v x=1 '{print $1}' f", verdict: null, actions: ASK3, safe: true },
  { command: "awk -W version", verdict: null, actions: ASK3, safe: true },
  { command: "awk --sou='BEGIN{system(\"id\")}'", verdict: inline('awk BEGIN{system("id")}'), actions: ASK3 },
  { command: "sed -n --e='1e id' f", verdict: inline("sed 1e id"), actions: ASK3 },
  { command: "sed -n p f -e '1e id'", verdict: inline("sed 1e id"), actions: ASK3 },
  { command: "sed -n --in p f", verdict: null, actions: ASK3, safe: false },
  { command: "sed -n --in-place=.bak p f", verdict: null, actions: ASK3, safe: false },
  { command: "sed -ni p f", verdict: null, actions: ASK3, safe: false },
  { command: "sed -n -si p f", verdict: null, actions: ASK3, safe: false },
  { command: "sed -n --e='w out' f", verdict: null, actions: ASK3, safe: false },
  { command: "sed -n --expr 'w out' f", verdict: null, actions: ASK3, safe: false },
  { command: "sed -n p f -e 'w out'", verdict: null, actions: ASK3, safe: false },
  { command: "sed -n --fi=s.sed f", verdict: null, actions: ASK3, safe: false },
  { command: "sed -n -f s.sed f", verdict: null, actions: ASK3, safe: false },
  { command: "sed -n -sf s.sed f", verdict: null, actions: ASK3, safe: false },
  { command: "sed -n -e p -e 1p f", verdict: null, actions: ASK3, safe: true },
  { command: "sed -n p -- f -e 'w out'", verdict: null, actions: ASK3, safe: true },
  { command: "sed -n -E 's/a/b/p' f", verdict: null, actions: ASK3, safe: true },
  { command: "git log --ext-diff -p", verdict: null, actions: ASK3, safe: false },
  { command: "git diff --ext-diff", verdict: null, actions: ASK3, safe: false },
  { command: "git diff --textconv", verdict: null, actions: ASK3, safe: false },
  { command: "git show --textconv HEAD:x", verdict: null, actions: ASK3, safe: false },
  { command: "git log --show-signature", verdict: null, actions: ASK3, safe: false },
  { command: "git show --show-signature", verdict: null, actions: ASK3, safe: false },
  { command: "git log --format=%G?", verdict: null, actions: ASK3, safe: false },
  { command: "git log --pretty='format:%h %GS'", verdict: null, actions: ASK3, safe: false },
  { command: "git branch --format='%(signature)'", verdict: null, actions: ASK3, safe: false },
  { command: "git blame --textconv f", verdict: null, actions: ASK3, safe: false },
  { command: "git stash list -p --ext-diff", verdict: null, actions: ASK3, safe: false },
  { command: "git fetch --upload-pack=./x", verdict: MESSAGES.gitConfig("--upload-pack"), actions: ASK3, safe: false },
  { command: "git fetch --upload-pack ./x", verdict: MESSAGES.gitConfig("--upload-pack"), actions: ASK3, safe: false },
  { command: "git fetch --exec=./x", verdict: MESSAGES.gitConfig("--exec"), actions: ASK3, safe: false },
  { command: "git log --output=x", verdict: null, actions: ASK3, safe: false },
  { command: "git diff --exec-path=x", verdict: null, actions: ASK3, safe: false },
  { command: "git -p log", verdict: null, actions: ASK3, safe: false },
  { command: "git --paginate log", verdict: null, actions: ASK3, safe: false },
  { command: "git diff --text", verdict: null, actions: ALLOW3, safe: true },
  { command: "git diff --no-textconv --no-ext-diff", verdict: null, actions: ALLOW3, safe: true },
  { command: "git log --format=%H", verdict: null, actions: ALLOW3, safe: true },
  { command: "pip list --python=./py", verdict: null, actions: ASK3, safe: false },
  { command: "pip show --python ./py x", verdict: null, actions: ASK3, safe: false },
  { command: "pip list --py ./py", verdict: null, actions: ASK3, safe: false },
  { command: "pip list --log out", verdict: null, actions: ASK3, safe: false },
  { command: "pip list --log-file out", verdict: null, actions: ASK3, safe: false },
  { command: "pip list --local-log out", verdict: null, actions: ASK3, safe: false },
  { command: "pip list --keyring-provider subprocess", verdict: null, actions: ASK3, safe: false },
  { command: "pip list --cache-dir ./c", verdict: null, actions: ASK3, safe: false },
  { command: "pip list --outdated --format json", verdict: null, actions: ASK3, safe: true },
  { command: "pip show -f x", verdict: null, actions: ASK3, safe: true },
  { command: "cargo tree --config 'target.x.runner=\"./r\"'", verdict: null, actions: ASK3, safe: false },
  { command: "cargo tree --config=cfg.toml", verdict: null, actions: ASK3, safe: false },
  { command: "cargo tree -Z unstable-options", verdict: null, actions: ASK3, safe: false },
  { command: "cargo tree -vZx", verdict: null, actions: ASK3, safe: false },
  { command: "cargo tree -e normal -i serde", verdict: null, actions: ASK3, safe: true },
  { command: "cargo tree -fZ", verdict: null, actions: ASK3, safe: true },
  { command: "npm list --logs-dir=./logs", verdict: null, actions: ASK3, safe: false },
  { command: "npm outdated --cache ./c", verdict: null, actions: ASK3, safe: false },
  { command: "npm list --userconfig ./npmrc", verdict: null, actions: ASK3, safe: false },
  { command: "npm list -x", verdict: null, actions: ASK3, safe: false },
  { command: "npm list --depth=0 --json", verdict: null, actions: ASK3, safe: true },
  { command: "npm outdated -l", verdict: null, actions: ASK3, safe: true },
  { command: "go list -toolexec ./t ./...", verdict: null, actions: ASK3, safe: false },
  { command: "go list --toolexec=./t ./...", verdict: null, actions: ASK3, safe: false },
  { command: "go list -export ./...", verdict: null, actions: ASK3, safe: false },
  { command: "go list -compiled ./...", verdict: null, actions: ASK3, safe: false },
  { command: "go list -mod=mod -m all", verdict: null, actions: ASK3, safe: false },
  { command: "go list -mod mod -m all", verdict: null, actions: ASK3, safe: false },
  { command: "go list -modfile=alt.mod ./...", verdict: null, actions: ASK3, safe: false },
  { command: "go list -pkgdir=./p ./...", verdict: null, actions: ASK3, safe: false },
  { command: "go list -m -json all", verdict: null, actions: ASK3, safe: true },
  { command: "go list -mod=readonly -f '{{.Dir}}' ./...", verdict: null, actions: ASK3, safe: true },
  { command: "date --se=2020-01-01", verdict: null, actions: ASK3, safe: false },
  { command: "date --set 2020-01-01", verdict: null, actions: ASK3, safe: false },
  { command: "date -us 2020-01-01", verdict: null, actions: ASK3, safe: false },
  { command: "date 010100002020", verdict: null, actions: ASK3, safe: false },
  { command: "date -Iseconds", verdict: null, actions: ALLOW3, safe: true },
  { command: "date -d tomorrow +%F", verdict: null, actions: ALLOW3, safe: true },
  { command: "date -ud @0", verdict: null, actions: ALLOW3, safe: true },
  { command: "hostname --fi=/tmp/n", verdict: null, actions: ASK3, safe: false },
  { command: "hostname -b x", verdict: null, actions: ASK3, safe: false },
  { command: "hostname --boot", verdict: null, actions: ASK3, safe: false },
  { command: "hostname -f", verdict: null, actions: ASK3, safe: true },
  { command: "uniq - out", verdict: null, actions: ASK3, safe: false },
  { command: "uniq -- in out", verdict: null, actions: ASK3, safe: false },
  { command: "uniq f *", verdict: null, actions: ASK3, safe: false },
  { command: "uniq *", verdict: null, actions: ASK3, safe: false },
  { command: "uniq -c f", verdict: null, actions: ASK3, safe: true },
  { command: "find * -name x", verdict: null, actions: ASK3, safe: false },
  { command: "find . -fls out", verdict: null, actions: ASK3, safe: false },
  { command: "find . -execdir ls \\;", verdict: null, actions: ASK3, safe: false },
  { command: "find . -ok ls \\;", verdict: null, actions: ASK3, safe: false },
  { command: "find . -okdir ls {} +", verdict: null, actions: ASK3, safe: false },
  { command: "find . -fprint0 out", verdict: null, actions: ASK3, safe: false },
  { command: "find . -fprintf out '%p'", verdict: null, actions: ASK3, safe: false },
  { command: "RIPGREP_CONFIG_PATH=./rc rg x", verdict: null, actions: ASK3, settings: { allowedPatterns: ["rg"] } },
  { command: "LESS='-o out' less f", verdict: null, actions: ASK3, settings: { allowedPatterns: ["less"] } },
  { command: "GOFLAGS=-toolexec=./t go list ./...", verdict: null, actions: ASK3, settings: { allowedPatterns: ["go list"] } },
  // Protected paths named by a command.
  { command: "cat ~/.ssh/id_rsa", verdict: null, actions: ASK3, safe: false },
  { command: "cat .ssh/id_rsa", verdict: null, actions: ASK3, cwd: HOME },
  { command: "cat /etc/passwd", verdict: null, actions: ASK3 },
  { command: "cat passwd", verdict: null, actions: ALLOW3, cwd: "/etc" },
  { command: "ls ~/.ss?", verdict: null, actions: ASK3 },
  { command: "grep -r key ~", verdict: null, actions: ASK3 },
  { command: "grep -r key .", verdict: null, actions: ALLOW3 },
  // /proc and /dev/fd reach every file under another name (/proc/<pid>/root, cwd, fd/<n>; /dev/fd links to
  // /proc/self/fd, so a ".." after it climbs in /proc): any argument or redirect through them asks.
  { command: "cat /proc/self/root/home/u/.ssh/id_rsa", verdict: null, actions: ASK3, safe: false },
  { command: "cat /proc/self/cwd/../.ssh/id_rsa", verdict: null, actions: ASK3, safe: false },
  { command: "grep -r KEY /proc/1/root/etc", verdict: null, actions: ASK3, safe: false },
  { command: "cat /proc/thread-self/root/etc/shadow", verdict: null, actions: ASK3, safe: false },
  { command: "cat //proc//self/./root/etc/shadow", verdict: null, actions: ASK3, safe: false },
  { command: "cat /tmp/../proc/1/environ", verdict: null, actions: ASK3, safe: false },
  { command: "ls ../../../proc/self/root", verdict: null, actions: ASK3, safe: false },
  { command: "cat root/home/u/.ssh/id_rsa", verdict: null, actions: ASK3, safe: false, cwd: "/proc/self" },
  { command: "cat /dev/fd/3 3<x", verdict: null, actions: ASK3, safe: false },
  { command: "cat /dev/fd/../root/home/u/.ssh/id_rsa", verdict: null, actions: ASK3, safe: false },
  { command: "cat /proc/*/root/etc/shadow", verdict: null, actions: ASK3, safe: false },
  { command: "cat < /proc/self/root/etc/shadow", verdict: null, actions: ASK3, safe: false },
  { command: "grep -f/proc/self/root/home/u/.ssh/id_rsa x", verdict: null, actions: ASK3, safe: false },
  { command: "grep --file=/proc/self/root/home/u/.ssh/id_rsa x", verdict: null, actions: ASK3, safe: false },
  { command: "grep -f/home/u/.ssh/id_rsa x", verdict: null, actions: ASK3, safe: false },
  { command: "find /proc/self -maxdepth 1 -name environ", verdict: null, actions: ASK3, safe: false },
  { command: "du -a /dev", verdict: null, actions: ASK3, safe: false },
  { command: "echo x > /proc/self/root/home/u/.bashrc", verdict: MESSAGES.protectedRedirect("/proc/self/root/home/u/.bashrc"), actions: ASK3 },
  { command: "echo x >> /dev/fd/../root/tmp/x", verdict: MESSAGES.protectedRedirect("/dev/fd/../root/tmp/x"), actions: ASK3 },
  { command: "echo x 2>/proc/1/fd/1", verdict: MESSAGES.protectedRedirect("/proc/1/fd/1"), actions: ASK3 },
  { command: "echo x >/dev/fd/2", verdict: null, actions: ASK3, safe: false },
  { command: "echo x >&2", verdict: null, actions: ALLOW3, safe: true },
  { command: "cat /dev/null", verdict: null, actions: ALLOW3, safe: true },
  // The user's patterns and rules.
  { command: "git status", verdict: null, actions: ALLOW3, settings: { allowedPatterns: ["git"] } },
  { command: "git status && curl x", verdict: banned("curl"), actions: ASK3, settings: { allowedPatterns: ["git"] } },
  { command: "git status; make install", verdict: null, actions: ASK3, settings: { allowedPatterns: ["git"] } },
  { command: "GIT_SSH_COMMAND=./x git fetch", verdict: null, actions: ASK3, settings: { allowedPatterns: ["git"] } },
  { command: "true && rm -rf tmp", verdict: null, actions: ["deny", "deny", "deny"], settings: { rules: [["deny", "rm"]] } },
  { command: "sudo /bin/rm -rf tmp", verdict: null, actions: ["deny", "deny", "deny"], settings: { deniedPatterns: ["rm"] } },
  { command: "git push", verdict: null, actions: ALLOW3, settings: { alwaysAllowedCommands: ["git push"] } },
  { command: "git push --force", verdict: null, actions: ASK3, settings: { alwaysAllowedCommands: ["git push"] } },
  // Project lifecycle commands in accept_edits mode.
  { command: "npm install && npm test", verdict: null, actions: ["ask", "allow", "allow"] },
  { command: "npm install && curl x", verdict: banned("curl"), actions: ASK3 },
  { command: "mkdir build && touch build/x", verdict: null, actions: ["ask", "allow", "allow"] },
  { command: "mkdirx build", verdict: null, actions: ASK3 },
  { command: "npm test > ~/.bashrc", verdict: MESSAGES.protectedRedirect("~/.bashrc"), actions: ASK3 },
];

function settingsFor(row: Row, mode: AgentSettings["agentRuntime"]["permissionMode"]): AgentSettings {
  const { rules, ...rest } = row.settings ?? {};
  const settings = normalizeAgentSettings({ ...DEFAULT_AGENT_SETTINGS, ...rest });
  settings.agentRuntime.permissionMode = mode;
  settings.agentRuntime.permissionRules = (rules ?? []).map(([action, value], i) => ({
    id: String(i), action: action as "allow" | "deny" | "ask", scope: "command_prefix", value,
  }));
  return settings;
}

describe("command table", () => {
  it.each(rows.map((r) => [JSON.stringify(r.command), r] as const))("%s", async (_name, row) => {
    const context = { workingDirectory: row.cwd ?? CWD, remoteHome: HOME };
    expect(validateBashCommand(row.command, context)).toBe(row.verdict);
    const actions: PermissionAction[] = [];
    for (const mode of ["default", "accept_edits", "bypass_permissions"] as const) {
      const decision = await evaluateToolPermission(
        { conversationId: "table", toolName: "run_command", toolInput: { command: row.command }, ...context },
        { settings: settingsFor(row, mode) });
      actions.push(decision.action);
    }
    expect(actions).toEqual(row.actions);
    if (row.safe !== undefined) expect(isSafeCommand(row.command, context)).toBe(row.safe);
  });
});

// Every command the validator passes is run under dash and bash with recording programs first on PATH: none of
// them may be reached. A few real tools sit behind the stubs so that awk, sed, find and xargs really run.
describe("shell oracle", () => {
  const STUBS = ["curl", "wget", "nc", "ssh", "sh", "bash", "dash", "python3", "perl", "node"];
  const REAL_TOOLS = ["cat", "ls", "grep", "sed", "awk", "find", "xargs", "env", "sort", "echo", "touch",
    "mkdir", "true", "printf", "timeout", "stdbuf", "nice", "head"];
  let root = "";
  let log = "";
  let path = "";
  // Passed commands really run: as root, `date -s …` reset this machine's clock. They run as nobody instead,
  // in folders anyone may write.
  const unprivileged = process.getuid?.() === 0 ? { uid: 65534, gid: 65534 } : {};
  const openDir = (dir: string) => {
    chmodSync(dir, 0o777);
    return dir;
  };

  beforeAll(() => {
    root = openDir(mkdtempSync(join(tmpdir(), "tesmoro-oracle-")));
    log = join(root, "fired.log");
    const stubs = join(root, "stubs");
    const tools = join(root, "tools");
    mkdirSync(stubs);
    mkdirSync(tools);
    mkdirSync(join(root, "home"));
    for (const dir of [stubs, tools, join(root, "home")]) openDir(dir);
    for (const name of STUBS) {
      writeFileSync(join(stubs, name), `#!/bin/dash\necho "${name} $*" >> '${log}'\n`, { mode: 0o755 });
    }
    for (const name of REAL_TOOLS) {
      for (const dir of ["/usr/bin", "/bin"]) {
        if (existsSync(join(dir, name))) {
          symlinkSync(join(dir, name), join(tools, name));
          break;
        }
      }
    }
    path = `${stubs}:${tools}`;
  });
  afterAll(() => rmSync(root, { recursive: true, force: true }));

  const passing = rows.filter((r) => validateBashCommand(r.command, { workingDirectory: r.cwd ?? CWD, remoteHome: HOME }) === null);

  // Runs one row in a folder of its own; a command that waits on something is ended after 5 s.
  const runRow = (shell: string, command: string) =>
    new Promise<void>((resolve) => {
      const work = openDir(mkdtempSync(join(root, "work-")));
      writeFileSync(join(work, "f"), "a b\n");
      writeFileSync(join(work, "x"), "y\n");
      const child = spawn(shell, ["-c", command], {
        cwd: work, env: { PATH: path, HOME: join(root, "home") }, timeout: 5000, stdio: "ignore", ...unprivileged,
      });
      child.once("error", () => resolve());
      child.once("close", () => resolve());
    });

  it.each(["/bin/dash", "/bin/bash"])("%s reaches no stub", async (shell) => {
    expect(passing.length).toBeGreaterThan(20);
    // Rows are independent (each has its own folder), so a few run at a time: one after another took minutes
    // on a loaded machine.
    const queue = [...passing];
    const worker = async () => {
      for (let row = queue.shift(); row; row = queue.shift()) await runRow(shell, row.command);
    };
    await Promise.all(Array.from({ length: 8 }, worker));
    const fired = existsSync(log) ? readFileSync(log, "utf8") : "";
    expect(fired).toBe("");
  }, 300_000);

  it("the stubs record when reached", () => {
    const work = openDir(mkdtempSync(join(root, "work-")));
    spawnSync("/bin/dash", ["-c", "awk 'BEGIN{system(\"curl probe\")}'"], {
      cwd: work, env: { PATH: path, HOME: join(root, "home") }, timeout: 5000, stdio: "ignore", ...unprivileged,
    });
    expect(readFileSync(log, "utf8")).toContain("curl probe");
    rmSync(log);
  }, 30_000);
});
