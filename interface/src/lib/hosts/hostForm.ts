// The host editor's form: filling it from a host and turning it back into a host record and its secrets.

import type { AuthType, Credentials, EnvironmentVariable, Host } from "../../types/host";

export interface HostForm {
  name: string;
  hostname: string;
  port: string;
  username: string;
  authType: AuthType;
  password: string;
  passphrase: string;
  privateKeyPath: string;
  defaultPath: string;
  tags: string;
  startupSnippet: string;
  agentForwarding: boolean;
  environmentVariables: EnvironmentVariable[];
}

export const NAME_REQUIRED = "Name and hostname are required.";
export const USERNAME_REQUIRED = "Username is required for SSH connections.";

const ENV_KEY = /^[A-Za-z_][A-Za-z0-9_]*$/;

export function emptyHostForm(): HostForm {
  return {
    name: "",
    hostname: "",
    port: "22",
    username: "",
    authType: "password",
    password: "",
    passphrase: "",
    privateKeyPath: "",
    defaultPath: "",
    tags: "",
    startupSnippet: "",
    agentForwarding: false,
    environmentVariables: [],
  };
}

// The secrets are left empty: they arrive from their own read.
export function formFromHost(host: Host): HostForm {
  return {
    ...emptyHostForm(),
    name: host.name ?? "",
    hostname: host.hostname ?? "",
    port: String(host.port || 22),
    username: host.username ?? "",
    authType: host.authType ?? "password",
    privateKeyPath: host.privateKeyPath ?? "",
    defaultPath: host.defaultPath ?? "",
    startupSnippet: host.startupSnippet ?? "",
    tags: (host.tags ?? []).join(", "),
    agentForwarding: host.agentForwarding ?? false,
    environmentVariables: (host.environmentVariables ?? []).map((v) => ({ ...v })),
  };
}

export function isLocalForm(form: HostForm, editingBuiltIn: boolean): boolean {
  const name = form.hostname.trim().toLowerCase();
  return editingBuiltIn || name === "127.0.0.1" || name === "localhost";
}

export function buildHostFromForm(form: HostForm, id: string): { host: Host; cred: Credentials } | { error: string } {
  const name = form.name.trim();
  const hostname = form.hostname.trim();
  const username = form.username.trim();
  const port = Number.parseInt(form.port.trim(), 10) || 22;
  if (!name || !hostname) return { error: NAME_REQUIRED };
  if (form.authType !== "local" && !username) return { error: USERNAME_REQUIRED };
  const tags = form.tags.split(",").map((t) => t.trim()).filter(Boolean);
  const env = form.environmentVariables.filter((v) => ENV_KEY.test(v.key));
  const defaultPath = form.defaultPath.trim();
  const startupSnippet = form.startupSnippet.trim();
  const host: Host = { id, name, hostname, port, username, authType: form.authType };
  if (form.authType === "key") host.privateKeyPath = form.privateKeyPath;
  if (defaultPath) host.defaultPath = defaultPath;
  if (tags.length) host.tags = tags;
  if (startupSnippet) host.startupSnippet = startupSnippet;
  if (form.agentForwarding) host.agentForwarding = true;
  if (env.length) host.environmentVariables = env;
  const cred: Credentials = {};
  if (form.authType === "password" && form.password) cred.password = form.password;
  if (form.authType === "key" && form.passphrase) cred.passphrase = form.passphrase;
  return { host, cred };
}

// The form with the environment variable at `index` changed, removed, or a blank one added at the end.
export function withVariable(form: HostForm, index: number, patch: Partial<EnvironmentVariable>): HostForm {
  return { ...form, environmentVariables: form.environmentVariables.map((v, j) => (j === index ? { ...v, ...patch } : v)) };
}

export function withoutVariable(form: HostForm, index: number): HostForm {
  return { ...form, environmentVariables: form.environmentVariables.filter((_, j) => j !== index) };
}

export function withNewVariable(form: HostForm): HostForm {
  return { ...form, environmentVariables: [...form.environmentVariables, { key: "", value: "" }] };
}
