import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { LoadingModel } from './loadingModel';

describe('loading indicator', () => {
  let cancels: number;
  let model: LoadingModel;

  beforeEach(() => {
    vi.useFakeTimers({ now: 10_000 });
    cancels = 0;
    model = new LoadingModel(() => cancels++);
    model.start();
  });
  afterEach(() => {
    model.stop();
    vi.useRealTimers();
  });

  it('turns the dots every 250 ms, a full round a second', () => {
    const seen = [model.current().dots];
    for (let i = 0; i < 5; i++) {
      vi.advanceTimersByTime(250);
      seen.push(model.current().dots);
    }
    expect(seen).toEqual(['', '.', '..', '...', '', '.']);
  });

  it('counts whole seconds, offers Cancel from the second second', () => {
    vi.advanceTimersByTime(999);
    expect(model.current().elapsed).toBe(0);
    vi.advanceTimersByTime(1);
    expect(model.current().elapsed).toBe(1);
    expect(model.canCancel()).toBe(false);
    vi.advanceTimersByTime(1000);
    expect(model.current().elapsed).toBe(2);
    expect(model.canCancel()).toBe(true);
  });

  it('cancels once per click, and by Escape before the button shows', () => {
    model.cancelClicked();
    expect(cancels).toBe(0);
    model.escapePressed();
    expect(cancels).toBe(1);
    vi.advanceTimersByTime(2000);
    model.cancelClicked();
    model.cancelClicked();
    expect(cancels).toBe(3);
    // The view keeps its state after a cancel.
    expect(model.current()).toMatchObject({ phase: 'running', elapsed: 2 });
  });

  it('"loading-show" counts the next request from 0', () => {
    vi.advanceTimersByTime(5000);
    model.restart();
    expect(model.current().elapsed).toBe(0);
    vi.advanceTimersByTime(900);
    expect(model.current().elapsed).toBe(0);
    vi.advanceTimersByTime(100);
    expect(model.current().elapsed).toBe(1);
  });

  it.each(['done', 'error'] as const)('"%s" stops the seconds, Cancel and Escape', (status) => {
    vi.advanceTimersByTime(3000);
    model.status({ status, isEnhancing: true });
    expect(model.current()).toMatchObject({ phase: status, enhancing: true, elapsed: 3 });
    vi.advanceTimersByTime(5000);
    expect(model.current().elapsed).toBe(3);
    expect(model.canCancel()).toBe(false);
    model.escapePressed();
    model.cancelClicked();
    expect(cancels).toBe(0);
  });

  it('any other status restarts the display, reading "Enhancing" when told', () => {
    vi.advanceTimersByTime(3000);
    model.status({ status: 'done' });
    model.status({ status: 'translating', isEnhancing: true });
    expect(model.current()).toMatchObject({ phase: 'running', enhancing: true, elapsed: 0 });
    model.status(null);
    expect(model.current()).toMatchObject({ phase: 'running', enhancing: false });
    model.status({ status: 'done', isEnhancing: 'yes' });
    expect(model.current().enhancing).toBe(false);
  });
});
