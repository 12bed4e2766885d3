import { describe, expect, it } from 'vitest';

import type { invoke, listen } from '../bridge';
import { EngineMirror } from './engineMirror';

const tick = () => new Promise((r) => setTimeout(r, 0));

describe('an engine mirror', () => {
  it('keeps an event that arrives while its first request is out', async () => {
    let answer!: (value: unknown) => void;
    let handler!: (payload: unknown) => void;
    const bridge = {
      invoke: (() => new Promise((resolve) => (answer = resolve))) as unknown as typeof invoke,
      listen: ((_: string, h: (payload: unknown) => void) => {
        handler = h;
        return () => undefined;
      }) as typeof listen,
    };
    const mirror = new EngineMirror(
      { command: 'get_x', event: 'x', read: (v) => (typeof v === 'number' ? v : null) },
      0,
      bridge,
    );
    const seen: number[] = [];
    mirror.subscribe((v) => seen.push(v));
    mirror.start();
    handler(2);
    answer(1);
    await tick();
    expect(mirror.current()).toBe(2);
    handler('wrong');
    expect(seen).toEqual([2]);
  });
});
