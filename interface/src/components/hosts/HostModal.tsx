// The host editor: adds a host or edits one together with its stored secrets.
//
// Save stays disabled until this host's secrets read has answered, and a failed read keeps it disabled: saving
// then would store empty secrets over the saved ones. An answer for an earlier opening is dropped, so the form
// never shows (and never saves) another host's secrets.

import { useEffect, useRef, useState } from "react";
import { gateway } from "../../platform/gateway";
import { describeFailure } from "../../actions/hosts/hostList";
import { LOCALHOST_HOST_ID, type AuthType, type Credentials, type EnvironmentVariable, type Host } from "../../types/host";
import { useClosingDialog } from "../useClosingDialog";
import "./hostModal.css";
import { buildHostFromForm, emptyHostForm, formFromHost, isLocalForm, type HostForm } from "./hostForm";

const LOCAL_HINT =
  "Local SSH: enable Remote Login on macOS (System Settings - General - Sharing), then set your Mac username and password below.";

export interface HostModalProps {
  isOpen: boolean;
  editingHost: Host | null;
  onClose(): void;
  onSave(host: Host, cred: Credentials): void | Promise<void>;
  // A rejection text from the last save attempt, shown as the notice.
  saveError?: string | null;
}

export function HostModal({ isOpen, editingHost, onClose, onSave, saveError }: HostModalProps) {
  const [form, setForm] = useState<HostForm>(emptyHostForm);
  const [keys, setKeys] = useState<string[]>([]);
  const [notice, setNotice] = useState<string | null>(null);
  // "ready" once the secrets are known (always for adding); "failed" blocks saving.
  const [secrets, setSecrets] = useState<"pending" | "ready" | "failed">("ready");
  // While a save is under way a second Save would add the new host twice, under two ids.
  const [saving, setSaving] = useState(false);
  const { close, reopen, overlayProps } = useClosingDialog(onClose, isOpen);
  const opening = useRef(0);
  const hostnameInput = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!isOpen) return;
    const token = ++opening.current;
    const api = gateway();
    reopen();
    setNotice(null);
    api.util.sshKeys().then(
      (list) => {
        if (opening.current === token) setKeys(Array.isArray(list) ? list : []);
      },
      () => {},
    );
    if (!editingHost) {
      setForm(emptyHostForm());
      setSecrets("ready");
      return;
    }
    setForm(formFromHost(editingHost));
    setSecrets("pending");
    api.creds.get(editingHost.id).then(
      (cred) => {
        if (opening.current !== token) return;
        setForm((f) => ({ ...f, password: cred?.password ?? "", passphrase: cred?.passphrase ?? "" }));
        setSecrets("ready");
      },
      (error) => {
        if (opening.current !== token) return;
        setSecrets("failed");
        setNotice(`Could not read the stored secrets of this host, so it cannot be saved: ${describeFailure(error)}`);
      },
    );
  }, [isOpen, editingHost]);

  useEffect(() => {
    if (isOpen) hostnameInput.current?.focus();
  }, [isOpen, editingHost]);

  useEffect(() => {
    if (saveError) setNotice(saveError);
  }, [saveError]);

  if (!isOpen) return null;

  const set = <K extends keyof HostForm>(key: K, value: HostForm[K]) => setForm((f) => ({ ...f, [key]: value }));
  const local = isLocalForm(form, editingHost?.id === LOCALHOST_HOST_ID);
  const authLocal = form.authType === "local";
  const setVar = (i: number, patch: Partial<EnvironmentVariable>) =>
    set("environmentVariables", form.environmentVariables.map((v, j) => (j === i ? { ...v, ...patch } : v)));

  const save = () => {
    if (secrets !== "ready" || saving) return;
    const built = buildHostFromForm(form, editingHost?.id ?? crypto.randomUUID());
    if ("error" in built) {
      setNotice(built.error);
      return;
    }
    setNotice(null);
    setSaving(true);
    void Promise.resolve(onSave(built.host, built.cred)).finally(() => setSaving(false));
  };

  const authChoice = (value: AuthType, label: string) => (
    <label className={`radio-opt${form.authType === value ? " is-active" : ""}`}>
      <input type="radio" name="host-auth" checked={form.authType === value} onChange={() => set("authType", value)} />
      {label}
    </label>
  );

  return (
    <div {...overlayProps}>
      <div className="modal host-modal" role="dialog" aria-modal="true" aria-labelledby="host-modal-title">
        <div className="modal-title">
          <h2 id="host-modal-title" className="host-modal__title">{editingHost ? "Edit Host" : "Add Host"}</h2>
          {editingHost && <div className="host-modal__subtitle">{editingHost.hostname}</div>}
        </div>
        {notice && (
          <div className="host-modal__notice" role="alert">
            {notice}
          </div>
        )}

        <section className="host-modal__section" aria-label="Address">
          <div className="form-label">Address</div>
          <div className="form-row">
            <div className="form-group">
              <input
                ref={hostnameInput}
                className="form-input"
                placeholder="IP or Hostname"
                value={form.hostname}
                onChange={(e) => set("hostname", e.target.value)}
              />
            </div>
            {!authLocal && (
              <div className="form-group host-modal__port">
                <input className="form-input" placeholder="22" value={form.port} onChange={(e) => set("port", e.target.value)} />
              </div>
            )}
          </div>
          {local && !authLocal && <p className="host-modal__hint">{LOCAL_HINT}</p>}
        </section>

        <section className="host-modal__section" aria-label="General">
          <div className="form-label">General</div>
          <div className="form-group">
            <input className="form-input" placeholder="Label (display name)" value={form.name} onChange={(e) => set("name", e.target.value)} />
          </div>
          {!authLocal && (
            <div className="form-group">
              <input className="form-input" placeholder="Username" value={form.username} onChange={(e) => set("username", e.target.value)} />
            </div>
          )}
          <div className="form-group">
            <input
              className="form-input"
              placeholder="Default path (e.g. /var/www)"
              value={form.defaultPath}
              onChange={(e) => set("defaultPath", e.target.value)}
            />
          </div>
          <div className="form-group">
            <input className="form-input" placeholder="Tags (e.g. production, web)" value={form.tags} onChange={(e) => set("tags", e.target.value)} />
          </div>
          <div className="form-group">
            <input
              className="form-input"
              placeholder="Startup snippet (e.g. tmux attach)"
              value={form.startupSnippet}
              onChange={(e) => set("startupSnippet", e.target.value)}
            />
          </div>
        </section>

        {local && (
          <section className="host-modal__section" aria-label="Connection">
            <div className="form-label">Connection</div>
            <div className="radio-group">
              {authChoice("local", "Local Shell")}
              <label className={`radio-opt${!authLocal ? " is-active" : ""}`}>
                <input type="radio" name="host-connection" checked={!authLocal} onChange={() => set("authType", "password")} />
                SSH
              </label>
            </div>
          </section>
        )}

        {!authLocal && (
          <section className="host-modal__section" aria-label="Credentials">
            <div className="form-label">Credentials</div>
            {!local && (
              <div className="radio-group">
                {authChoice("password", "Password")}
                {authChoice("key", "SSH Key")}
              </div>
            )}
            {form.authType === "password" && (
              <div className="form-group">
                <input
                  className="form-input"
                  type="password"
                  placeholder="Password"
                  value={form.password}
                  onChange={(e) => set("password", e.target.value)}
                />
              </div>
            )}
            {form.authType === "key" && (
              <>
                <div className="form-group">
                  <select
                    className="form-input"
                    aria-label="Key file"
                    value={form.privateKeyPath}
                    onChange={(e) => set("privateKeyPath", e.target.value)}
                  >
                    {keys.length === 0 ? (
                      <option value="">No keys found in ~/.ssh</option>
                    ) : (
                      <>
                        {!keys.includes(form.privateKeyPath) && <option value={form.privateKeyPath} hidden />}
                        {keys.map((k) => (
                          <option key={k} value={k}>
                            {k.split("/").pop()}
                          </option>
                        ))}
                      </>
                    )}
                  </select>
                </div>
                <div className="form-group">
                  <input
                    className="form-input"
                    type="password"
                    placeholder="Passphrase (leave empty if none)"
                    value={form.passphrase}
                    onChange={(e) => set("passphrase", e.target.value)}
                  />
                </div>
              </>
            )}
            <div
              className={`host-modal__switch${form.agentForwarding ? " is-on" : ""}`}
              role="switch"
              tabIndex={0}
              aria-checked={form.agentForwarding}
              onClick={() => set("agentForwarding", !form.agentForwarding)}
              onKeyDown={(e) => {
                if (e.key === " " || e.key === "Enter") {
                  e.preventDefault();
                  set("agentForwarding", !form.agentForwarding);
                }
              }}
            >
              <span className="host-modal__switch-track" aria-hidden="true" />
              Agent forwarding (SSH -A)
            </div>
          </section>
        )}

        <section className="host-modal__section" aria-label="Environment Variables">
          <div className="form-label">Environment Variables</div>
          {form.environmentVariables.map((v, i) => (
            <div className="form-row host-modal__env" key={i}>
              <input className="form-input" placeholder="KEY" value={v.key} onChange={(e) => setVar(i, { key: e.target.value })} />
              <span>=</span>
              <input className="form-input" placeholder="value" value={v.value} onChange={(e) => setVar(i, { value: e.target.value })} />
              <button
                type="button"
                className="btn-icon"
                aria-label="Remove variable"
                onClick={() => set("environmentVariables", form.environmentVariables.filter((_, j) => j !== i))}
              >
                <i className="codicon codicon-close" aria-hidden="true" />
              </button>
            </div>
          ))}
          <button
            type="button"
            className="btn btn-ghost"
            onClick={() => set("environmentVariables", [...form.environmentVariables, { key: "", value: "" }])}
          >
            Add variable
          </button>
        </section>

        <div className="modal-actions">
          <button type="button" className="btn btn-ghost" onClick={() => close()}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" disabled={secrets !== "ready" || saving} onClick={save}>
            Save
          </button>
        </div>
      </div>
    </div>
  );
}
