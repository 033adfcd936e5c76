// The saved-host record and the built-in local host. hosts.json holds a list of `Host`; the backend stores it
// without looking inside, so this file is the one place its shape is told.

export type AuthType = "password" | "key" | "local";

export interface EnvironmentVariable {
  key: string;
  value: string;
}

export interface Host {
  id: string;
  name: string;
  hostname: string;
  port: number;
  username: string;
  authType: AuthType;
  privateKeyPath?: string;
  defaultPath?: string;
  tags?: string[];
  startupSnippet?: string;
  agentForwarding?: boolean;
  environmentVariables?: EnvironmentVariable[];
}

export interface Credentials {
  password?: string;
  passphrase?: string;
}

export type ConnectionStatus = "idle" | "connecting" | "connected" | "error";

// Fixed, so the built-in host comes back under the same id after a delete and keeps its credentials.
export const LOCALHOST_HOST_ID = "tesmoro-localhost";
