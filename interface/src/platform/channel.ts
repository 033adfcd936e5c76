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

// A random starting id below 2^31 (the hosts read channel ids as unsigned 32-bit numbers, leaving room to
// count up): ids of a page load never meet those of an earlier load, so output still on its way to a channel
// of the page before a reload cannot land in a channel of the new page.
export function randomIdBase(source: Pick<Crypto, "getRandomValues"> = globalThis.crypto): number {
  const word = new Uint32Array(1);
  source.getRandomValues(word);
  return (word[0] % 0x40000000) + 1;
}

// Owns the page's open channels: hands out ids and routes deliveries to them.
export class ChannelRegistry {
  private nextId: number;

  constructor(firstId: number = randomIdBase()) {
    this.nextId = firstId;
  }

  private readonly open = new Map<number, Channel<unknown>>();

  create<T>(): Channel<T> {
    const channel = new Channel<T>(this.nextId++);
    this.open.set(channel.id, channel as Channel<unknown>);
    return channel;
  }

  deliver(id: number, message: unknown): void {
    this.open.get(id)?.onmessage(message);
  }

  get(id: number): Channel<unknown> | undefined {
    return this.open.get(id);
  }

  close(id: number): void {
    this.open.delete(id);
  }

  get size(): number {
    return this.open.size;
  }
}
