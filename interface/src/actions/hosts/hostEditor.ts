// The host editor's state outside React: the form, the key files to choose from, the notice and whether the
// host's stored secrets are known.
//
// Save stays disabled until this host's secrets read has answered, and a failed read keeps it disabled: saving
// then would store empty secrets over the saved ones. An answer for an earlier opening is dropped, so the form
// never shows (and never saves) another host's secrets.

import { buildHostFromForm, emptyHostForm, formFromHost, type HostForm } from "../../lib/hosts/hostForm";
import { gateway } from "../../platform/gateway";
import type { Credentials, Host } from "../../types/host";
import { describeFailure } from "./hostList";

export interface HostEditorView {
  form: HostForm;
  keys: string[];
  notice: string | null;
  // "ready" once the secrets are known (always for adding); "failed" blocks saving.
  secrets: "pending" | "ready" | "failed";
  // While a save is under way a second Save would add the new host twice, under two ids.
  saving: boolean;
}

export class HostEditor {
  private state: HostEditorView = { form: emptyHostForm(), keys: [], notice: null, secrets: "ready", saving: false };
  private readonly listeners = new Set<() => void>();
  private opening = 0;

  view = (): HostEditorView => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(patch: Partial<HostEditorView>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of this.listeners) listener();
  }

  // A new opening of the editor, for adding (null) or for editing `host`.
  open(host: Host | null): void {
    const token = ++this.opening;
    const api = gateway();
    this.set({ notice: null });
    api.util.sshKeys().then(
      (list) => {
        if (this.opening === token) this.set({ keys: Array.isArray(list) ? list : [] });
      },
      () => {},
    );
    if (!host) {
      this.set({ form: emptyHostForm(), secrets: "ready" });
      return;
    }
    this.set({ form: formFromHost(host), secrets: "pending" });
    api.creds.get(host.id).then(
      (cred) => {
        if (this.opening !== token) return;
        const form = { ...this.state.form, password: cred?.password ?? "", passphrase: cred?.passphrase ?? "" };
        this.set({ form, secrets: "ready" });
      },
      (error) => {
        if (this.opening !== token) return;
        const notice = `Could not read the stored secrets of this host, so it cannot be saved: ${describeFailure(error)}`;
        this.set({ secrets: "failed", notice });
      },
    );
  }

  edit(change: (form: HostForm) => HostForm): void {
    this.set({ form: change(this.state.form) });
  }

  showNotice(notice: string): void {
    this.set({ notice });
  }

  canSave(): boolean {
    return this.state.secrets === "ready" && !this.state.saving;
  }

  save(id: string, onSave: (host: Host, cred: Credentials) => void | Promise<void>): void {
    if (!this.canSave()) return;
    const built = buildHostFromForm(this.state.form, id);
    if ("error" in built) {
      this.set({ notice: built.error });
      return;
    }
    this.set({ notice: null, saving: true });
    void Promise.resolve(onSave(built.host, built.cred)).finally(() => this.set({ saving: false }));
  }
}
