// A streaming channel the page hands to a backend command. It travels inside the command's arguments as the
// text "__CHANNEL__:" + id; the host then delivers each message sent on it to `onmessage`, in send order.

export const CHANNEL_PREFIX = "__CHANNEL__:";

export type ChannelListener<T> = (message: T) => void;

export class Channel<T = unknown> {
  readonly id: number;
  onmessage: ChannelListener<T> = () => {};

  constructor(id: number) {
    this.id = id;
  }

  toJSON(): string {
    return CHANNEL_PREFIX + this.id;
  }
}

// Owns the page's open channels: hands out ids and routes deliveries to them.
export class ChannelRegistry {
  private nextId = 1;
  private readonly open = new Map<number, Channel<unknown>>();

  create<T>(): Channel<T> {
    const channel = new Channel<T>(this.nextId++);
    this.open.set(channel.id, channel as Channel<unknown>);
    return channel;
  }

  deliver(id: number, message: unknown): void {
    this.open.get(id)?.onmessage(message);
  }

  close(id: number): void {
    this.open.delete(id);
  }

  get size(): number {
    return this.open.size;
  }
}
