// The one WebSocket to the collaboration relay, and the pacing of what leaves on it. Frames go through a
// SendQueue: joined stream output, at most a hundred frames a second, nothing more while the socket holds
// too much unsent. The first frame ("auth") goes at once. Owns its timers; dispose() ends everything.

import { SendQueue } from "../../lib/collab/sendQueue";

export interface SocketLike {
  readonly readyState: number;
  readonly bufferedAmount: number;
  send(text: string): void;
  close(code?: number, reason?: string): void;
  onopen: ((ev: unknown) => void) | null;
  onmessage: ((ev: { data: unknown }) => void) | null;
  onerror: ((ev: unknown) => void) | null;
  onclose: ((ev: { code: number; reason: string }) => void) | null;
}

export type SocketFactory = (url: string) => SocketLike;

export interface CollabSocketHandlers {
  open(): void;
  message(text: unknown): void;
  error(): void;
  close(code: number, reason: string): void;
}

const OPEN = 1;

let factory: SocketFactory = (url) => new WebSocket(url) as unknown as SocketLike;

/** Tests put a fake socket in place of the page's WebSocket. */
export function setCollabSocketFactory(next: SocketFactory | null): void {
  factory = next ?? ((url) => new WebSocket(url) as unknown as SocketLike);
}

export class CollabSocket {
  private readonly ws: SocketLike;
  private readonly queue = new SendQueue(Date.now());
  private timer: ReturnType<typeof setTimeout> | null = null;
  private drainQueued = false;
  private disposed = false;

  constructor(url: string, handlers: CollabSocketHandlers) {
    this.ws = factory(url);
    this.ws.onopen = () => handlers.open();
    this.ws.onmessage = (ev) => handlers.message(ev.data);
    this.ws.onerror = () => handlers.error();
    this.ws.onclose = (ev) => {
      this.dispose();
      handlers.close(ev.code, ev.reason);
    };
  }

  get isOpen(): boolean {
    return !this.disposed && this.ws.readyState === OPEN;
  }

  /** Sent now, ahead of anything queued (only the first frame needs it). */
  sendNow(frame: object): void {
    if (this.isOpen) this.ws.send(JSON.stringify(frame));
  }

  /** A frame within the bound, sent in order; dropped silently while the socket is not open. */
  send(frame: object): void {
    if (!this.isOpen) return;
    this.queue.pushFrame(frame);
    this.schedule();
  }

  /** A stream's terminal output; joined with what of it still waits. */
  sendStream(stream: string, text: string): void {
    if (!this.isOpen) return;
    this.queue.pushStream(stream, text);
    this.schedule();
  }

  dropStreams(keep: (stream: string) => boolean): void {
    this.queue.dropStreams(keep);
  }

  waitingStreamChars(): number {
    return this.queue.waitingStreamChars();
  }

  close(): void {
    this.ws.close();
  }

  dispose(): void {
    this.disposed = true;
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    this.queue.clear();
  }

  // Output queued within one task leaves together: the drain runs in a microtask.
  private schedule(): void {
    if (this.timer || this.drainQueued) return;
    this.drainQueued = true;
    queueMicrotask(() => {
      this.drainQueued = false;
      this.drain();
    });
  }

  private drain(): void {
    this.timer = null;
    if (!this.isOpen) return;
    const { frames, waitMs } = this.queue.drain(Date.now(), this.ws.bufferedAmount);
    for (const f of frames) this.ws.send(f);
    if (waitMs !== null) this.timer = setTimeout(() => this.drain(), waitMs);
  }
}
