// The notice queue of the settings window: short messages that float over the page, each shown
// for its display time, with every timer standing still while the pointer rests on a notice.

import type { ComponentChild } from 'preact';
import { Observers } from './observers';

export type NoticeKind = 'plain' | 'success' | 'error';

export const DISPLAY_TIME: Readonly<Record<NoticeKind, number>> = {
  plain: 4000,
  success: 2000,
  error: 4000,
};
export const MAX_NOTICES = 20;
export const NOTICE_GAP = 8;
/** How long a dismissed notice stays for its exit before it is removed. */
export const REMOVE_DELAY = 1000;

export interface Notice {
  id: number;
  kind: NoticeKind;
  message: string;
  icon?: ComponentChild;
  duration?: number;
  createdAt: number;
  visible: boolean;
  pauseDuration: number;
  height?: number;
}

export interface NoticeOptions {
  icon?: ComponentChild;
  duration?: number;
}

export class NoticeStore {
  // Newest first.
  private notices: Notice[] = [];
  private nextId = 1;
  private pausedAt: number | null = null;
  private readonly dismissTimers = new Map<number, ReturnType<typeof setTimeout>>();
  private readonly removeTimers = new Map<number, ReturnType<typeof setTimeout>>();
  private readonly observers = new Observers<readonly Notice[]>();

  constructor(private readonly now: () => number = () => Date.now()) {}

  list(): readonly Notice[] {
    return this.notices;
  }

  subscribe(observer: (state: readonly Notice[]) => void): () => void {
    return this.observers.add(observer);
  }

  /** Raises a notice; beyond the most kept, the oldest goes. Answers its identifier. */
  add(kind: NoticeKind, message: string, options: NoticeOptions = {}): number {
    const notice: Notice = {
      id: this.nextId++,
      kind,
      message,
      createdAt: this.now(),
      visible: true,
      pauseDuration: 0,
    };
    if (options.icon !== undefined) notice.icon = options.icon;
    if (options.duration !== undefined) notice.duration = options.duration;
    this.notices = [notice, ...this.notices];
    for (const dropped of this.notices.slice(MAX_NOTICES)) this.forget(dropped.id);
    this.notices = this.notices.slice(0, MAX_NOTICES);
    if (this.pausedAt === null) this.arm(notice);
    this.changed();
    return notice.id;
  }

  plain(message: string, options: NoticeOptions = {}): number {
    return this.add('plain', message, options);
  }

  success(message: string): number {
    return this.add('success', message);
  }

  error(message: string): number {
    return this.add('error', message);
  }

  /** Ends a notice: it turns invisible, plays its exit and is removed a second later. */
  dismiss(id: number): void {
    const notice = this.notices.find((n) => n.id === id);
    if (!notice || !notice.visible) return;
    this.clearTimer(this.dismissTimers, id);
    this.replace(id, { visible: false });
    this.removeTimers.set(
      id,
      setTimeout(() => {
        this.removeTimers.delete(id);
        this.notices = this.notices.filter((n) => n.id !== id);
        this.changed();
      }, REMOVE_DELAY),
    );
    this.changed();
  }

  /** The pointer rests on a notice: every notice's time stands still. */
  pause(): void {
    if (this.pausedAt !== null) return;
    this.pausedAt = this.now();
    for (const id of [...this.dismissTimers.keys()]) this.clearTimer(this.dismissTimers, id);
  }

  /** The pointer left: the time spent counts as paused for every notice. */
  resume(): void {
    if (this.pausedAt === null) return;
    const paused = this.now() - this.pausedAt;
    this.pausedAt = null;
    this.notices = this.notices.map((n) => ({ ...n, pauseDuration: n.pauseDuration + paused }));
    for (const notice of this.notices) if (notice.visible) this.arm(notice);
    this.changed();
  }

  setHeight(id: number, height: number): void {
    const notice = this.notices.find((n) => n.id === id);
    if (!notice || notice.height === height) return;
    this.replace(id, { height });
    this.changed();
  }

  /** How far a notice stands below the top: the newer visible notices' heights, 8 px each apart. */
  offset(id: number): number {
    let offset = 0;
    for (const notice of this.notices) {
      if (notice.id === id) return offset;
      if (notice.visible) offset += (notice.height ?? 0) + NOTICE_GAP;
    }
    return offset;
  }

  /** Display time plus paused time minus the time since creation. */
  remaining(notice: Notice): number {
    const shown = notice.duration ?? DISPLAY_TIME[notice.kind];
    return shown + notice.pauseDuration - (this.now() - notice.createdAt);
  }

  private arm(notice: Notice): void {
    this.clearTimer(this.dismissTimers, notice.id);
    const id = notice.id;
    this.dismissTimers.set(
      id,
      setTimeout(() => {
        this.dismissTimers.delete(id);
        this.dismiss(id);
      }, Math.max(0, this.remaining(notice))),
    );
  }

  private forget(id: number): void {
    this.clearTimer(this.dismissTimers, id);
    this.clearTimer(this.removeTimers, id);
  }

  private clearTimer(timers: Map<number, ReturnType<typeof setTimeout>>, id: number): void {
    const timer = timers.get(id);
    if (timer !== undefined) clearTimeout(timer);
    timers.delete(id);
  }

  private replace(id: number, change: Partial<Notice>): void {
    this.notices = this.notices.map((n) => (n.id === id ? { ...n, ...change } : n));
  }

  private changed(): void {
    this.observers.notify(this.notices);
  }
}

/** The settings window's one notice area. */
export const notices = new NoticeStore();
