// HTTP through the host: inside the desktop host the request is made by the backend, so the webview's
// cross-origin rules do not apply (the AI providers' clients rely on this). It has the standard fetch
// interface; outside the host the page's own fetch serves instead.

import { arrayBufferToBase64, base64ToBytes } from "../lib/base64";
import { pageHostCalls, type HostCalls } from "./hostCalls";

export type FetchFunction = (input: string | URL | Request, init?: RequestInit) => Promise<Response>;

// Statuses whose responses carry no body; Response refuses a body for them.
const NULL_BODY_STATUSES = new Set([204, 205, 304]);

function abortError(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException("The operation was aborted.", "AbortError");
}

// The error a network failure surfaces as, matching the page's own fetch so retry logic recognises it.
function networkError(cause: unknown): TypeError {
  return new TypeError(`Failed to fetch: ${typeof cause === "string" ? cause : String(cause)}`);
}

export function createHostFetch(host: HostCalls): FetchFunction {
  return async (input, init) => {
    const request = new Request(input, init);
    const signal = init?.signal ?? (input instanceof Request ? input.signal : undefined);
    if (signal?.aborted) throw abortError(signal);
    const body = request.body ? await request.arrayBuffer() : null;

    let rid: number;
    try {
      rid = await host.httpFetch({
        method: request.method,
        url: request.url,
        headers: [...request.headers.entries()],
        data: body ? arrayBufferToBase64(body) : null,
      });
    } catch (cause) {
      throw networkError(cause);
    }

    const cancelRequest = () => void host.httpCancel(rid).catch(() => {});
    signal?.addEventListener("abort", cancelRequest, { once: true });
    let head;
    try {
      if (signal?.aborted) throw abortError(signal);
      head = await host.httpSend(rid);
    } catch (cause) {
      if (signal?.aborted) throw abortError(signal);
      throw networkError(cause);
    } finally {
      signal?.removeEventListener("abort", cancelRequest);
    }
    if (signal?.aborted) {
      void host.httpCancelBody(head.rid).catch(() => {});
      throw abortError(signal);
    }

    const bodyRid = head.rid;
    let finished = false;
    const cancelBody = () => {
      if (finished) return;
      finished = true;
      void host.httpCancelBody(bodyRid).catch(() => {});
    };
    const hasBody = !NULL_BODY_STATUSES.has(head.status) && request.method !== "HEAD";
    if (!hasBody) cancelBody();
    const stream = !hasBody ? null : new ReadableStream<Uint8Array>({
      start(controller) {
        signal?.addEventListener(
          "abort",
          () => {
            if (finished) return;
            cancelBody();
            controller.error(abortError(signal));
          },
          { once: true },
        );
      },
      async pull(controller) {
        try {
          const chunk = await host.httpReadBody(bodyRid);
          if (finished) return;
          if (chunk.b64) controller.enqueue(base64ToBytes(chunk.b64));
          if (chunk.done) {
            finished = true;
            controller.close();
          }
        } catch (cause) {
          if (finished) return;
          finished = true;
          controller.error(networkError(cause));
        }
      },
      cancel: cancelBody,
    });

    const response = new Response(stream, {
      status: head.status,
      statusText: head.statusText,
      headers: head.headers,
    });
    Object.defineProperty(response, "url", { value: head.url });
    return response;
  };
}

// The fetch that page code uses for requests that must not meet the webview's cross-origin rules.
export function httpFetch(input: string | URL | Request, init?: RequestInit): Promise<Response> {
  const host = pageHostCalls();
  return host ? createHostFetch(host)(input, init) : window.fetch(input, init);
}
