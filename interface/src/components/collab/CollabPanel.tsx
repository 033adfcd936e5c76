// The collaboration panel: share the focused pane or the workspace, join by code, answer invitations, manage
// who may type, and chat. Everything it shows is the collaboration store's; everything it does is an action
// of the collaboration client.

import { useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import {
  clearError, clearLastGuestCode, connect, dismissInvite, getMyUsername, grant, invite, join, leave, sendChat, share,
} from "../../actions/collab/collabClient";
import { collabSoundEnabled, setCollabSoundEnabled } from "../../services/collab/collabSound";
import { useCollabStore } from "../../store/useCollabStore";
import type { CollabChatMsg, ShareDescriptor } from "../../types/collab";
import { useCopied } from "../plugins/useCopied";

export interface CollabPanelProps {
  paneShare: ShareDescriptor | null;
  workspaceShare: ShareDescriptor | null;
}

const CODE_LENGTH = 6;
const STICK_TO_END_PX = 60;

const clock = (ts: number) => new Date(ts).toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" });
const initial = (name: string) => (name.trim() ? name.trim()[0].toUpperCase() : "?");

export function CollabPanel({ paneShare, workspaceShare }: CollabPanelProps) {
  const session = useCollabStore((s) => s.session);
  const error = useCollabStore((s) => s.error);
  const lastGuestCode = useCollabStore((s) => s.lastGuestCode);
  const invites = useCollabStore((s) => s.invites);
  const [sound, setSound] = useState(collabSoundEnabled);

  const flipSound = () => {
    setCollabSoundEnabled(!sound);
    setSound(!sound);
  };

  return (
    <aside className="collab-panel" aria-label="Collaboration">
      <header className="collab-panel__header">
        <i className="codicon codicon-organization" aria-hidden="true" />
        <span>Collaboration</span>
      </header>
      <div className="collab-panel__body">
        {error && (
          <div className="collab-banner" role="alert">
            <span>{error}</span>
            <button type="button" className="btn btn-ghost" onClick={() => { clearError(); void connect(); }}>
              Try again
            </button>
          </div>
        )}
        {!session && lastGuestCode && (
          <div className="collab-card">
            <div className="collab-card__title">Session available</div>
            <code className="collab-card__code">{lastGuestCode}</code>
            <div className="collab-card__actions">
              <button type="button" className="btn btn-primary" onClick={() => void join(lastGuestCode)}>
                Rejoin
              </button>
              <button type="button" className="btn btn-ghost" aria-label="Dismiss" onClick={clearLastGuestCode}>
                Dismiss
              </button>
            </div>
          </div>
        )}
        {invites.map((i) => (
          <div key={i.code} className="collab-card collab-card--invite">
            <div className="collab-card__title">
              <strong>{i.from}</strong> invited you to a {i.kind} session
            </div>
            <div className="collab-card__actions">
              <button type="button" className="btn btn-primary" onClick={() => void join(i.code)}>
                Join
              </button>
              <button type="button" className="btn btn-ghost" onClick={() => dismissInvite(i.code)}>
                Dismiss
              </button>
            </div>
          </div>
        ))}
        {session ? <SessionSection /> : <StartSection paneShare={paneShare} workspaceShare={workspaceShare} />}
      </div>
      <footer className="collab-panel__footer">
        <button
          type="button"
          className={`collab-sound${sound ? " is-on" : ""}`}
          aria-pressed={sound}
          title={sound ? "Notification sounds on" : "Notification sounds off"}
          aria-label={sound ? "Turn notification sounds off" : "Turn notification sounds on"}
          onClick={flipSound}
        >
          <i className={`codicon ${sound ? "codicon-unmute" : "codicon-mute"}`} aria-hidden="true" />
        </button>
        {session && (
          <button type="button" className="btn btn-danger collab-panel__leave" onClick={leave}>
            {session.role === "host" ? "End session" : "Leave session"}
          </button>
        )}
      </footer>
    </aside>
  );
}

function StartSection({ paneShare, workspaceShare }: CollabPanelProps) {
  const [code, setCode] = useState("");
  const blank = !code.trim();
  const submit = () => {
    if (!blank) void join(code);
  };
  return (
    <>
      <section className="collab-section">
        <h3 className="collab-section__title">Share</h3>
        {paneShare ? (
          <button type="button" className="collab-share" onClick={() => void share(paneShare)}>
            <span>Share {paneShare.kind}</span>
            <span className="collab-share__sub">{paneShare.title}</span>
          </button>
        ) : (
          <p className="collab-hint">Focus a terminal or SFTP pane to share it</p>
        )}
        {workspaceShare && (
          <button type="button" className="collab-share" onClick={() => void share(workspaceShare)}>
            <span>Share workspace ({workspaceShare.panes.length} panes)</span>
          </button>
        )}
      </section>
      <section className="collab-section">
        <h3 className="collab-section__title">Join</h3>
        <FieldRow
          className="collab-input collab-input--code"
          placeholder="______"
          label="Session code"
          value={code}
          maxLength={CODE_LENGTH}
          onChange={(text) => setCode(text.toUpperCase().slice(0, CODE_LENGTH))}
          onSubmit={submit}
          button={{ text: "Join", className: "btn btn-primary", label: "Join session", title: "Join" }}
        />
      </section>
    </>
  );
}

// A one-line field whose Enter, like its button, submits a non-blank text.
function FieldRow({ className, placeholder, label, value, maxLength, onChange, onSubmit, button }: {
  className: string; placeholder: string; label: string; value: string; maxLength?: number;
  onChange(text: string): void; onSubmit(): void; button: { text: string; className: string; label?: string; title?: string };
}) {
  const blank = !value.trim();
  return (
    <div className="collab-row">
      <input
        className={className}
        placeholder={placeholder}
        aria-label={label}
        value={value}
        maxLength={maxLength}
        spellCheck={false}
        autoComplete="off"
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && !blank) onSubmit();
        }}
      />
      <button type="button" className={button.className} aria-label={button.label} title={button.title} disabled={blank} onClick={onSubmit}>
        {button.text}
      </button>
    </div>
  );
}

function SessionSection() {
  const session = useCollabStore((s) => s.session)!;
  const members = useCollabStore((s) => s.members);
  const [copied, copy] = useCopied(1_500);
  const [name, setName] = useState("");
  const hosting = session.role === "host";
  const sendInvite = () => {
    if (!name.trim()) return;
    invite(name);
    setName("");
  };
  return (
    <>
      {hosting && (
        <section className="collab-section">
          <h3 className="collab-section__title">Invite code</h3>
          <button
            type="button"
            className="collab-code"
            aria-label={`Invite code ${session.code.split("").join(" ")}. Click to copy.`}
            onClick={() => copy(session.code)}
          >
            <code>{session.code}</code>
            <span className="collab-code__tag">{copied ? "copied" : "copy"}</span>
          </button>
          <FieldRow
            className="collab-input"
            placeholder="Invite by username"
            label="Invite by username"
            value={name}
            onChange={setName}
            onSubmit={sendInvite}
            button={{ text: "Invite", className: "btn btn-ghost" }}
          />
        </section>
      )}
      <section className="collab-section">
        <h3 className="collab-section__title">Participants ({members.length})</h3>
        <ul className="collab-members">
          {members.map((m) => (
            <li key={m.connId} className="collab-member">
              <span className="collab-member__avatar" aria-hidden="true">{initial(m.username)}</span>
              <span className="collab-member__name">{m.username}</span>
              {m.role === "host" && <span className="collab-badge">host</span>}
              {m.role === "guest" && m.canWrite && <span className="collab-badge collab-badge--typing">typing</span>}
              {hosting && m.role === "guest" && (
                <button
                  type="button"
                  className={`collab-grant${m.canWrite ? " is-on" : ""}`}
                  aria-label={m.canWrite ? `Revoke typing for ${m.username}` : `Allow ${m.username} to type`}
                  onClick={() => grant(m.connId, !m.canWrite)}
                >
                  {m.canWrite ? "Can type" : "View only"}
                </button>
              )}
            </li>
          ))}
        </ul>
      </section>
      <ChatSection />
    </>
  );
}

function ChatSection() {
  const chat = useCollabStore((s) => s.chat);
  const [text, setText] = useState("");
  const [replyTo, setReplyTo] = useState<CollabChatMsg | null>(null);
  const field = useRef<HTMLInputElement>(null);
  const log = useRef<HTMLDivElement>(null);
  const nearEnd = useRef(true);
  const myName = getMyUsername();

  // Whether the log sat near its end is read before the new message is drawn.
  useLayoutEffect(() => {
    const el = log.current;
    if (el && nearEnd.current) el.scrollTop = el.scrollHeight;
  }, [chat.length]);
  const onScroll = () => {
    const el = log.current;
    if (el) nearEnd.current = el.scrollHeight - el.scrollTop - el.clientHeight <= STICK_TO_END_PX;
  };

  const submit = () => {
    if (!text.trim()) return;
    sendChat(text, replyTo ? { from: replyTo.from, text: replyTo.text } : undefined);
    setText("");
    setReplyTo(null);
  };
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Escape") setReplyTo(null);
    else if (e.key === "Enter") submit();
  };

  return (
    <section className="collab-section collab-chat">
      <h3 className="collab-section__title">Chat</h3>
      <div ref={log} className="collab-chat__log" aria-label="Chat messages" role="log" onScroll={onScroll}>
        {chat.length === 0 && <p className="collab-hint">No messages yet. Say hi.</p>}
        {chat.map((m, i) => {
          const own = m.from === myName;
          const first = i === 0 || chat[i - 1].from !== m.from;
          return (
            <div key={`${i}-${m.ts}`} className={`collab-msg${own ? " is-own" : ""}${m.pending ? " is-pending" : ""}`}>
              {first && !own && (
                <div className="collab-msg__head">
                  <span className="collab-msg__from">{m.from}</span>
                  <span className="collab-msg__time">{m.pending ? "sending…" : clock(m.ts)}</span>
                </div>
              )}
              {m.replyTo && (
                <blockquote className="collab-msg__quote">
                  <span className="collab-msg__from">{m.replyTo.from}</span> {m.replyTo.text}
                </blockquote>
              )}
              <div className="collab-msg__text">{m.text}</div>
              <button
                type="button"
                className="collab-msg__reply"
                aria-label="Reply"
                onClick={() => {
                  setReplyTo(m);
                  field.current?.focus();
                }}
              >
                <i className="codicon codicon-reply" aria-hidden="true" />
              </button>
            </div>
          );
        })}
      </div>
      {replyTo && (
        <div className="collab-reply">
          <span className="collab-msg__from">{replyTo.from}</span>
          <span className="collab-reply__text">{replyTo.text}</span>
          <button type="button" className="collab-reply__cancel" aria-label="Cancel reply" onClick={() => setReplyTo(null)}>
            ×
          </button>
        </div>
      )}
      <div className="collab-row">
        <input
          ref={field}
          className="collab-input"
          placeholder={replyTo ? `Reply to ${replyTo.from}…` : "Message…"}
          aria-label="Chat message"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={onKey}
        />
        <button type="button" className="btn btn-primary" aria-label="Send message" disabled={!text.trim()} onClick={submit}>
          <i className="codicon codicon-send" aria-hidden="true" />
        </button>
      </div>
    </section>
  );
}
