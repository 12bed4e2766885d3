import { describe, expect, it, vi } from 'vitest';

import type { invoke, listen } from '../bridge';
import { KeptState } from './keptState';

const tick = () => new Promise((r) => setTimeout(r, 0));

/** A native side that keeps one view's state with its revision, as the engine does. */
function engine(view: string, state: unknown) {
  let revision = 0;
  let current = state;
  const handlers: Array<(payload: unknown) => void> = [];
  const writes: Array<{ state: unknown; revision: number }> = [];
  const send = () => {
    for (const handler of handlers) handler({ view, revision, state: current });
  };
  const bridge = {
    invoke: (async (cmd: string, args: Record<string, unknown>) => {
      if (cmd === 'get_view_state') return { revision, state: current };
      writes.push({ state: args.state, revision: args.revision as number });
      if (args.revision !== revision) throw new Error('changed meanwhile');
      current = args.state;
      ++revision;
      send();
      return null;
    }) as unknown as typeof invoke,
    listen: ((event: string, handler: (payload: unknown) => void) => {
      expect(event).toBe('view-state');
      handlers.push(handler);
      return () => handlers.splice(handlers.indexOf(handler), 1);
    }) as typeof listen,
  };
  return {
    bridge,
    writes,
    /** The engine changes the state itself (a flow delivers a result); its event may lag. */
    change(next: unknown, told = true) {
      current = next;
      ++revision;
      if (told) send();
    },
    send,
    current: () => current,
    other(payload: unknown) {
      for (const handler of handlers) handler(payload);
    },
  };
}

const isNumber = (value: unknown): value is number => typeof value === 'number';

describe('a kept view state', () => {
  it('restores what the engine kept, then follows its newer changes only', async () => {
    const native = engine('popup', 1);
    const kept = new KeptState('popup', isNumber, native.bridge);
    const applied: number[] = [];
    const { restored, stop } = kept.start((state) => applied.push(state));
    await restored;
    native.change(2);
    native.other({ view: 'settings', revision: 9, state: 7 });
    native.other({ view: 'popup', revision: 1, state: 5 }); // not newer
    native.other({ view: 'popup', revision: 3, state: 'wrong' });
    expect(applied).toEqual([1, 2]);
    stop();
    native.change(4);
    expect(applied).toEqual([1, 2]);
  });

  it('writes one change after another, each from the revision the one before produced', async () => {
    const native = engine('settings', 0);
    const kept = new KeptState('settings', isNumber, native.bridge);
    await kept.start(() => undefined).restored;
    kept.save(1);
    kept.save(2);
    await tick();
    expect(native.writes).toEqual([
      { state: 1, revision: 0 },
      { state: 2, revision: 1 },
    ]);
  });

  it('a write from an outdated state is refused; the newer state then comes in', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const native = engine('popup', 0);
    const kept = new KeptState('popup', isNumber, native.bridge);
    const applied: number[] = [];
    await kept.start((state) => applied.push(state)).restored;
    native.change(5, false); // its event is still on the way
    kept.save(6);
    await tick();
    expect(native.writes).toEqual([{ state: 6, revision: 0 }]);
    expect(native.current()).toBe(5);
    expect(warn).toHaveBeenCalledWith('[View] The popup state was not kept:', 'changed meanwhile');
    native.send();
    expect(applied).toEqual([0, 5]);
    warn.mockRestore();
  });
});
