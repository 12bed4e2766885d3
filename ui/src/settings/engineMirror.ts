// A view's copy of one piece of engine state that the engine sends as an event on each change
// and answers on request (for a page that starts after the change).

import { errorMessage, invoke, listen } from '../bridge';
import { Observers } from '../shell/observers';

export interface MirrorSource<T> {
  command: string;
  event: string;
  /** A received value as the page uses it; null when it has the wrong shape. */
  read(value: unknown): T | null;
}

export class EngineMirror<T> {
  private value: T;
  // Bumped by every event and request: only the newest source may set the value, so a late
  // answer never overwrites a newer event.
  private epoch = 0;
  private readonly observers = new Observers<T>();

  constructor(
    private readonly source: MirrorSource<T>,
    initial: T,
    private readonly bridge: { invoke: typeof invoke; listen: typeof listen } = { invoke, listen },
  ) {
    this.value = initial;
  }

  current(): T {
    return this.value;
  }

  subscribe(observer: (value: T) => void): () => void {
    return this.observers.add(observer);
  }

  /** Reads the value and follows its changes; answers the function that stops following. */
  start(): () => void {
    const stop = this.bridge.listen(this.source.event, (payload) => {
      ++this.epoch;
      this.set(payload);
    });
    const epoch = ++this.epoch;
    this.bridge
      .invoke<unknown>(this.source.command)
      .then((value) => {
        if (epoch === this.epoch) this.set(value);
      })
      .catch((error: unknown) =>
        console.warn(`[Settings] Could not read ${this.source.command}:`, errorMessage(error)),
      );
    return stop;
  }

  private set(received: unknown): void {
    const value = this.source.read(received);
    if (value === null) {
      console.warn(`[Settings] Ignored ${this.source.event} of the wrong shape`);
      return;
    }
    this.value = value;
    this.observers.notify(value);
  }
}
