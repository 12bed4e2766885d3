import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { NoticeStore } from './notices';

describe('notices', () => {
  let store: NoticeStore;
  beforeEach(() => {
    vi.useFakeTimers({ now: 0 });
    store = new NoticeStore();
  });
  afterEach(() => vi.useRealTimers());

  const shown = () => store.list().filter((n) => n.visible).map((n) => n.message);
  const kept = () => store.list().map((n) => n.message);

  it.each([
    ['plain', 4000],
    ['success', 2000],
    ['error', 4000],
  ] as const)('a %s notice shows for %i ms, then exits for a second', (kind, time) => {
    store.add(kind, 'hello');
    vi.advanceTimersByTime(time - 1);
    expect(shown()).toEqual(['hello']);
    vi.advanceTimersByTime(1);
    expect(shown()).toEqual([]);
    expect(kept()).toEqual(['hello']);
    vi.advanceTimersByTime(999);
    expect(kept()).toEqual(['hello']);
    vi.advanceTimersByTime(1);
    expect(kept()).toEqual([]);
  });

  it('a given display time wins over the kind', () => {
    store.plain('about', { duration: 500 });
    vi.advanceTimersByTime(500);
    expect(shown()).toEqual([]);
  });

  it('keeps at most twenty: the twenty-first pushes out the oldest', () => {
    for (let i = 1; i <= 21; i++) store.plain(`n${i}`);
    expect(store.list()).toHaveLength(20);
    expect(kept()[0]).toBe('n21');
    expect(kept()).not.toContain('n1');
    // The dropped notice's timers are gone with it: nothing fires for it later.
    vi.advanceTimersByTime(5000);
    expect(shown()).toEqual([]);
  });

  it('stands still while the pointer rests on a notice, then runs out its remaining time', () => {
    store.success('saved'); // 2000 ms
    vi.advanceTimersByTime(1500);
    store.pause();
    vi.advanceTimersByTime(10_000);
    expect(shown()).toEqual(['saved']);
    store.resume();
    vi.advanceTimersByTime(499);
    expect(shown()).toEqual(['saved']);
    vi.advanceTimersByTime(1);
    expect(shown()).toEqual([]);
  });

  it('adds the paused time to every notice, also one raised during the pause', () => {
    store.plain('first');
    store.pause();
    vi.advanceTimersByTime(1000);
    store.plain('second');
    vi.advanceTimersByTime(1000);
    store.resume();
    const [second, first] = store.list();
    expect(first!.pauseDuration).toBe(2000);
    expect(second!.pauseDuration).toBe(2000);
    expect(store.remaining(first!)).toBe(4000);
    expect(store.remaining(second!)).toBe(5000);
  });

  it('places each older notice below the newer visible ones with 8 px gaps', () => {
    const a = store.plain('a');
    const b = store.plain('b');
    const c = store.plain('c');
    store.setHeight(a, 40);
    store.setHeight(b, 30);
    store.setHeight(c, 50);
    expect([c, b, a].map((id) => store.offset(id))).toEqual([0, 58, 96]);
    // A dismissed notice no longer pushes the older ones down.
    store.dismiss(b);
    expect([c, a].map((id) => store.offset(id))).toEqual([0, 58]);
  });

  it('tells its observers about every change', () => {
    const seen: number[] = [];
    const stop = store.subscribe((list) => seen.push(list.length));
    store.error('x');
    vi.advanceTimersByTime(5000);
    stop();
    store.error('y');
    expect(seen).toEqual([1, 1, 0]);
  });
});
