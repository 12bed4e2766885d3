// The loading indicator's own state: the turning dots, the seconds since the request started,
// and the finished or failed state the controller may report.

import { Observers } from '../shell/observers';

export const DOTS_MS = 250;
export const ELAPSED_MS = 100;
export const CANCEL_AFTER_S = 2;

export type LoadingPhase = 'running' | 'done' | 'error';

export interface LoadingState {
  dots: string;
  startedAt: number;
  elapsed: number;
  phase: LoadingPhase;
  enhancing: boolean;
}

export interface LoadingStatus {
  status?: unknown;
  isEnhancing?: unknown;
}

export class LoadingModel {
  private state: LoadingState;
  private readonly observers = new Observers<LoadingState>();
  private timers: Array<ReturnType<typeof setInterval>> = [];

  constructor(
    private readonly cancelRequest: () => void,
    private readonly now: () => number = () => Date.now(),
  ) {
    this.state = { dots: '', startedAt: now(), elapsed: 0, phase: 'running', enhancing: false };
  }

  current(): LoadingState {
    return this.state;
  }

  subscribe(observer: (state: LoadingState) => void): () => void {
    return this.observers.add(observer);
  }

  /** Starts the dots and the seconds; they run for the whole life of the page. */
  start(): void {
    this.timers.push(
      setInterval(() => {
        this.update({ dots: this.state.dots.length >= 3 ? '' : this.state.dots + '.' });
      }, DOTS_MS),
      setInterval(() => {
        // The seconds stop once the request has finished or failed.
        if (this.state.phase !== 'running') return;
        const elapsed = Math.max(0, Math.floor((this.now() - this.state.startedAt) / 1000));
        if (elapsed !== this.state.elapsed) this.update({ elapsed });
      }, ELAPSED_MS),
    );
  }

  stop(): void {
    for (const timer of this.timers) clearInterval(timer);
    this.timers = [];
  }

  /** "loading-show": a new request counts from 0 and reads "Translating" until told otherwise. */
  restart(): void {
    this.update({ startedAt: this.now(), elapsed: 0, phase: 'running', enhancing: false });
  }

  /** "loading-status": "done" or "error" ends the display; anything else restarts it. */
  status(payload: unknown): void {
    const { status, isEnhancing } = (
      typeof payload === 'object' && payload !== null ? payload : {}
    ) as LoadingStatus;
    const enhancing = isEnhancing === true;
    if (status === 'done' || status === 'error') {
      this.update({ phase: status, enhancing });
    } else {
      this.restart();
      this.update({ enhancing });
    }
  }

  canCancel(): boolean {
    return this.state.phase === 'running' && this.state.elapsed >= CANCEL_AFTER_S;
  }

  /** The Cancel button: one event per click. */
  cancelClicked(): void {
    if (this.canCancel()) this.cancelRequest();
  }

  /** Escape cancels before the button shows too, but not once the request has ended. */
  escapePressed(): void {
    if (this.state.phase === 'running') this.cancelRequest();
  }

  private update(change: Partial<LoadingState>): void {
    this.state = { ...this.state, ...change };
    this.observers.notify(this.state);
  }
}
