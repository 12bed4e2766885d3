// What a view keeps in the engine between two pages: a hidden window gives its page up, and the
// page made for the next show starts from what the engine kept (get_view_state), follows the
// engine's changes ("view-state") and writes its own changes back (set_view_state) with the
// revision it started from. A write from an outdated state is refused by the engine; the newer
// state then arrives as an event.

import { errorMessage, invoke, listen } from '../bridge';

export interface KeptBridge {
  invoke: typeof invoke;
  listen: typeof listen;
}

interface Versioned {
  revision: number;
  state: unknown;
}

function isVersioned(value: unknown): value is Versioned {
  if (typeof value !== 'object' || value === null) return false;
  const record = value as Record<string, unknown>;
  return typeof record.revision === 'number' && 'state' in record;
}

export class KeptState<T> {
  private revision = -1;
  // One write at a time, each from the revision the one before it produced.
  private writing: Promise<void> = Promise.resolve();

  constructor(
    private readonly view: string,
    private readonly accepts: (value: unknown) => value is T,
    private readonly bridge: KeptBridge = { invoke, listen },
  ) {}

  /**
   * Reads the kept state and follows its changes: `apply` hears each state newer than the last.
   * `restored` settles once the first read has answered (or failed).
   */
  start(apply: (state: T) => void): { restored: Promise<void>; stop: () => void } {
    const take = (value: unknown) => {
      if (!isVersioned(value) || value.revision <= this.revision) return;
      if (!this.accepts(value.state)) {
        console.warn(`[View] Ignored a ${this.view} state of the wrong shape`);
        return;
      }
      this.revision = value.revision;
      apply(value.state);
    };
    const stop = this.bridge.listen('view-state', (payload) => {
      if (typeof payload === 'object' && payload !== null) {
        if ((payload as Record<string, unknown>).view === this.view) take(payload);
      }
    });
    const restored = this.bridge
      .invoke<unknown>('get_view_state', { view: this.view })
      .then(take)
      .catch((error: unknown) =>
        console.warn(`[View] Could not read the ${this.view} state:`, errorMessage(error)),
      );
    return { restored, stop };
  }

  /** Writes the view's state back to the engine. */
  save(state: T): void {
    this.writing = this.writing.then(() => {
      const based = Math.max(this.revision, 0);
      return this.bridge
        .invoke<void>('set_view_state', { view: this.view, state, revision: based })
        .then(() => {
          // The engine counted this write; its event may come before or after this answer.
          this.revision = Math.max(this.revision, based + 1);
        })
        .catch((error: unknown) =>
          console.warn(`[View] The ${this.view} state was not kept:`, errorMessage(error)),
        );
    });
  }
}

/**
 * Tells the window shell that the page has drawn what it keeps, so its window may show now
 * (WebKitGTK's "tarnwickReady" handler; elsewhere nothing waits for it).
 */
export function signalReady(): void {
  // After the render that the restored state queued (Preact renders in a microtask).
  void Promise.resolve().then(() => {
    const host = window as unknown as {
      webkit?: { messageHandlers?: Record<string, { postMessage(text: string): void } | undefined> };
    };
    host.webkit?.messageHandlers?.tarnwickReady?.postMessage('');
  });
}
