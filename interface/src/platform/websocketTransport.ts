// A transport over the end-to-end test relay's loopback WebSocket: the page opened with the relay's
// "#token=..." fragment speaks to tesmoro-headless through it. The desktop host never takes this path: it
// installs its own internals before the page's scripts run.

import { getInternals, installInternals, type Delivery, type OutgoingCall, type Transport } from "./internals";

export const RELAY_TOKEN_PARAM = "token";

// The relay's launch token from a location fragment, or null when the page was not opened by the relay.
export function relayToken(hash: string): string | null {
  const token = new URLSearchParams(hash.replace(/^#/, "")).get(RELAY_TOKEN_PARAM);
  return token ? token : null;
}

export class WebSocketTransport implements Transport {
  private readonly socket: WebSocket;
  private readonly queued: string[] = [];
  private receiver: (batch: Delivery[]) => void = () => {};

  constructor(url: string) {
    this.socket = new WebSocket(url);
    this.socket.addEventListener("open", () => {
      for (const line of this.queued.splice(0)) this.socket.send(line);
    });
    this.socket.addEventListener("message", (event) => {
      let delivery: Delivery;
      try {
        delivery = JSON.parse(String(event.data)) as Delivery;
      } catch {
        return;
      }
      this.receiver([delivery]);
    });
  }

  send(call: OutgoingCall): void {
    this.post(JSON.stringify({ t: "call", id: call.id, cmd: call.cmd, payload: call.payload }));
  }

  acknowledge(channelId: number, units: number): void {
    this.post(JSON.stringify({ t: "ack", ch: channelId, units }));
  }

  private post(line: string): void {
    if (this.socket.readyState === WebSocket.OPEN) this.socket.send(line);
    else this.queued.push(line);
  }

  onDeliveries(receiver: (batch: Delivery[]) => void): void {
    this.receiver = receiver;
  }
}

// The relay's bridge address for a page served by the relay itself.
export function relayBridgeUrl(location: Pick<Location, "host">, token: string): string {
  return `ws://${location.host}/bridge?token=${encodeURIComponent(token)}`;
}

// Installs internals over the relay when the page was opened by it and no host installed its own; true when
// it did.
export function installRelayInternals(): boolean {
  if (getInternals()) return false;
  const token = relayToken(window.location.hash);
  if (!token) return false;
  installInternals(new WebSocketTransport(relayBridgeUrl(window.location, token)));
  return true;
}
