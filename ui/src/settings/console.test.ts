import { afterEach, describe, expect, it, vi } from 'vitest';

import { captureConsole, formatValues } from './consoleCapture';
import { type ConsoleLine, ConsoleModel, formatLine, lineColour, MAX_LINES } from './consoleModel';

const at = (h: number, m: number, s: number) => new Date(2026, 0, 1, h, m, s).getTime();
const line = (
  seq: number,
  text = `line ${seq}`,
  level: ConsoleLine['level'] = 'log',
): ConsoleLine => ({
  seq,
  time: at(14, 5, 9),
  level,
  text,
});

describe('a console line', () => {
  it('reads local time, level and text', () => {
    expect(formatLine(line(1, '[Settings] Provider: groq'))).toBe(
      '14:05:09 [LOG] [Settings] Provider: groq',
    );
    expect(formatLine({ ...line(1, 'x', 'warning'), time: at(0, 0, 0) })).toBe('00:00:00 [WARN] x');
    expect(formatLine(line(1, 'x', 'error'))).toBe('14:05:09 [ERR] x');
  });

  it.each([
    ['14:05:09 [ERR] [Enhance] failed', 'error'],
    ['14:05:09 [WARN] [Enhance] slow', 'warning'],
    ['14:05:09 [LOG] [Enhance] done', 'enhance'],
    ['14:05:09 [LOG] [Translate] done', 'plain'],
  ])('%s is drawn as %s', (text, colour) => {
    expect(lineColour(text)).toBe(colour);
  });

  it('joins the logged values, objects as JSON', () => {
    expect(formatValues(['[Settings] Loaded:', { a: 1 }, null, 3, true])).toBe(
      '[Settings] Loaded: {"a":1} null 3 true',
    );
    expect(formatValues(['Failed:', new Error('boom')])).toBe('Failed: Error: boom');
  });
});

function model() {
  let read!: (lines: unknown) => void;
  let heard!: (payload: unknown) => void;
  const clearLines = vi.fn(() => Promise.resolve());
  const console = new ConsoleModel({
    readLines: () => new Promise((resolve) => (read = resolve)),
    clearLines,
    onLine: (handler) => {
      heard = handler;
      return () => undefined;
    },
  });
  console.start();
  return { console, read: (l: unknown) => read(l), heard: (l: unknown) => heard(l), clearLines };
}

const tick = () => new Promise((r) => setTimeout(r, 0));
const texts = (m: ConsoleModel) => m.current().map((l) => l.slice(15));

describe('the console model', () => {
  it('merges the kept lines with the ones heard meanwhile, once each, in order', async () => {
    const { console, read, heard } = model();
    heard(line(3));
    read([line(1), line(2), line(3)]);
    await tick();
    heard(line(4));
    expect(texts(console)).toEqual(['line 1', 'line 2', 'line 3', 'line 4']);
  });

  it('holds at most 101 lines: the 102nd pushes out the oldest', () => {
    const { console, heard } = model();
    for (let seq = 1; seq <= 102; seq++) heard(line(seq));
    expect(console.current()).toHaveLength(MAX_LINES);
    expect(texts(console)[0]).toBe('line 2');
  });

  it('clears here and in the engine; a cleared line arriving late stays away', async () => {
    const { console, read, heard, clearLines } = model();
    heard(line(5));
    console.clear();
    expect(console.current()).toEqual([]);
    expect(clearLines).toHaveBeenCalledOnce();
    read([line(4), line(5)]);
    await tick();
    heard(line(6));
    expect(texts(console)).toEqual(['line 6']);
    expect(console.text()).toBe(formatLine(line(6)));
  });
});

describe('the console capture', () => {
  afterEach(() => vi.restoreAllMocks());

  it('passes each line on besides the page log, and a failed pass never feeds itself', async () => {
    const own = { log: vi.fn(), warn: vi.fn(), error: vi.fn() };
    const page = { ...own };
    const written: Array<[string, string]> = [];
    let fail = false;
    const giveBack = captureConsole(
      (level, text) => {
        written.push([level, text]);
        return fail ? Promise.reject(new Error('no bridge')) : Promise.resolve();
      },
      page as unknown as Console,
    );

    page.log('[Settings] Sound:', false);
    page.warn('[Settings] careful');
    page.error('Could not open website:', 'refused');
    expect(written).toEqual([
      ['log', '[Settings] Sound: false'],
      ['warning', '[Settings] careful'],
      ['error', 'Could not open website: refused'],
    ]);
    // The page's own log still gets each call as it was.
    expect(own.log).toHaveBeenCalledWith('[Settings] Sound:', false);
    expect(own.error).toHaveBeenCalledWith('Could not open website:', 'refused');

    fail = true;
    page.log('lost');
    await tick();
    expect(written).toHaveLength(4);
    expect(own.warn).toHaveBeenLastCalledWith(
      '[Console] Could not pass a line on:',
      new Error('no bridge'),
    );

    giveBack();
    page.log('after');
    expect(written).toHaveLength(4);
  });
});
