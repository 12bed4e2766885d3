import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { BridgeError, emit, invoke, listen, receive } from './bridge';

type Host = Record<string, unknown>;
const host = globalThis as unknown as Host;

/** A native side that keeps what the page posts; the test answers. */
function installWebKit() {
  const posted: Array<{ id: number; cmd: string; args: unknown }> = [];
  host.webkit = {
    messageHandlers: { tarnwick: { postMessage: (text: string) => posted.push(JSON.parse(text)) } },
  };
  return posted;
}

afterEach(() => {
  delete host.webkit;
  delete host.chrome;
  vi.restoreAllMocks();
});

describe('invoke', () => {
  it('rejects at once when the page has no native side', async () => {
    await expect(invoke('hide_popup')).rejects.toThrow(
      'cannot call hide_popup: this page has no native bridge',
    );
  });

  it('posts {id, cmd, args} and settles with the answer of that id', async () => {
    const posted = installWebKit();
    const first = invoke('translate_text', { text: 'hi' });
    const second = invoke('hide_popup');
    expect(posted.map((m) => m.cmd)).toEqual(['translate_text', 'hide_popup']);
    expect(posted[0]!.args).toEqual({ text: 'hi' });
    expect(posted[1]!.args).toEqual({});
    expect(posted[0]!.id).not.toEqual(posted[1]!.id);

    // Answers may come in any order, as text or as an object.
    receive({ id: posted[1]!.id, ok: false, error: 'window gone' });
    receive(JSON.stringify({ id: posted[0]!.id, ok: true, value: 'halo' }));
    await expect(first).resolves.toBe('halo');
    const failure = await second.catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(BridgeError);
    expect((failure as Error).message).toBe('window gone');
  });

  it('answers null for a command that produces nothing', async () => {
    const posted = installWebKit();
    const call = invoke('hide_popup');
    receive({ id: posted[0]!.id, ok: true });
    await expect(call).resolves.toBeNull();
  });

  it('rejects when posting throws, and uses WebView2 where WebKit is absent', async () => {
    host.chrome = {
      webview: {
        postMessage: () => {
          throw new Error('detached');
        },
      },
    };
    await expect(invoke('show_popup')).rejects.toThrow('cannot call show_popup: detached');
  });

  it('ignores answers of unknown ids and messages it cannot read', async () => {
    const posted = installWebKit();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const call = invoke('app.version');
    for (const junk of ['not json', '42', 'null', '{"neither":1}']) receive(junk);
    receive({ id: 999_999, ok: true, value: 'stray' });
    receive({ id: posted[0]!.id, ok: true, value: '1.0.23' });
    await expect(call).resolves.toBe('1.0.23');
    expect(warn).toHaveBeenCalledTimes(4);
  });
});

describe('events', () => {
  let stops: Array<() => void> = [];
  beforeEach(() => {
    stops = [];
  });
  afterEach(() => stops.forEach((stop) => stop()));

  it('reach every listener of their name until it stops listening', () => {
    const heard: unknown[] = [];
    const stop = listen('loading-show', (p) => heard.push(['a', p]));
    stops.push(listen('loading-show', (p) => heard.push(['b', p])));
    stops.push(listen('other', (p) => heard.push(['other', p])));
    receive('{"event":"loading-show","payload":null}');
    stop();
    receive({ event: 'loading-show' });
    expect(heard).toEqual([
      ['a', null],
      ['b', null],
      ['b', null],
    ]);
  });

  it('a failing listener does not keep the event from the others', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const heard: unknown[] = [];
    stops.push(
      listen('x', () => {
        throw new Error('boom');
      }),
    );
    stops.push(listen('x', (p) => heard.push(p)));
    receive({ event: 'x', payload: { n: 1 } });
    expect(heard).toEqual([{ n: 1 }]);
    expect(error).toHaveBeenCalledWith('[Bridge] Listener for x failed:', 'boom');
  });

  it('are sent through the event service', () => {
    const posted = installWebKit();
    void emit('translation-cancel');
    expect(posted[0]).toMatchObject({
      cmd: 'event.emit',
      args: { event: 'translation-cancel', payload: null },
    });
  });
});
