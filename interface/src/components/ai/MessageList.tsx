// The conversation: user and assistant messages, tool and compaction cards, then the confirmations the tools
// wait on, the question box, the error line and the thinking indicator.

import { memo, useEffect, useRef, useState } from "react";
import type { AIChatPanelController } from "../../actions/ai/useAIChatPanelController";
import { THINKING_PHASES, toolCardLabel, WELCOME_TEXT } from "../../lib/ai/chat/panelRules";
import { pickNextRandom } from "../../lib/ai/context/contextText";
import type { AssistantDisplayMsg, CompactionDisplayMsg, DisplayMsg, ToolDisplayMsg, UserDisplayMsg } from "../../lib/ai/conversation";
import type { FileDiffPreview } from "../../lib/ai/tools/fileDiff";
import type { PendingCommand } from "../../services/ai/confirmations";
import { DiffView } from "./DiffView";
import { Markdown } from "./Markdown";

const OUTPUT_LINES = 8;

// Props stay the same objects between streamed chunks, so only the message that changed renders again.
const UserMessage = memo(function UserMessage({ message, index, onFork }: { message: UserDisplayMsg; index: number; onFork?: (index: number) => void }) {
  return (
    <div className="ai-msg ai-msg--user">
      <div className="ai-msg__head">
        <span>You</span>
        {onFork && <button type="button" className="ai-msg__fork" title="Fork conversation from here" onClick={() => onFork(index)}>fork</button>}
      </div>
      {message.contextLabels?.length ? (
        <div className="ai-msg__chips">{message.contextLabels.map((l) => <span key={l} className="ai-chip">{l}</span>)}</div>
      ) : null}
      {message.attachments?.length ? (
        <div className="ai-msg__images">
          {message.attachments.map((a) => (a.dataUrl
            ? <img key={a.id} src={a.dataUrl} alt={a.name} className="ai-thumb" />
            : <span key={a.id} className="ai-chip ai-chip--missing" title="Images are not kept in the history">{a.name} (not kept)</span>))}
        </div>
      ) : null}
      <pre className="ai-msg__text">{message.content}</pre>
    </div>
  );
});

function BlinkingCursor() {
  return <span className="ai-cursor" aria-hidden="true">|</span>;
}

const AssistantMessage = memo(function AssistantMessage({ message, streaming }: { message: AssistantDisplayMsg; streaming: boolean }) {
  return (
    <div className={`ai-msg ai-msg--assistant${streaming ? " is-streaming" : ""}`}>
      <Markdown text={message.content} />
      {streaming && <BlinkingCursor />}
      {message.toolBatchSummary && <div className="ai-msg__batch">{message.toolBatchSummary}</div>}
    </div>
  );
});

function statusMark(m: ToolDisplayMsg): string {
  if (m.undone) return "↩";
  if (m.status === "error") return "✕";
  if (m.status === "cancelled") return "−";
  return "✓";
}

function ToolOutput({ output }: { output: string }) {
  const [open, setOpen] = useState(false);
  const lines = output.split("\n");
  const more = lines.length - OUTPUT_LINES;
  return (
    <>
      <pre className="ai-tool__output">{open || more <= 0 ? output : lines.slice(0, OUTPUT_LINES).join("\n")}</pre>
      {more > 0 && (
        <button type="button" className="ai-panel__toggle" onClick={() => setOpen(!open)}>
          {open ? "↑ collapse" : `↓ show ${more} more lines`}
        </button>
      )}
    </>
  );
}

const ToolCard = memo(function ToolCard({ message, onUndo, onOpen }: {
  message: ToolDisplayMsg; onUndo?: (message: ToolDisplayMsg) => void; onOpen: (sessionId: string | null | undefined, path: string) => void;
}) {
  const label = toolCardLabel(message.command);
  const diff = message.fileDiff as FileDiffPreview | undefined;
  return (
    <div className={`ai-tool ai-tool--${message.undone ? "undone" : message.status}`} data-tool-call={message.toolCallId ?? ""}>
      <div className="ai-tool__head">
        <span className="ai-tool__label">{label}</span>
        <code className="ai-tool__command" title={message.command}>{message.command}</code>
        <span className="ai-tool__status" aria-label={`status ${message.undone ? "undone" : message.status}`}>{statusMark(message)}</span>
        {onUndo && <button type="button" className="ai-tool__undo" onClick={() => onUndo(message)}>undo</button>}
      </div>
      {diff?.blocks ? <DiffView diff={diff} onOpen={message.sessionId ? (p) => onOpen(message.sessionId, p) : undefined} /> : message.output ? <ToolOutput output={message.output} /> : null}
    </div>
  );
});

function CompactionCard({ message }: { message: CompactionDisplayMsg }) {
  const [open, setOpen] = useState(false);
  return (
    <div className="ai-compaction">
      <button type="button" className="ai-compaction__head" onClick={() => setOpen(!open)}>
        Context compacted — {message.omittedCount} messages summarized
      </button>
      {open && <pre className="ai-compaction__summary">{message.summary}</pre>}
    </div>
  );
}

function ConfirmationCard({ entry, onAnswer }: { entry: PendingCommand; onAnswer(approved: boolean, always?: boolean): void }) {
  const write = !!entry.fileDiff;
  return (
    <div className="ai-confirm" role="group" aria-label={write ? "Write confirmation" : "Command confirmation"}>
      <div className="ai-confirm__title">{write ? `Write file on ${entry.hostLabel}?` : `Run command on ${entry.hostLabel}?`}</div>
      {write ? <DiffView diff={entry.fileDiff!} /> : <pre className="ai-confirm__command">$ {entry.command}</pre>}
      {entry.warning && <div className="ai-confirm__warning">{entry.warning}</div>}
      <div className="ai-confirm__actions">
        <button type="button" className="ai-btn ai-btn--primary" onClick={() => onAnswer(true)}>{write ? "Write" : "Run"}</button>
        <button type="button" className="ai-btn" onClick={() => onAnswer(true, true)}>Always allow</button>
        <button type="button" className="ai-btn" onClick={() => onAnswer(false)}>Cancel</button>
      </div>
    </div>
  );
}

function QuestionBox({ question, options, onAnswer }: { question: string; options?: string[]; onAnswer(answer: string): void }) {
  const [text, setText] = useState("");
  const answer = () => {
    if (text.trim()) onAnswer(text.trim());
  };
  return (
    <div className="ai-question" role="group" aria-label="AI needs clarification">
      <div className="ai-question__title">AI needs clarification</div>
      <div className="ai-question__text">{question}</div>
      {options?.length ? (
        <div className="ai-question__options">
          {options.map((o) => <button key={o} type="button" className="ai-btn" onClick={() => onAnswer(o)}>{o}</button>)}
        </div>
      ) : (
        <div className="ai-question__form">
          <input value={text} placeholder="Type your answer..." onChange={(e) => setText(e.target.value)} onKeyDown={(e) => e.key === "Enter" && answer()} />
          <button type="button" className="ai-btn ai-btn--primary" onClick={answer}>Answer</button>
        </div>
      )}
    </div>
  );
}

// A phrase replaced every 1.8–2.4 s; once text streams it fades out, but only after 300 ms on screen.
function ThinkingIndicator({ hasText }: { hasText: boolean }) {
  const [phrase, setPhrase] = useState(() => pickNextRandom(THINKING_PHASES, null));
  const [fading, setFading] = useState(false);
  const [gone, setGone] = useState(false);
  const shownAt = useRef(Date.now());
  useEffect(() => {
    if (hasText) return;
    let timer: ReturnType<typeof setTimeout>;
    const next = () => {
      timer = setTimeout(() => {
        setFading(true);
        timer = setTimeout(() => {
          setPhrase((p) => pickNextRandom(THINKING_PHASES, p));
          setFading(false);
          next();
        }, 120);
      }, 1800 + Math.floor(Math.random() * 600));
    };
    next();
    return () => clearTimeout(timer);
  }, [hasText]);
  useEffect(() => {
    if (!hasText) return;
    const wait = Math.max(0, 300 - (Date.now() - shownAt.current));
    const timer = setTimeout(() => setGone(true), wait + 180);
    return () => clearTimeout(timer);
  }, [hasText]);
  if (gone) return null;
  return <div className={`ai-thinking${fading || hasText ? " is-fading" : ""}`}>{phrase}</div>;
}

export function MessageList({ c }: { c: AIChatPanelController }) {
  const end = useRef<HTMLDivElement>(null);
  useEffect(() => {
    end.current?.scrollIntoView?.({ behavior: "smooth", block: "end" });
  }, [c.messages, c.confirmations]);
  if (c.available === null) return <div className="ai-panel__messages"><div className="ai-panel__loading">Loading…</div></div>;
  if (c.available.length === 0) {
    return (
      <div className="ai-panel__messages">
        <div className="ai-panel__nokey">
          <div>No API keys.</div>
          <button type="button" className="ai-panel__link" onClick={c.openSettings}>Go to Settings → AI tab.</button>
        </div>
        <div className="ai-msg ai-msg--assistant"><Markdown text={WELCOME_TEXT} /></div>
      </div>
    );
  }
  const last = c.messages[c.messages.length - 1];
  const streamingText = c.loading && last?.kind === "assistant" && !!last.content;
  return (
    <div className="ai-panel__messages">
      {c.messages.map((m: DisplayMsg, i) => {
        const key = m.id ?? String(i);
        switch (m.kind) {
          case "user":
            return <UserMessage key={key} message={m} index={i} onFork={c.loading ? undefined : c.forkConversationAt} />;
          case "assistant": {
            const isLast = i === c.lastAssistantIndex;
            if (isLast && c.loading && !m.content) return null;
            if (!m.content && !m.toolBatchSummary) return null;
            return <AssistantMessage key={key} message={m} streaming={isLast && c.loading && i === c.messages.length - 1} />;
          }
          case "tool": {
            const canUndo = m.status === "approved" && !m.undone && !!m.sessionId && typeof m.undoSnapshot?.content === "string";
            return <ToolCard key={key} message={m} onUndo={canUndo ? c.undoWrite : undefined} onOpen={c.openDiffFile} />;
          }
          case "compaction":
            return <CompactionCard key={key} message={m} />;
        }
      })}
      {c.confirmations.map((entry) => (
        <ConfirmationCard key={entry.id} entry={entry} onAnswer={(approved, always) => c.answerConfirmation(entry.id, approved, always)} />
      ))}
      {c.question && <QuestionBox key={c.question.id} question={c.question.question} options={c.question.options} onAnswer={c.answerQuestion} />}
      {c.error && (
        <div className="ai-panel__error" role="alert">
          <span>{c.error}</span>
          {!c.loading && c.messages.some((m) => m.kind === "user") && (
            <button type="button" className="ai-btn" onClick={c.retryLastMessage}>Retry</button>
          )}
        </div>
      )}
      {c.loading && <ThinkingIndicator hasText={streamingText} />}
      <div ref={end} />
    </div>
  );
}
