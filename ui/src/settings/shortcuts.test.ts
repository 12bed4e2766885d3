import { describe, expect, it, vi } from 'vitest';

import { acceptedShortcut, type KeyPress, pressedKeys, RecorderModel } from './recorder';
import { displayShortcut } from './shortcutDisplay';

describe('the shortcut display', () => {
  it.each([
    ['CommandOrControl+Alt+T', 'Ctrl + Alt + T'],
    ['Control+Alt+Shift+F8', 'Ctrl + Alt + Shift + F8'],
    ['Command+Shift+K', 'Cmd + Shift + K'],
    ['Alt+!', 'Alt + !'],
    ['T', 'T'],
  ])('%s reads %s', (accelerator, shown) => {
    expect(displayShortcut(accelerator)).toBe(shown);
  });
});

type Held = Partial<Pick<KeyPress, 'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey'>>;
const keyOf = (key: string, held: Held = {}) => ({
  key,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  metaKey: false,
  ...held,
});

describe('the keys of a press', () => {
  it.each([
    ['t', { ctrlKey: true, altKey: true }, ['Control', 'Alt', 'T']],
    ['k', { metaKey: true, ctrlKey: true, shiftKey: true }, ['CommandOrControl', 'Shift', 'K']],
    ['!', { shiftKey: true }, ['Shift', '!']],
    ['F8', {}, ['F8']],
    ['ArrowUp', { altKey: true }, ['Alt', 'ArrowUp']],
    ['Alt', { ctrlKey: true, altKey: true }, ['Control', 'Alt']],
    ['Meta', { metaKey: true }, ['CommandOrControl']],
    ['Escape', {}, ['Escape']],
  ] as const)('%s with %o gives %o', (key, held, keys) => {
    expect(pressedKeys(keyOf(key, held))).toEqual(keys);
  });

  it.each([
    [['Control', 'Alt', 'T'], 'Control+Alt+T'],
    [['Shift', '!'], 'Shift+!'],
    [['Control', 'Alt'], null],
    [['T'], null],
    [['Escape'], null],
    [[], null],
  ])('%o is accepted as %s', (keys, shortcut) => {
    expect(acceptedShortcut(keys)).toBe(shortcut);
  });
});

function event(key: string, held: Held = {}) {
  return { ...keyOf(key, held), preventDefault: vi.fn(), stopImmediatePropagation: vi.fn() };
}

function recorder() {
  const stored: Array<[string, string]> = [];
  const events = new EventTarget();
  const model = new RecorderModel({
    store: (target, shortcut) => stored.push([target, shortcut]),
    events,
  });
  return { model, stored, events };
}

describe('the recorder', () => {
  it('accepts at a release the modifiers and main key of the latest press', () => {
    const { model, stored } = recorder();
    model.record('popup');
    const press = event('Control', { ctrlKey: true });
    model.press(press);
    expect(press.preventDefault).toHaveBeenCalled();
    expect(press.stopImmediatePropagation).toHaveBeenCalled();
    model.press(event('Alt', { ctrlKey: true, altKey: true }));
    model.release(event('Alt', { ctrlKey: true })); // a modifier last: nothing yet
    expect(model.current()).toEqual({ target: 'popup', keys: ['Control', 'Alt'] });
    model.press(event('t', { ctrlKey: true, altKey: true }));
    model.release(event('t', { ctrlKey: true, altKey: true }));
    expect(stored).toEqual([['popup', 'Control+Alt+T']]);
    expect(model.current()).toEqual({ target: null, keys: [] });
  });

  it('keeps waiting after a lone key, and each press starts the keys afresh', () => {
    const { model, stored } = recorder();
    model.record('translate');
    model.press(event('a'));
    model.release(event('a'));
    expect(model.current().target).toBe('translate');
    model.press(event('Shift', { shiftKey: true }));
    model.press(event('!', { shiftKey: true }));
    model.release(event('!', { shiftKey: true }));
    expect(stored).toEqual([['translate', 'Shift+!']]);
  });

  it('moves to another card or cancels with the keys emptied and no field changed', () => {
    const { model, stored } = recorder();
    model.record('translate');
    model.press(event('x', { altKey: true }));
    model.record('terminal');
    expect(model.current()).toEqual({ target: 'terminal', keys: [] });
    model.cancel();
    expect(model.current()).toEqual({ target: null, keys: [] });
    expect(stored).toEqual([]);
  });

  it('listens to the page in the capture phase only while it records', () => {
    const { model, events } = recorder();
    const add = vi.spyOn(events, 'addEventListener');
    const remove = vi.spyOn(events, 'removeEventListener');
    model.record('translate');
    model.record('popup');
    expect(add.mock.calls.map((c) => [c[0], c[2]])).toEqual([
      ['keydown', true],
      ['keyup', true],
    ]);
    model.cancel();
    expect(remove.mock.calls.map((c) => [c[0], c[2]])).toEqual([
      ['keydown', true],
      ['keyup', true],
    ]);
  });
  it('a page made again goes on recording where the one before it stood', () => {
    const { model, stored, events } = recorder();
    const add = vi.spyOn(events, 'addEventListener');
    const remove = vi.spyOn(events, 'removeEventListener');
    model.restore({ target: 'terminal', keys: ['Control', 'Alt'] });
    expect(model.current()).toEqual({ target: 'terminal', keys: ['Control', 'Alt'] });
    expect(add).toHaveBeenCalledTimes(2);
    model.restore({ target: 'popup', keys: [] }); // still recording: no second listener
    expect(add).toHaveBeenCalledTimes(2);
    events.dispatchEvent(Object.assign(new Event('keydown'), { key: 'x', ctrlKey: true }));
    events.dispatchEvent(Object.assign(new Event('keyup'), { key: 'x', ctrlKey: true }));
    expect(stored).toEqual([['popup', 'Control+X']]);
    expect(remove).toHaveBeenCalledTimes(2);
    model.restore({ target: null, keys: [] });
    expect(remove).toHaveBeenCalledTimes(2);
  });
});
