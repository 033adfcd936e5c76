// The shape of `window.api`, the interface's one gateway to the backend, the host and the global events.
// Records owned by later areas are typed loosely here; their areas narrow them where they use them.

export type Unsubscribe = () => void;

// The reply of session and file commands: success, or a failure text under "error".
export type CommandOutcome = { ok: true } | { error: string };

export type ExecOutput = { stdout: string; stderr: string; code: number } | { error: string };

export interface SftpProgress {
  sessionId: string;
  transferId: string;
  name: string;
  transferred: number;
  total: number;
  done?: boolean;
}

export type { Host, Credentials as HostCredentials } from "./host";
import type { Host, Credentials as HostCredentials } from "./host";

export interface AccountStatus {
  loggedIn: boolean;
  email: string | null;
  username: string | null;
  apiBaseUrl: string;
  emailVerified?: boolean;
}

export interface PluginResult {
  success: boolean;
  error?: string;
}

export interface PluginInstallResult extends PluginResult {
  [extra: string]: unknown;
}

export type InstalledPlugin = Record<string, unknown>;

export type UpdateStatus = "available" | "ready" | "none" | "up-to-date" | "error";
export type UpdateStatusListener = (status: UpdateStatus, versionOrMessage?: string, progress?: number) => void;

/** The page's self-update flow as the gateway's app namespace offers it. */
export interface UpdateService {
  checkForUpdates(): Promise<void>;
  onUpdateStatus(listener: UpdateStatusListener): Unsubscribe;
}

export interface ConnectOptions {
  sessionId: string;
  [member: string]: unknown;
}

export interface ShellOptions {
  sessionId: string;
  [member: string]: unknown;
}

export interface ExecOptions {
  sessionId: string;
  command: string;
  timeoutMs?: number;
  [member: string]: unknown;
}

export interface SftpConnectOptions {
  sessionId: string;
  [member: string]: unknown;
}

export interface PluginExecOptions {
  sftpSessionId: string;
  command: string;
  timeoutMs?: number;
}

export type Json = unknown;

export interface HostsApi {
  load(): Promise<Host[]>;
  save(hosts: Host[]): Promise<null | void>;
}

export interface CredsApi {
  get(id: string): Promise<HostCredentials | null>;
  set(id: string, cred: HostCredentials): Promise<null | void>;
}

// A subscriber of a shell's output. A promise it returns (any other result counts as consumed at once) tells
// when it has consumed the chunk, a terminal once drawn; the shell's output is held back while the page has
// too much of it unconsumed.
export type ShellDataListener = (chunk: string) => unknown;

export interface SshApi {
  connect(opts: ConnectOptions): Promise<CommandOutcome>;
  disconnect(sessionId: string): Promise<unknown>;
  exec(opts: ExecOptions): Promise<ExecOutput>;
  execTool(opts: ExecOptions): Promise<ExecOutput>;
  shell(opts: ShellOptions): Promise<CommandOutcome>;
  onData(sessionId: string, cb: ShellDataListener): Unsubscribe;
  listenData(sessionId: string, cb: ShellDataListener): Unsubscribe;
  sendInput(sessionId: string, data: string): void;
  resize(sessionId: string, cols: number, rows: number, width?: number, height?: number): void;
  onClosed(cb: (sessionId: string) => void): Unsubscribe;
  onShellClosed(sessionId: string, cb: () => void): Unsubscribe;
  removeListeners(sessionId: string): void;
  getCwd(sessionId: string): Promise<string | null>;
  disposeShell(sessionId: string): Promise<unknown>;
}

export interface SftpApi {
  connect(opts: SftpConnectOptions): Promise<CommandOutcome>;
  disconnect(sessionId: string): Promise<unknown>;
  attachToSsh(sessionId: string): Promise<CommandOutcome>;
  detachFromSsh(sessionId: string): Promise<CommandOutcome>;
  list(sessionId: string, remotePath: string): Promise<Json>;
  upload(sessionId: string, localPath: string, remotePath: string, transferId?: string): Promise<CommandOutcome>;
  download(sessionId: string, remotePath: string, localPath: string, transferId?: string): Promise<CommandOutcome>;
  onProgress(cb: (progress: SftpProgress) => void): Unsubscribe;
  readFile(sessionId: string, remotePath: string): Promise<Json>;
  readFileBase64(sessionId: string, remotePath: string): Promise<Json>;
  writeFileBase64(sessionId: string, remotePath: string, base64: string): Promise<CommandOutcome>;
  mkdir(sessionId: string, remotePath: string): Promise<CommandOutcome>;
  createFile(sessionId: string, remotePath: string): Promise<CommandOutcome>;
  move(sessionId: string, sourcePath: string, destinationPath: string): Promise<CommandOutcome>;
  writeFile(sessionId: string, remotePath: string, content: string): Promise<CommandOutcome>;
  delete(sessionId: string, remotePath: string, isDir: boolean): Promise<CommandOutcome>;
  onClosed(cb: (sessionId: string) => void): Unsubscribe;
}

export interface PluginsApi {
  list(): Promise<InstalledPlugin[]>;
  install(filePath: string): Promise<PluginInstallResult>;
  installFromBuffer(data: ArrayBuffer | Uint8Array, fileName?: string): Promise<PluginInstallResult>;
  uninstall(pluginId: string): Promise<PluginResult>;
  toggle(pluginId: string, enabled: boolean): Promise<PluginResult>;
  readCode(pluginId: string): Promise<string | null>;
  getFilePath(file: unknown): string;
  execViaSftp(opts: PluginExecOptions): Promise<ExecOutput>;
}

export interface UtilApi {
  openExternal(url: string): Promise<void>;
  homeDir(): Promise<string>;
  localUsername(): Promise<string>;
  sshKeys(): Promise<string[]>;
  getAppVersion(): Promise<string>;
  readAgentsFile(...args: unknown[]): Promise<string | null>;
  getLinterErrors(...args: unknown[]): Promise<{ errors: string }>;
  fetchUrl(...args: unknown[]): Promise<{ error: string }>;
  mcpCall(...args: unknown[]): Promise<{ error: string }>;
  getLogPath(): Promise<string | null>;
  getLogs(lineCount?: number): Promise<string[]>;
}

export interface AccountApi {
  status(): Promise<AccountStatus>;
  setApiBaseUrl(url: string): Promise<Json>;
  register(email: string, password: string, username: string): Promise<Json>;
  login(emailOrUsername: string, password: string): Promise<Json>;
  logout(): Promise<Json>;
  changePassword(currentPassword: string, newPassword: string, preferences: unknown): Promise<Json>;
  deleteAccount(password: string): Promise<Json>;
  wsUrl(): Promise<string | null>;
  pull(): Promise<Json>;
  push(preferences: unknown): Promise<Json>;
  verifyEmail(code: string): Promise<Json>;
  resendVerification(): Promise<Json>;
}

export interface AiKeysApi {
  get(provider: string): Promise<string | null>;
  set(provider: string, key: string): Promise<unknown>;
}

export interface AiApi {
  fetch(...args: unknown[]): Promise<{ data: unknown }>;
  fetchStream(...args: unknown[]): Promise<{ ok: boolean }>;
  abortStream(...args: unknown[]): Promise<void>;
  onStreamChunk(requestId: string, cb: (chunk: unknown) => void): Unsubscribe;
}

export interface AiRuntimeApi {
  startTurn(request: unknown): Promise<{ turnId: string }>;
  abortTurn(turnId: string): Promise<boolean>;
  resolveTool(resolution: unknown): Promise<boolean>;
  onEvent(cb: (event: unknown) => void): Unsubscribe;
  getSnapshot(): Promise<{ conversation: unknown; turns: unknown[] }>;
  getDiagnostics(): Promise<unknown[]>;
  clearDiagnostics(): Promise<boolean>;
  syncConversationState(...args: unknown[]): Promise<boolean>;
  migrateLegacyState(...args: unknown[]): Promise<boolean>;
}

export interface WindowApi {
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  close(): Promise<void>;
}

export interface ClipboardApi {
  readText(): Promise<string>;
  writeText(text: string): Promise<boolean>;
}

export interface TerminalApi {
  setActive(sessionId: string | null): void;
  onClipboardShortcut(cb: (action: unknown) => void): Unsubscribe;
}

export interface AppApi {
  onShortcut(cb: (shortcut: unknown) => void): Unsubscribe;
  checkForUpdates(): void;
  onUpdateStatus(cb: UpdateStatusListener): Unsubscribe;
  installUpdate(): void;
  onWindowResized(cb: () => void): Unsubscribe;
}

export interface LogApi {
  debug(message: string, meta?: unknown): void;
  info(message: string, meta?: unknown): void;
  error(message: string, meta?: unknown): void;
}

export interface TesmoroApi {
  hosts: HostsApi;
  creds: CredsApi;
  ssh: SshApi;
  sftp: SftpApi;
  plugins: PluginsApi;
  util: UtilApi;
  account: AccountApi;
  aiKeys: AiKeysApi;
  ai: AiApi;
  aiRuntime: AiRuntimeApi;
  window: WindowApi;
  clipboard: ClipboardApi;
  terminal: TerminalApi;
  app: AppApi;
  log: LogApi;
  _ping?: () => Promise<string>;
}
