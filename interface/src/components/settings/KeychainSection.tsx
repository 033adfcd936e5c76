// The "keychain" tab: the saved hosts that have a stored password or passphrase, each with a way to clear it.
// A store that cannot be read is said so, not shown as empty, and only rows whose read succeeded can be
// cleared.

import { useCallback, useEffect, useRef, useState } from "react";
import { gateway } from "../../platform/gateway";
import { useAppStore } from "../../store/useAppStore";
import { SectionLabel } from "./SectionLabel";

export const CREDS_READ_FAILED = "Could not read stored credentials: ";

interface CredentialRow {
  hostId: string;
  hostName: string;
  hostname: string;
  hasPassword: boolean;
  hasPassphrase: boolean;
}

const failureText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function KeychainSection() {
  const hosts = useAppStore((s) => s.hosts);
  const [rows, setRows] = useState<CredentialRow[]>([]);
  const [readError, setReadError] = useState<string | null>(null);
  const [clearing, setClearing] = useState<string | null>(null);
  const generation = useRef(0);

  const refresh = useCallback(async () => {
    const run = ++generation.current;
    // Asked all at once: one round trip per host in turn made a long host list slow to appear.
    const reads = await Promise.allSettled(hosts.map((host) => gateway().creds.get(host.id)));
    if (run !== generation.current) return;
    const found: CredentialRow[] = [];
    let failure: string | null = null;
    reads.forEach((read, i) => {
      if (read.status === "rejected") {
        failure ??= failureText(read.reason);
        return;
      }
      const host = hosts[i];
      const hasPassword = !!read.value?.password;
      const hasPassphrase = !!read.value?.passphrase;
      if (hasPassword || hasPassphrase)
        found.push({ hostId: host.id, hostName: host.name, hostname: host.hostname, hasPassword, hasPassphrase });
    });
    setRows(found);
    setReadError(failure);
  }, [hosts]);

  useEffect(() => {
    void refresh();
    return () => {
      generation.current++;
    };
  }, [refresh]);

  const clear = async (hostId: string) => {
    setClearing(hostId);
    try {
      await gateway().creds.set(hostId, {});
      await refresh();
    } catch (e) {
      setReadError(failureText(e));
    } finally {
      setClearing(null);
    }
  };

  return (
    <section className="settings-v2__section">
      <SectionLabel>Stored Credentials</SectionLabel>
      {readError && (
        <div className="settings-v2__card settings-v2__card--error" role="alert">
          {CREDS_READ_FAILED + readError}
        </div>
      )}
      {rows.length === 0 && !readError && <div className="settings-v2__card settings-v2__card--dashed">No credentials stored</div>}
      {rows.map((row) => (
        <div key={row.hostId} className="settings-v2__card" aria-label={`Credentials of ${row.hostName}`}>
          <div className="settings-v2__card-text">
            <div className="settings-v2__card-title">{row.hostName}</div>
            <div className="settings-v2__card-subtitle">{row.hostname}</div>
          </div>
          <div className="settings-v2__card-controls">
            {row.hasPassword && <span className="settings-v2__badge">password</span>}
            {row.hasPassphrase && <span className="settings-v2__badge">passphrase</span>}
            <button
              type="button"
              className="btn btn-ghost btn-sm"
              aria-label={`Clear credentials for ${row.hostName}`}
              disabled={clearing === row.hostId}
              onClick={() => void clear(row.hostId)}
            >
              {clearing === row.hostId ? "Clearing..." : "Clear"}
            </button>
          </div>
        </div>
      ))}
    </section>
  );
}
