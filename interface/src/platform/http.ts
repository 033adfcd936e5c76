// fetch() through the host's HTTP facility: the request leaves from the backend, so any http or https address
// is reachable without the webview's cross-origin limits. Behaves like window.fetch: a network failure rejects
// with a TypeError whose message contains "Failed to fetch", an abort with an AbortError, and the body streams
// as it arrives.

import { arrayBufferToBase64 } from "../lib/base64";
import type { Channel } from "./channel";
import { requireInternals } from "./host";

interface ResponseHead {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

interface BodyChunk {
  data: string;
}

const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

function base64ToBytes(b64: string): Uint8Array {
  const text = atob(b64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

function abortError(): DOMException {
  return new DOMException("The operation was aborted.", "AbortError");
}

function networkError(reason: unknown): TypeError {
  const text = String(reason);
  return new TypeError(text.includes("Failed to fetch") ? text : `Failed to fetch: ${text}`);
}

async function encodeBody(body: BodyInit | null | undefined, headers: Headers): Promise<{ body?: string; bodyBase64?: boolean }> {
  if (body === null || body === undefined) return {};
  if (typeof body === "string") return { body };
  if (body instanceof URLSearchParams) {
    if (!headers.has("content-type")) headers.set("content-type", "application/x-www-form-urlencoded;charset=UTF-8");
    return { body: body.toString() };
  }
  if (body instanceof Blob) {
    if (body.type && !headers.has("content-type")) headers.set("content-type", body.type);
    return { body: arrayBufferToBase64(new Uint8Array(await body.arrayBuffer())), bodyBase64: true };
  }
  if (body instanceof ArrayBuffer) return { body: arrayBufferToBase64(new Uint8Array(body)), bodyBase64: true };
  if (ArrayBuffer.isView(body)) {
    return { body: arrayBufferToBase64(new Uint8Array(body.buffer, body.byteOffset, body.byteLength)), bodyBase64: true };
  }
  throw new TypeError("This kind of request body cannot be sent through the host");
}

export async function hostFetch(input: string | URL | Request, init: RequestInit = {}): Promise<Response> {
  const internals = requireInternals();
  const request = input instanceof Request ? input : undefined;
  const url = request ? request.url : String(input);
  const signal = init.signal ?? request?.signal ?? undefined;
  if (signal?.aborted) throw abortError();
  const headers = new Headers(init.headers ?? request?.headers);
  const method = (init.method ?? request?.method ?? "GET").toUpperCase();
  const body = await encodeBody(init.body ?? (request && request.body ? await request.arrayBuffer() : undefined), headers);

  let rid: number;
  try {
    rid = await internals.invoke<number>("plugin:http|fetch", { method, url, headers: [...headers.entries()], ...body });
  } catch (reason) {
    // A refused address is the caller's mistake, not the network's.
    throw String(reason).startsWith("Failed to fetch") ? networkError(reason) : new TypeError(String(reason));
  }
  const cancel = () => void internals.invoke("plugin:http|fetch_cancel", { rid }).catch(() => {});
  signal?.addEventListener("abort", cancel, { once: true });

  let head: ResponseHead;
  try {
    head = await internals.invoke<ResponseHead>("plugin:http|fetch_send", { rid });
  } catch (reason) {
    signal?.removeEventListener("abort", cancel);
    if (signal?.aborted) throw abortError();
    throw networkError(reason);
  }

  let stream: ReadableStream<Uint8Array> | null = null;
  if (NULL_BODY_STATUSES.has(head.status) || method === "HEAD") {
    signal?.removeEventListener("abort", cancel);
    void internals.invoke("plugin:http|fetch_cancel_body", { rid }).catch(() => {});
  } else {
    let channel: Channel<BodyChunk> | undefined;
    stream = new ReadableStream<Uint8Array>({
      start(controller) {
        channel = internals.createChannel<BodyChunk>();
        channel.onmessage = (chunk) => controller.enqueue(base64ToBytes(chunk.data));
        internals.invoke("plugin:http|fetch_read_body", { rid, onChunk: channel }).then(
          () => {
            signal?.removeEventListener("abort", cancel);
            if (channel) internals.closeChannel(channel as Channel<unknown>);
            controller.close();
          },
          (reason) => {
            signal?.removeEventListener("abort", cancel);
            if (channel) internals.closeChannel(channel as Channel<unknown>);
            controller.error(signal?.aborted ? abortError() : networkError(reason));
          },
        );
      },
      cancel() {
        void internals.invoke("plugin:http|fetch_cancel_body", { rid }).catch(() => {});
      },
    });
  }
  const response = new Response(stream, {
    status: head.status < 200 || head.status > 599 ? 200 : head.status,
    statusText: head.statusText,
    headers: head.headers,
  });
  Object.defineProperty(response, "url", { value: head.url });
  return response;
}
