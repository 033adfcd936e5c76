// A guest's main area: the host's shared layout drawn as live mirrors. Terminals are mirrored through the
// relay, an SFTP pane is the ordinary file panel on the relay's transport (a read-only list for a guest who
// may not write), and a browser pane follows the host's address.

import { useEffect, useMemo, useRef, useState, type FormEvent } from "react";
import { leave, requestKindSwitch, broadcastBrowserUrlAsGuest } from "../../actions/collab/collabClient";
import { createCollabSftpTransport } from "../../actions/collab/collabSftpTransport";
import { sharedKindFromLayout } from "../../lib/collab/layout";
import { useCollabStore } from "../../store/useCollabStore";
import type { CollabLayout, CollabPaneKind, CollabTree } from "../../types/collab";
import { SftpPanel } from "../sftp/SftpPanel";
import { UNREADABLE_NAME_TOOLTIP } from "../sftp/TreeRow";
import { CollabMirrorTerminal } from "./CollabMirrorTerminal";
import "./collab.css";

type Switchable = Exclude<CollabPaneKind, "browser">;

export function CollabGuestView() {
  const session = useCollabStore((s) => s.session);
  const layout = useCollabStore((s) => s.layout);
  const canWrite = useCollabStore((s) => s.canWrite);
  const connected = useCollabStore((s) => s.connStatus === "connected");
  const pending = useCollabStore((s) => s.pendingKindSwitch);
  if (!session || session.role !== "guest") return null;
  if (!layout) return <div className="collab-guest collab-guest--waiting">Connecting to the session…</div>;
  const single = layout.tree.type === "leaf";
  const onScreen = sharedKindFromLayout(layout, session.kind);
  const canToggle = canWrite && connected && single && (onScreen === "terminal" || onScreen === "sftp");
  return (
    <div className="collab-guest">
      <Tree tree={layout.tree} layout={layout} canToggle={canToggle} canWrite={canWrite} pending={single ? pending : null} />
    </div>
  );
}

interface CellProps {
  layout: CollabLayout;
  canToggle: boolean;
  canWrite: boolean;
  pending: Switchable | null;
}

function Tree({ tree, ...rest }: CellProps & { tree: CollabTree }) {
  if (tree.type === "leaf") return <GuestPane paneId={tree.paneId} {...rest} />;
  const [a, b] = tree.type === "horizontal" ? [tree.left, tree.right] : [tree.top, tree.bottom];
  return (
    <div className={`collab-split collab-split--${tree.type}`}>
      <div className="collab-split__cell"><Tree tree={a} {...rest} /></div>
      <div className="collab-split__cell"><Tree tree={b} {...rest} /></div>
    </div>
  );
}

function GuestPane({ paneId, layout, canToggle, canWrite, pending }: CellProps & { paneId: string }) {
  const entry = layout.panes[paneId];
  if (!entry) return <div className="collab-pane collab-pane--missing">This pane isn't shared.</div>;
  const switching = pending !== null && pending !== entry.kind;
  const pressed = pending ?? entry.kind;
  return (
    <div className="collab-pane" data-collab-pane={paneId}>
      <div className="collab-pane__header">
        <div className="collab-pane__identity">
          <span className="collab-pane__title" title={entry.title}>{entry.title}</span>
          {entry.meta && <span className="collab-pane__meta">{entry.meta}</span>}
        </div>
        {entry.kind !== "browser" && (
          <div className="collab-pane__modes" role="group" aria-label="Pane mode">
            {(["terminal", "sftp"] as const).map((kind) => (
              <button
                key={kind}
                type="button"
                className={`collab-pane__mode${pressed === kind ? " is-active" : ""}`}
                aria-pressed={pressed === kind}
                disabled={!canToggle || (pending !== null && pending !== kind)}
                onClick={() => requestKindSwitch(kind)}
              >
                {kind === "terminal" ? "Terminal" : "SFTP"}
              </button>
            ))}
          </div>
        )}
        <button type="button" className="collab-pane__close" title="Leave this session" aria-label="Leave session" onClick={leave}>
          ×
        </button>
      </div>
      <div className={`collab-pane__body${switching ? " is-switching" : ""}`}>
        {entry.kind === "terminal" && <CollabMirrorTerminal stream={paneId} canWrite={canWrite} />}
        {entry.kind === "sftp" && (canWrite ? <GuestSftp stream={paneId} /> : <ReadOnlyListing stream={paneId} />)}
        {entry.kind === "browser" && <BrowserMirror stream={paneId} />}
      </div>
    </div>
  );
}

// The panel opens in the folder the host shows, so it waits for the host's first listing.
function GuestSftp({ stream }: { stream: string }) {
  const transport = useMemo(() => createCollabSftpTransport(stream), [stream]);
  const hostPath = useCollabStore((s) => s.sftpByStream[stream]?.path);
  const [initialPath, setInitialPath] = useState(hostPath);
  useEffect(() => {
    if (initialPath === undefined && hostPath !== undefined) setInitialPath(hostPath);
  }, [hostPath, initialPath]);
  if (initialPath === undefined) return <div className="collab-guest__note">Waiting for the host to open a folder…</div>;
  return <SftpPanel paneId={stream} sessionId={stream} transport={transport} initialPath={initialPath} />;
}

function ReadOnlyListing({ stream }: { stream: string }) {
  const listing = useCollabStore((s) => s.sftpByStream[stream]);
  if (!listing) return <div className="collab-guest__note">Waiting for the host to open a folder…</div>;
  return (
    <div className="collab-listing">
      <div className="collab-listing__path">{listing.path || "/"}</div>
      <ul className="collab-listing__rows">
        {listing.files.map((f, i) => (
          <li
            key={`${i}-${f.name}`}
            className={`collab-listing__row${f.nameUnreadable ? " is-unreadable" : ""}`}
            title={f.nameUnreadable ? UNREADABLE_NAME_TOOLTIP : undefined}
          >
            <span className="collab-listing__type">{f.type === "d" ? "dir" : "file"}</span>
            <span className="collab-listing__name">{f.name}</span>
          </li>
        ))}
      </ul>
      {!!listing.omitted && <div className="collab-listing__more">{listing.omitted} more entries not shown</div>}
    </div>
  );
}

function BrowserMirror({ stream }: { stream: string }) {
  const shared = useCollabStore((s) => s.browserUrlByStream[stream] ?? "");
  const [shown, setShown] = useState(shared);
  const [text, setText] = useState(shared);
  const shownRef = useRef(shown);
  useEffect(() => {
    if (!shared || shared === shownRef.current) return;
    shownRef.current = shared;
    setShown(shared);
    setText(shared);
  }, [shared]);
  const submit = (e: FormEvent) => {
    e.preventDefault();
    const trimmed = text.trim();
    if (!trimmed) return;
    const url = /^https?:\/\//i.test(trimmed) || trimmed.startsWith("about:") ? trimmed : `https://${trimmed}`;
    shownRef.current = url;
    setShown(url);
    setText(url);
    broadcastBrowserUrlAsGuest(stream, url);
  };
  return (
    <div className="collab-browser">
      <form className="collab-browser__bar" onSubmit={submit}>
        <input
          className="collab-input"
          placeholder="https://example.org"
          aria-label="Browser URL"
          spellCheck={false}
          autoComplete="off"
          value={text}
          onChange={(e) => setText(e.target.value)}
        />
        <button type="submit" className="btn btn-ghost">Go</button>
      </form>
      {shown ? (
        <iframe className="collab-browser__view" title="Shared browser" src={shown} referrerPolicy="no-referrer" />
      ) : (
        <div className="collab-guest__note">Enter a URL or wait for host to navigate</div>
      )}
    </div>
  );
}
