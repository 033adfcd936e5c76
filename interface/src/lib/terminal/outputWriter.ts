// Everything a panel puts on its terminal goes through one writer, so shell output, history and the panel's
// own lines keep their order. Chunks that arrive in one task of the page are joined into one terminal write,
// and each chunk's promise settles once the terminal has parsed it: the shell channel waits on that promise
// before it gives the host credit for more output, so output never piles up unparsed in the terminal.
// A large text goes to the terminal in slices: xterm parses a written piece whole before it yields to the page,
// so several megabytes in one piece would hold up typing and drawing in every other pane. A visible terminal's
// slices are some tens of milliseconds of parsing each: xterm pays a fixed cost per write once it is open, and
// the page draws a frame between writes, which smaller slices multiply (16 KiB ones parse at about half the
// rate; 1 Mi-unit ones show a flood a quarter faster than 256 Ki-unit ones, at 20 frames a second instead of
// 27). A terminal nobody sees (`yielding`) is handed one small slice per task of the page instead, so its
// parsing goes on in short turns and never holds up a visible terminal's echo.

// UTF-16 code units per terminal write of a visible terminal, and of a yielding one.
export const MAX_WRITE_UNITS = 1024 * 1024;
export const YIELDING_WRITE_UNITS = 16 * 1024;

export interface TerminalSink {
  // Parses `data` some time later and then calls `parsed` (xterm's write callback).
  write(data: string, parsed: () => void): void;
}

export interface OutputWriterOptions {
  // Called once per terminal write with the joined text of the chunks that asked to be recorded.
  record?: (text: string) => void;
  // A sink that throws loses that write; the writer reports it and settles its chunks.
  onWriteError?: (error: unknown) => void;
  // Runs `flush` once the current task's work is done (a microtask by default).
  schedule?: (flush: () => void) => void;
  maxWriteUnits?: number;
  // Slice size while `yielding` (at most maxWriteUnits).
  yieldingWriteUnits?: number;
  // While true, the terminal is handed the next slice only in a later task, once it has parsed the last one.
  yielding?: () => boolean;
  // Runs `next` in a later task of the page (a message through a MessageChannel by default: unlike a timer it
  // is not held back by the browser's clamping of nested timers).
  later?: (next: () => void) => void;
}

// A later task through a message channel of its own; closed by the returned stop.
function messageTasks(): { later: (next: () => void) => void; stop: () => void } {
  const queued: (() => void)[] = [];
  let channel: MessageChannel | null = null;
  return {
    later: (next) => {
      if (!channel) {
        channel = new MessageChannel();
        channel.port1.onmessage = () => queued.shift()?.();
      }
      queued.push(next);
      channel.port2.postMessage(null);
    },
    stop: () => {
      channel?.port1.close();
      channel = null;
      queued.length = 0;
    },
  };
}

// Where a slice of at most `max` units from `start` ends (one unit further where a surrogate pair would be cut).
function sliceEnd(text: string, start: number, max: number): number {
  let end = Math.min(text.length, start + max);
  const last = text.charCodeAt(end - 1);
  if (end < text.length && last >= 0xd800 && last <= 0xdbff) end += 1;
  return end;
}

// One chunk given to write(): where its text ends in its batch's joined text, and its promise's settle.
interface Chunk {
  end: number;
  settle: () => void;
}

interface Batch {
  parts: string[];
  recorded: string[];
  chunks: Chunk[];
  units: number;
  settled: number; // chunks settled so far, from the first
}

// Settles the chunks of `batch` that end at or before `offset` of its joined text.
function settleTo(batch: Batch, offset: number): void {
  while (batch.settled < batch.chunks.length && batch.chunks[batch.settled].end <= offset) {
    batch.chunks[batch.settled++].settle();
  }
}

// A batch's joined text, handed to the terminal from `start` on; slices are cut as they are handed over, at
// the size the terminal's visibility asks for then.
interface Rest {
  batch: Batch;
  text: string;
  start: number;
}

export class OutputWriter {
  private next: Batch | null = null;
  // Written and not yet parsed; settled by dispose, since a disposed terminal calls back nothing.
  private readonly inFlight = new Set<Batch>();
  // Text not yet handed to the terminal, in order; a yielded slice is being parsed while `yielded` is set.
  private readonly rests: Rest[] = [];
  private yielded = false;
  private tasks: ReturnType<typeof messageTasks> | null = null;
  private disposed = false;

  constructor(
    private readonly sink: TerminalSink,
    private readonly options: OutputWriterOptions = {},
  ) {}

  // Queues `text` for the terminal; resolves once the terminal has parsed it or the writer is disposed. Each
  // chunk settles as soon as the slice holding its end is parsed, not with the whole joined write, so a shell
  // gets its credit back while the rest of a large batch is still being parsed and its next output arrives
  // before the terminal runs dry.
  write(text: string, record = false): Promise<void> {
    if (this.disposed) return Promise.resolve();
    if (!this.next) {
      this.next = { parts: [], recorded: [], chunks: [], units: 0, settled: 0 };
      (this.options.schedule ?? queueMicrotask)(() => this.flush());
    }
    const batch = this.next;
    batch.parts.push(text);
    batch.units += text.length;
    if (record) batch.recorded.push(text);
    return new Promise<void>((settle) => batch.chunks.push({ end: batch.units, settle }));
  }

  // Number of terminal writes still waiting to be parsed.
  get pendingWrites(): number {
    return this.inFlight.size + (this.next ? 1 : 0);
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    const left = [...this.inFlight];
    if (this.next) left.push(this.next);
    this.inFlight.clear();
    this.next = null;
    this.rests.length = 0;
    this.tasks?.stop();
    for (const batch of left) settleTo(batch, Infinity);
  }

  private flush(): void {
    const batch = this.next;
    this.next = null;
    if (!batch || this.disposed) return;
    if (batch.recorded.length) this.options.record?.(batch.recorded.join(""));
    this.inFlight.add(batch);
    this.rests.push({ batch, text: batch.parts.join(""), start: 0 });
    this.pump();
  }

  private parsed(batch: Batch, offset: number): void {
    if (!this.inFlight.has(batch)) return;
    settleTo(batch, offset);
    if (batch.settled === batch.chunks.length) this.inFlight.delete(batch);
  }

  // Hands slices to the terminal: all that wait, or while `yielding`, one and the next in a later task once
  // that one is parsed. The terminal parses in order: a slice parsed means every slice before it is.
  private pump(): void {
    const maxUnits = this.options.maxWriteUnits ?? MAX_WRITE_UNITS;
    while (!this.yielded && this.rests.length) {
      const rest = this.rests[0];
      if (!this.inFlight.has(rest.batch)) {
        this.rests.shift(); // its write was lost
        continue;
      }
      const yielding = this.options.yielding?.() ?? false;
      const units = yielding ? Math.min(maxUnits, this.options.yieldingWriteUnits ?? YIELDING_WRITE_UNITS) : maxUnits;
      const start = rest.start;
      const end = sliceEnd(rest.text, start, units);
      const last = end >= rest.text.length;
      if (last) this.rests.shift();
      else rest.start = end;
      const text = start === 0 && last ? rest.text : rest.text.slice(start, end);
      const upTo = last ? Infinity : end; // offset in the batch's joined text just past this slice
      const parsed = () => {
        this.parsed(rest.batch, upTo);
        if (yielding && !this.disposed) this.later(() => {
          this.yielded = false;
          if (!this.disposed) this.pump();
        });
      };
      if (yielding) this.yielded = true;
      try {
        this.sink.write(text, parsed);
      } catch (error) {
        // A sink that throws loses the rest of that write: its chunks settle.
        this.yielded = false;
        this.options.onWriteError?.(error);
        this.parsed(rest.batch, Infinity);
      }
    }
  }

  private later(next: () => void): void {
    if (this.options.later) this.options.later(next);
    else (this.tasks ??= messageTasks()).later(next);
  }
}
