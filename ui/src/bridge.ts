// The page's half of the view bridge. A call is posted to the native side as the JSON text
// {id, cmd, args}; the answer comes back as {id, ok, value | error}, events as {event, payload},
// both through the global receiver below (or, under WebView2, as a web message).

export type EventHandler = (payload: unknown) => void;

interface Pending {
  resolve: (value: unknown) => void;
  reject: (error: Error) => void;
}

interface Transport {
  post(text: string): void;
}

interface HostWindow {
  webkit?: { messageHandlers?: { tarnwick?: { postMessage(text: string): void } } };
  chrome?: {
    webview?: {
      postMessage(text: string): void;
      addEventListener(type: 'message', listener: (event: { data: unknown }) => void): void;
    };
  };
  __tarnwickReceive?: (message: unknown) => void;
}

/** A failed call: `message` is the one error text the native side answered. */
export class BridgeError extends Error {
  override name = 'BridgeError';
}

const host = globalThis as unknown as HostWindow;
const pending = new Map<number, Pending>();
const listeners = new Map<string, Set<EventHandler>>();
let nextId = 1;

function transport(): Transport | null {
  const handler = host.webkit?.messageHandlers?.tarnwick;
  if (handler) return { post: (text) => handler.postMessage(text) };
  const webview = host.chrome?.webview;
  if (webview) return { post: (text) => webview.postMessage(text) };
  return null;
}

/** The text of whatever a failed call or operation threw. */
export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : JSON.stringify(error);
}

/**
 * Calls a native command. The promise always settles: with the value, with the native error
 * text, or at once when there is no native side to post to.
 */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const channel = transport();
  if (!channel) {
    return Promise.reject(new BridgeError(`cannot call ${cmd}: this page has no native bridge`));
  }
  const id = nextId++;
  return new Promise<T>((resolve, reject) => {
    pending.set(id, { resolve: resolve as (value: unknown) => void, reject });
    try {
      channel.post(JSON.stringify({ id, cmd, args }));
    } catch (error) {
      pending.delete(id);
      reject(new BridgeError(`cannot call ${cmd}: ${errorMessage(error)}`));
    }
  });
}

/** Listens to an event from any sender; returns the function that stops listening. */
export function listen(event: string, handler: EventHandler): () => void {
  let handlers = listeners.get(event);
  if (!handlers) {
    handlers = new Set();
    listeners.set(event, handlers);
  }
  handlers.add(handler);
  return () => {
    handlers.delete(handler);
  };
}

/** Sends an event to every view (this one included) through the native side. */
export function emit(event: string, payload: unknown = null): Promise<void> {
  return invoke<void>('event.emit', { event, payload });
}

function settle(id: unknown, message: Record<string, unknown>): void {
  if (typeof id !== 'number') return;
  const call = pending.get(id);
  if (!call) return;
  pending.delete(id);
  if (message.ok === true) {
    call.resolve(message.value ?? null);
  } else {
    const error = typeof message.error === 'string' ? message.error : 'unknown error';
    call.reject(new BridgeError(error));
  }
}

function deliver(event: string, payload: unknown): void {
  for (const handler of [...(listeners.get(event) ?? [])]) {
    try {
      handler(payload);
    } catch (error) {
      console.error(`[Bridge] Listener for ${event} failed:`, errorMessage(error));
    }
  }
}

/** Takes one message from the native side, as JSON text or as an already parsed object. */
export function receive(message: unknown): void {
  let parsed: unknown = message;
  if (typeof message === 'string') {
    try {
      parsed = JSON.parse(message);
    } catch {
      console.warn('[Bridge] Ignored a message that is not JSON');
      return;
    }
  }
  if (typeof parsed !== 'object' || parsed === null) {
    console.warn('[Bridge] Ignored a message that is not an object');
    return;
  }
  const record = parsed as Record<string, unknown>;
  if ('id' in record) {
    settle(record.id, record);
  } else if (typeof record.event === 'string') {
    deliver(record.event, record.payload ?? null);
  } else {
    console.warn('[Bridge] Ignored a message that is neither an answer nor an event');
  }
}

host.__tarnwickReceive = receive;
host.chrome?.webview?.addEventListener('message', (event) => receive(event.data));
