// The host editor: adds a host or edits one together with its stored secrets. Its state and rules live in
// actions/hosts/hostEditor and lib/hosts/hostForm; this draws the form.

import { useEffect, useMemo, useRef, type RefObject } from "react";
import { HostEditor } from "../../actions/hosts/hostEditor";
import { isLocalForm, withNewVariable, withoutVariable, withVariable, type HostForm } from "../../lib/hosts/hostForm";
import { LOCALHOST_HOST_ID, type AuthType, type Credentials, type Host } from "../../types/host";
import { useClosingDialog } from "../useClosingDialog";
import { useControllerView } from "../useControllerView";
import "./hostModal.css";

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

interface SectionProps {
  form: HostForm;
  set<K extends keyof HostForm>(key: K, value: HostForm[K]): void;
  local: boolean;
  authLocal: boolean;
}

type TextKey = "name" | "username" | "defaultPath" | "tags" | "startupSnippet" | "password" | "passphrase";

function TextField({ form, set, field, placeholder, secret = false }: Pick<SectionProps, "form" | "set"> & {
  field: TextKey;
  placeholder: string;
  secret?: boolean;
}) {
  return (
    <div className="form-group">
      <input
        className="form-input"
        type={secret ? "password" : undefined}
        placeholder={placeholder}
        value={form[field]}
        onChange={(e) => set(field, e.target.value)}
      />
    </div>
  );
}

function AddressSection({ form, set, local, authLocal, hostnameInput }: SectionProps & { hostnameInput: RefObject<HTMLInputElement> }) {
  return (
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
  );
}

function GeneralSection({ form, set, authLocal }: SectionProps) {
  return (
    <section className="host-modal__section" aria-label="General">
      <div className="form-label">General</div>
      <TextField form={form} set={set} field="name" placeholder="Label (display name)" />
      {!authLocal && (
        <TextField form={form} set={set} field="username" placeholder="Username" />
      )}
      <TextField form={form} set={set} field="defaultPath" placeholder="Default path (e.g. /var/www)" />
      <TextField form={form} set={set} field="tags" placeholder="Tags (e.g. production, web)" />
      <TextField form={form} set={set} field="startupSnippet" placeholder="Startup snippet (e.g. tmux attach)" />
    </section>
  );
}

function ConnectionSection({ form, set, authLocal }: SectionProps) {
  return (
    <section className="host-modal__section" aria-label="Connection">
      <div className="form-label">Connection</div>
      <div className="radio-group">
        <AuthChoice form={form} set={set} value="local" label="Local Shell" />
        <label className={`radio-opt${!authLocal ? " is-active" : ""}`}>
          <input type="radio" name="host-connection" checked={!authLocal} onChange={() => set("authType", "password")} />
          SSH
        </label>
      </div>
    </section>
  );
}

function CredentialsSection({ form, set, local, keys }: SectionProps & { keys: string[] }) {
  return (
    <section className="host-modal__section" aria-label="Credentials">
      <div className="form-label">Credentials</div>
      {!local && (
        <div className="radio-group">
          <AuthChoice form={form} set={set} value="password" label="Password" />
          <AuthChoice form={form} set={set} value="key" label="SSH Key" />
        </div>
      )}
      {form.authType === "password" && (
        <TextField form={form} set={set} field="password" placeholder="Password" secret />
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
          <TextField form={form} set={set} field="passphrase" placeholder="Passphrase (leave empty if none)" secret />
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
  );
}

function EnvironmentSection({ form, edit }: { form: HostForm; edit(change: (form: HostForm) => HostForm): void }) {
  return (
    <section className="host-modal__section" aria-label="Environment Variables">
      <div className="form-label">Environment Variables</div>
      {form.environmentVariables.map((v, i) => (
        <div className="form-row host-modal__env" key={i}>
          <input className="form-input" placeholder="KEY" value={v.key} onChange={(e) => edit((f) => withVariable(f, i, { key: e.target.value }))} />
          <span>=</span>
          <input className="form-input" placeholder="value" value={v.value} onChange={(e) => edit((f) => withVariable(f, i, { value: e.target.value }))} />
          <button
            type="button"
            className="btn-icon"
            aria-label="Remove variable"
            onClick={() => edit((f) => withoutVariable(f, i))}
          >
            <i className="codicon codicon-close" aria-hidden="true" />
          </button>
        </div>
      ))}
      <button
        type="button"
        className="btn btn-ghost"
        onClick={() => edit(withNewVariable)}
      >
        Add variable
      </button>
    </section>
  );
}

function AuthChoice({ form, set, value, label }: Pick<SectionProps, "form" | "set"> & { value: AuthType; label: string }) {
  return (
    <label className={`radio-opt${form.authType === value ? " is-active" : ""}`}>
      <input type="radio" name="host-auth" checked={form.authType === value} onChange={() => set("authType", value)} />
      {label}
    </label>
  );
}

export function HostModal({ isOpen, editingHost, onClose, onSave, saveError }: HostModalProps) {
  const editor = useMemo(() => new HostEditor(), []);
  const { form, keys, notice, saving, secrets } = useControllerView(editor);
  const { close, reopen, overlayProps } = useClosingDialog(onClose, isOpen);
  const hostnameInput = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!isOpen) return;
    reopen();
    editor.open(editingHost);
  }, [isOpen, editingHost, editor]);

  useEffect(() => {
    if (isOpen) hostnameInput.current?.focus();
  }, [isOpen, editingHost]);

  useEffect(() => {
    if (saveError) editor.showNotice(saveError);
  }, [saveError, editor]);

  if (!isOpen) return null;

  const set = <K extends keyof HostForm>(key: K, value: HostForm[K]) => editor.edit((f) => ({ ...f, [key]: value }));
  const local = isLocalForm(form, editingHost?.id === LOCALHOST_HOST_ID);
  const authLocal = form.authType === "local";
  const sections: SectionProps = { form, set, local, authLocal };
  const save = () => editor.save(editingHost?.id ?? crypto.randomUUID(), onSave);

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
        <AddressSection {...sections} hostnameInput={hostnameInput} />
        <GeneralSection {...sections} />
        {local && <ConnectionSection {...sections} />}
        {!authLocal && <CredentialsSection {...sections} keys={keys} />}
        <EnvironmentSection form={form} edit={(change) => editor.edit(change)} />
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
