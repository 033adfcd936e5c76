// The agent's tools: names, aliases, input schemas, descriptions for the model, flags and semantic checks.
// What each tool does when it runs belongs to the runner.

import { z } from "zod";
import { isReadOnlyCommand } from "../../agentPolicy/commandClassification";
import { buildTool, type ToolContract, type ValidationResult } from "./contract";

const ok: ValidationResult = { result: true };
const fail = (message: string): ValidationResult => ({ result: false, message });
const blank = (value: unknown) => typeof value !== "string" || value.trim() === "";
const text = (description: string) => z.string().describe(description);
const optionalText = (description: string) => z.string().optional().describe(description);
const optionalNumber = (description: string) => z.number().optional().describe(description);
const optionalFlag = (description: string) => z.boolean().optional().describe(description);

const CRITICAL_PATHS = new Set([
  "/", "/etc", "/usr", "/bin", "/sbin", "/var", "/tmp", "/root", "/home", "/System", "/Library", "/private", "/boot", "/dev", "/proc", "/sys",
]);
export const RUN_COMMAND_MAX_TIMEOUT_MS = 600000;
export const RUN_COMMAND_DEFAULT_TIMEOUT_MS = 120000;

function isPrivateHost(host: string): boolean {
  const h = host.replace(/^\[|\]$/g, "").toLowerCase();
  if (h === "localhost" || h === "::1" || h === "0.0.0.0") return true;
  if (/^127\./.test(h) || /^10\./.test(h) || /^192\.168\./.test(h)) return true;
  const m = /^172\.(\d+)\./.exec(h);
  return m !== null && Number(m[1]) >= 16 && Number(m[1]) <= 31;
}

const listDirectory = buildTool({
  name: "list_directory",
  description: "List the files and subdirectories at an absolute path on the server. Use it before read_file when unsure of a file name.",
  inputSchema: z.object({ path: text("Absolute path of the directory to list") }),
  idempotent: true,
  validateInput: (i) => (blank(i.path) ? fail("Path must not be empty.") : ok),
});

const runCommand = buildTool({
  name: "run_command",
  aliases: ["Bash"],
  description:
    "Run a shell command on the remote server over SSH. The working directory persists between calls. Prefer the dedicated file tools to find, grep, cat, head, tail, sed and awk. curl, wget, nc, telnet and browser commands are banned: use web_search and fetch_url. Chain with && to stop on the first error, or ; to go on.",
  inputSchema: z.object({
    command: text("The shell command to run"),
    timeout: z.union([z.number(), z.string().regex(/^\s*-?\d+(\.\d+)?\s*$/)]).optional().describe("Time limit in milliseconds (at most 600000)"),
    description: optionalText("A few words on what the command does"),
    run_in_background: optionalFlag("Run without waiting for the command to finish"),
    dangerouslyDisableSandbox: optionalFlag("Run outside the sandbox"),
  }),
  mutative: true,
  isReadOnly: (i) => typeof i.command === "string" && i.command.trim() !== "" && isReadOnlyCommand(i.command),
  isConcurrencySafe: (i) => {
    if (typeof i.command !== "string" || i.command.trim() === "") throw new Error("a command is needed to answer");
    return isReadOnlyCommand(i.command);
  },
  validateInput: (i) => {
    if (blank(i.command)) return fail("Command must not be empty.");
    if (String(i.command).includes("\0")) return fail("Command must not contain null bytes.");
    if (i.timeout !== undefined) {
      const timeout = Number(i.timeout);
      if (!Number.isFinite(timeout) || timeout > RUN_COMMAND_MAX_TIMEOUT_MS) return fail("Timeout must be between 1000 and 600000ms.");
    }
    return ok;
  },
});

/** The time limit a run_command call runs with: under 1,000 ms (0 and negatives too) becomes 120,000. */
export function effectiveCommandTimeout(timeout: unknown): number {
  const value = timeout === undefined ? NaN : Number(timeout);
  if (!Number.isFinite(value) || value < 1000) return RUN_COMMAND_DEFAULT_TIMEOUT_MS;
  return value;
}

const removeFile = buildTool({
  name: "remove_file",
  description: "Remove a file or an empty directory. recursive true removes a directory with all its contents. This cannot be undone.",
  inputSchema: z.object({ file_path: text("Absolute path to remove"), recursive: optionalFlag("Remove a directory and everything in it") }),
  mutative: true,
  validateInput: (i) => {
    if (blank(i.file_path)) return fail("Path must not be empty.");
    const path = String(i.file_path).trim().replace(/\/+$/, "") || "/";
    return CRITICAL_PATHS.has(path) ? fail(`Cannot remove critical system path: ${path}`) : ok;
  },
});

const positiveWhole = (v: unknown) => typeof v === "number" && Number.isInteger(v) && v >= 1;
const readFile = buildTool({
  name: "read_file",
  aliases: ["Read"],
  description: "Read a file: returns up to 2,000 numbered lines. offset (1-based line) and limit (lines) select a range.",
  inputSchema: z.object({
    file_path: text("Absolute path of the file"),
    offset: optionalNumber("First line to read, 1-based"),
    limit: optionalNumber("Number of lines to read (default 2000)"),
  }),
  idempotent: true,
  validateInput: (i) => {
    if (blank(i.file_path)) return fail("Path must not be empty.");
    if (i.offset !== undefined && !positiveWhole(i.offset)) return fail("Offset must be a positive integer (1-based).");
    if (i.limit !== undefined && !positiveWhole(i.limit)) return fail("Limit must be a positive integer.");
    return ok;
  },
});

const readTerminalScreen = buildTool({
  name: "read_terminal_screen",
  description: "Read the visible text of the active terminal pane, optionally with recent history.",
  inputSchema: z.object({ include_scrollback: optionalFlag("Also return up to 200 lines of scrollback") }),
  idempotent: true,
  checkPermissions: () => ({ action: "allow", reason: "Read-only terminal viewport access." }),
});

const globFiles = buildTool({
  name: "glob_files",
  aliases: ["Glob"],
  description: "Find file names matching a glob pattern. Prefer it to run_command find.",
  inputSchema: z.object({ pattern: text("Glob pattern, for example **/*.ts"), path: optionalText("Directory to search (default: the working directory)") }),
  idempotent: true,
  validateInput: (i) => (blank(i.pattern) ? fail("Pattern must not be empty.") : ok),
});

const grepFiles = buildTool({
  name: "grep_files",
  aliases: ["Grep"],
  description: "Search file contents with a regular expression; returns matching lines with file paths and line numbers. Prefer it to run_command grep.",
  inputSchema: z.object({
    pattern: text("Regular expression to search for"),
    path: optionalText("File or directory to search"),
    glob: optionalText("Only files matching this glob"),
    include: optionalText("Same as glob"),
    case_insensitive: optionalFlag("Ignore case"),
    head_limit: optionalNumber("Most results to return (default 250)"),
    offset: optionalNumber("Results to skip (default 0)"),
    output_mode: z.enum(["content", "files_with_matches", "count"]).optional().describe("What to return (default files_with_matches)"),
    "-A": optionalNumber("Lines of context after each match (content mode)"),
    "-B": optionalNumber("Lines of context before each match (content mode)"),
    "-C": optionalNumber("Lines of context around each match (content mode)"),
    context: optionalNumber("Lines of context around each match (content mode)"),
    "-n": optionalFlag("Show line numbers (content mode, default true)"),
    type: optionalText("File type to search, for example ts"),
    multiline: optionalFlag("Let patterns span lines"),
  }),
  idempotent: true,
  validateInput: (i) => (blank(i.pattern) ? fail("Pattern must not be empty.") : ok),
});

const strReplace = buildTool({
  name: "str_replace",
  aliases: ["Edit"],
  description: "Replace an exact string in a file. When the string occurs more than once, pass replace_all.",
  inputSchema: z.object({
    file_path: text("Absolute path of the file"),
    old_string: text("The exact text to replace"),
    new_string: text("The replacement text"),
    replace_all: optionalFlag("Replace every occurrence"),
  }),
  mutative: true,
  validateInput: (i) => {
    if (blank(i.file_path)) return fail("Path must not be empty.");
    if (typeof i.old_string !== "string" || i.old_string === "") return fail("old_string must not be empty.");
    if (typeof i.new_string !== "string") return fail("new_string must be a string.");
    return ok;
  },
});

const writeFile = buildTool({
  name: "write_file",
  aliases: ["Write"],
  description: "Create a file or overwrite it whole. Read an existing file first; make small edits with str_replace.",
  inputSchema: z.object({ file_path: text("Absolute path of the file"), content: text("The whole new content of the file") }),
  mutative: true,
  validateInput: (i) => {
    if (blank(i.file_path)) return fail("Path must not be empty.");
    if (typeof i.content !== "string") return fail("Content must be a string.");
    return ok;
  },
});

const spawnAgent = buildTool({
  name: "spawn_agent",
  aliases: ["Agent"],
  description: "Launch a sub-agent for a complex multi-step task and get its report.",
  inputSchema: z.object({
    description: text("The task in 3 to 5 words"),
    prompt: text("The full task for the sub-agent"),
    subagent_type: optionalText("Kind of sub-agent"),
    model: z.enum(["sonnet", "opus", "haiku"]).optional().describe("Model family"),
    run_in_background: optionalFlag("Do not wait for the result"),
    name: optionalText("Name of the sub-agent"),
    team_name: optionalText("Team the sub-agent belongs to"),
    mode: z.enum(["default", "accept_edits", "bypass_permissions"]).optional().describe("Permission mode"),
    isolation: z.enum(["worktree"]).optional().describe("Isolation of the sub-agent"),
    cwd: optionalText("Absolute working directory"),
  }),
  isConcurrencySafe: () => false,
  validateInput: (i) => (blank(i.prompt) ? fail("Prompt must not be empty.") : ok),
});

const webSearch = buildTool({
  name: "web_search",
  aliases: ["WebSearch"],
  description: "Search the internet for documentation, versions or error messages; not for facts about the server.",
  inputSchema: z.object({
    query: z.string().min(2).describe("Search query"),
    allowed_domains: z.array(z.string()).optional().describe("Only results from these domains"),
    blocked_domains: z.array(z.string()).optional().describe("No results from these domains"),
  }),
  idempotent: true,
  shouldDefer: true,
  validateInput: (i) => {
    if (blank(i.query)) return fail("Error: Missing query");
    const both = Array.isArray(i.allowed_domains) && i.allowed_domains.length > 0 && Array.isArray(i.blocked_domains) && i.blocked_domains.length > 0;
    return both ? fail("Error: Cannot specify both allowed_domains and blocked_domains in the same request") : ok;
  },
});

const fetchUrl = buildTool({
  name: "fetch_url",
  aliases: ["WebFetch"],
  description: "Fetch a public web page and extract what the prompt asks for. Only public http(s) addresses.",
  inputSchema: z.object({ url: text("The http or https address"), prompt: text("What to extract from the page") }),
  idempotent: true,
  shouldDefer: true,
  validateInput: (i) => {
    if (blank(i.url)) return fail("URL must not be empty.");
    const url = String(i.url).trim();
    if (!/^https?:\/\//.test(url)) return fail("URL must start with http:// or https://.");
    let host: string;
    try {
      host = new URL(url).hostname;
    } catch {
      return fail("Error: Invalid URL format.");
    }
    return isPrivateHost(host) ? fail(`Fetching private/localhost URLs is not allowed: ${host.replace(/^\[|\]$/g, "")}`) : ok;
  },
});

const readAgentsFile = buildTool({
  name: "read_agents_file",
  description: "Read the project instructions file (AGENTS.md, CLAUDE.md or .tesmoro/instructions.md).",
  inputSchema: z.object({}),
  idempotent: true,
});

const getLinterErrors = buildTool({
  name: "get_linter_errors",
  description: "Run the project's linter and return its errors and warnings.",
  inputSchema: z.object({}),
  idempotent: true,
});

const rememberSessionNote = buildTool({
  name: "remember_session_note",
  description: "Save a short note on a decision, a failed path or a constraint for the rest of the session.",
  inputSchema: z.object({ note: text("The note (at most 500 characters are kept)") }),
  validateInput: (i) => (blank(i.note) ? fail("Note must not be empty.") : ok),
});

const questionOption = z.union([z.string(), z.object({ label: z.string(), description: z.string().optional(), preview: z.string().optional() })]);
const askQuestion = buildTool({
  name: "ask_question",
  aliases: ["AskUserQuestion"],
  description: "Ask the user a short clarifying question and wait for the answer.",
  inputSchema: z.object({
    question: optionalText("The question"),
    header: optionalText("A short heading"),
    options: z.array(questionOption).min(2).max(4).optional().describe("Two to four answers to choose from"),
    multiSelect: optionalFlag("Allow several answers"),
    questions: z
      .array(z.object({ question: z.string(), header: z.string().optional(), options: z.array(questionOption).optional(), multiSelect: z.boolean().optional() }))
      .optional()
      .describe("Several questions at once"),
    answers: z.record(z.string(), z.string()).optional().describe("Answers already given, by question"),
    annotations: z.record(z.string(), z.object({ preview: z.string().optional(), notes: z.string().optional() })).optional().describe("Notes per answer"),
  }),
  validateInput: (i) => {
    const hasQuestions = Array.isArray(i.questions) && i.questions.length > 0;
    return hasQuestions || !blank(i.question) ? ok : fail("Question must not be empty.");
  },
});

const think = buildTool({
  name: "think",
  description: "Record reasoning. Has no side effects.",
  inputSchema: z.object({ thought: text("The reasoning") }),
  idempotent: true,
  validateInput: (i) => (blank(i.thought) ? fail("Thought must not be empty.") : ok),
});

const todoWrite = buildTool({
  name: "TodoWrite",
  description:
    "Create or replace the whole todo checklist. Exactly one item is in progress; each item has an imperative content and a present-continuous activeForm.",
  inputSchema: z.object({
    todos: z
      .array(z.object({ content: z.string(), status: z.enum(["pending", "in_progress", "completed"]), activeForm: z.string().min(1) }))
      .describe("The whole checklist"),
  }),
  shouldDefer: true,
  isConcurrencySafe: () => false,
  checkPermissions: () => ({ action: "allow", reason: "Todo operations are always allowed." }),
});

const mcpCall = buildTool({
  name: "mcp_call",
  aliases: ["MCP"],
  description: "Call a tool of a configured MCP server with a JSON object of arguments.",
  inputSchema: z.object({ server: text("MCP server name"), tool: text("Tool name"), arguments: z.record(z.string(), z.unknown()).optional().describe("Arguments of the tool") }),
  validateInput: (i) => {
    if (blank(i.server)) return fail("Server name is required.");
    return blank(i.tool) ? fail("Tool name is required.") : ok;
  },
});

const sleep = buildTool({
  name: "Sleep",
  description: "Pause for a number of seconds.",
  inputSchema: z.object({ seconds: z.number().describe("Seconds to wait (1 to 30)") }),
  validateInput: (i) => {
    const s = i.seconds;
    return typeof s === "number" && Number.isFinite(s) && s >= 1 && s <= 30 ? ok : fail("Seconds must be between 1 and 30.");
  },
});

const toolSearch = buildTool({
  name: "ToolSearch",
  description: "Search the tool catalogue.",
  inputSchema: z.object({ query: text("What the tool should do"), max_results: optionalNumber("Most results (default 5)") }),
  idempotent: true,
  validateInput: (i) => (blank(i.query) ? fail("Query is required.") : ok),
});

const metadata = z.record(z.string(), z.unknown()).optional().describe("Extra data of the task");
const taskCreate = buildTool({
  name: "TaskCreate",
  description: "Create a task.",
  inputSchema: z.object({
    subject: text("Short title of the task"),
    description: optionalText("What the task is"),
    activeForm: optionalText("Present-continuous form shown while it runs"),
    metadata,
    planStepId: optionalText("Plan step the task belongs to"),
  }),
  validateInput: (i) => (blank(i.subject) ? fail("Subject is required.") : ok),
});
const taskGet = buildTool({ name: "TaskGet", description: "Retrieve a task.", inputSchema: z.object({ taskId: text("Task id") }), idempotent: true });
const taskList = buildTool({ name: "TaskList", description: "List the tasks.", inputSchema: z.object({}), idempotent: true });
const taskUpdate = buildTool({
  name: "TaskUpdate",
  description: "Update a task.",
  inputSchema: z.object({
    taskId: text("Task id"),
    subject: optionalText("New title"),
    description: optionalText("New description"),
    activeForm: optionalText("New present-continuous form"),
    status: optionalText("New status"),
    addBlocks: z.array(z.string()).optional().describe("Tasks this one blocks"),
    addBlockedBy: z.array(z.string()).optional().describe("Tasks blocking this one"),
    owner: optionalText("New owner"),
    metadata: z.record(z.string(), z.unknown()).optional().describe("Members to set; a null member deletes that key"),
    planStepId: optionalText("Plan step the task belongs to"),
  }),
});
const taskOutput = buildTool({
  name: "TaskOutput",
  description: "Attach output to a task.",
  inputSchema: z.object({ taskId: text("Task id"), output: text("The output") }),
});
const taskStop = buildTool({
  name: "TaskStop",
  aliases: ["KillShell"],
  description: "Stop a task.",
  inputSchema: z.object({
    taskId: optionalText("Task id"),
    shellId: optionalText("Older name of taskId"),
    status: z.enum(["stopped", "cancelled", "failed"]).optional().describe("Final status"),
  }),
});
const listMcpResources = buildTool({
  name: "ListMcpResources",
  aliases: ["ListMcpResourcesTool"],
  description: "List the resources of the configured MCP servers.",
  inputSchema: z.object({ server: optionalText("Only this server") }),
  idempotent: true,
});
const readMcpResource = buildTool({
  name: "ReadMcpResource",
  aliases: ["ReadMcpResourceTool"],
  description: "Read a resource of an MCP server.",
  inputSchema: z.object({ server: text("MCP server name"), uri: text("Resource address") }),
  idempotent: true,
});

export const AGENT_CORE_TOOLS: readonly ToolContract[] = [
  listDirectory, runCommand, removeFile, readFile, readTerminalScreen, globFiles, grepFiles, strReplace, writeFile, spawnAgent,
];
export const UTILITY_TOOLS: readonly ToolContract[] = [
  webSearch, fetchUrl, readAgentsFile, getLinterErrors, rememberSessionNote, askQuestion, think, todoWrite, mcpCall, sleep, toolSearch,
  taskCreate, taskGet, taskList, taskUpdate, taskOutput, taskStop, listMcpResources, readMcpResource,
];
export const ASK_TOOL_NAMES: readonly string[] = ["read_file", "list_directory", "run_command", "glob_files", "grep_files"];
