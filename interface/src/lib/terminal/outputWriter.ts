// Everything a panel puts on its terminal goes through one writer, so shell output, history and the panel's
// own lines keep their order. Chunks that arrive in one task of the page are joined into one terminal write,
// and each chunk's promise settles once the terminal has parsed it: the shell channel waits on that promise
// before it gives the host credit for more output, so output never piles up unparsed in the terminal.
// A large text goes to the terminal in slices: xterm parses a written piece whole before it yields to the page,
// so a megabyte in one piece would hold up typing and drawing in every other pane.

// UTF-16 code units per terminal write.
export const MAX_WRITE_UNITS = 16 * 1024;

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
}

// Cuts `text` into pieces of at most `max` units (one more where a surrogate pair would be cut).
export function slices(text: string, max: number): string[] {
  if (text.length <= max) return [text];
  const out: string[] = [];
  for (let start = 0; start < text.length; ) {
    let end = Math.min(text.length, start + max);
    const last = text.charCodeAt(end - 1);
    if (end < text.length && last >= 0xd800 && last <= 0xdbff) end += 1;
    out.push(text.slice(start, end));
    start = end;
  }
  return out;
}

interface Batch {
  parts: string[];
  recorded: string[];
  settle: () => void;
  done: Promise<void>;
}

function newBatch(): Batch {
  let settle!: () => void;
  const done = new Promise<void>((resolve) => (settle = resolve));
  return { parts: [], recorded: [], settle, done };
}

export class OutputWriter {
  private next: Batch | null = null;
  // Written and not yet parsed; settled by dispose, since a disposed terminal calls back nothing.
  private readonly inFlight = new Set<Batch>();
  private disposed = false;

  constructor(
    private readonly sink: TerminalSink,
    private readonly options: OutputWriterOptions = {},
  ) {}

  // Queues `text` for the terminal; resolves once the terminal has parsed it or the writer is disposed.
  write(text: string, record = false): Promise<void> {
    if (this.disposed) return Promise.resolve();
    if (!this.next) {
      this.next = newBatch();
      (this.options.schedule ?? queueMicrotask)(() => this.flush());
    }
    this.next.parts.push(text);
    if (record) this.next.recorded.push(text);
    return this.next.done;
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
    for (const batch of left) batch.settle();
  }

  private flush(): void {
    const batch = this.next;
    this.next = null;
    if (!batch || this.disposed) return;
    if (batch.recorded.length) this.options.record?.(batch.recorded.join(""));
    this.inFlight.add(batch);
    const parsed = () => {
      if (this.inFlight.delete(batch)) batch.settle();
    };
    try {
      const pieces = slices(batch.parts.join(""), this.options.maxWriteUnits ?? MAX_WRITE_UNITS);
      // The terminal parses in order: the last piece parsed means all of them are.
      pieces.forEach((piece, i) => this.sink.write(piece, i === pieces.length - 1 ? parsed : () => {}));
    } catch (error) {
      this.options.onWriteError?.(error);
      parsed();
    }
  }
}
