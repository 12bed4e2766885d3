import { describe, expect, it } from 'vitest';

import { type CustomState, NO_CUSTOM_SERVER } from '../customState';
import {
  addressOrigin,
  keyProblemText,
  modelChooser,
  modelOptions,
  originHost,
} from './customServer';
import type { SettingsStatus } from './settingsPage';

const at = (custom: Partial<CustomState>): CustomState => ({ ...NO_CUSTOM_SERVER, ...custom });

describe("the model chooser of the user's own server", () => {
  it.each([
    { modelsStatus: 'listed', chooser: 'list' },
    { modelsStatus: 'unlisted', chooser: 'text' },
    { modelsStatus: 'loading', chooser: 'text' },
    { modelsStatus: 'idle', chooser: 'text' },
  ] as const)('offers a $chooser while the models are $modelsStatus', (row) => {
    const custom = at({ modelsStatus: row.modelsStatus, models: [{ id: 'a', name: 'A' }] });
    expect(modelChooser(custom)).toBe(row.chooser);
  });

  it('lists the models by name, chosen by id', () => {
    const models = [
      { id: 'llama3.2:latest', name: 'llama3.2:latest' },
      { id: 'qwen/qwen3-8b', name: 'Qwen3 8B' },
    ];
    expect(modelOptions(at({ modelsStatus: 'listed', models }))).toEqual([
      { value: 'llama3.2:latest', label: 'llama3.2:latest' },
      { value: 'qwen/qwen3-8b', label: 'Qwen3 8B' },
    ]);
  });
});

describe('the line under the key field', () => {
  const status = (
    keyCheck: SettingsStatus['keyCheck'],
    keyCheckProblem: SettingsStatus['keyCheckProblem'],
  ): SettingsStatus => ({ saveStatus: 'idle', keyCheck, keyCheckProblem });

  it.each([
    { problem: 'unreachable', text: 'keyProblemUnreachable' },
    { problem: 'notApi', text: 'keyProblemNotApi' },
    { problem: 'modelUnknown', text: 'keyProblemModelUnknown' },
    { problem: 'keyRefused', text: 'keyProblemKeyRefused' },
    { problem: 'other', text: 'keyProblemOther' },
  ] as const)('says why a failed check failed: $problem', ({ problem, text }) => {
    expect(keyProblemText(status('invalid', problem))).toBe(text);
  });

  it('says nothing of a check that did not fail, or failed without a reason', () => {
    expect(keyProblemText(status('invalid', null))).toBeNull();
    expect(keyProblemText(status('testing', 'unreachable'))).toBeNull();
    expect(keyProblemText(status('valid', null))).toBeNull();
  });
});

describe('originHost', () => {
  it.each([
    ['http://gpu.example.com:8000', 'gpu.example.com:8000'],
    ['http://203.0.113.7', '203.0.113.7'],
    ['http://[2001:db8::1]:8080', '[2001:db8::1]:8080'],
    ['https://api.example.com:443', 'api.example.com'],
    ['', ''],
    ['not an origin', 'not an origin'],
  ])('%s names %s', (origin, host) => {
    expect(originHost(origin)).toBe(host);
  });
});

describe('addressOrigin, what the log tells of an address', () => {
  it.each([
    ['http://localhost:11434/v1', 'http://localhost:11434'],
    ['https://llm.example.com/v1/?key=secret#frag', 'https://llm.example.com'],
    ['http://user:secret@gpu.lan:8000/private/path', 'http://gpu.lan:8000'],
    ['  HTTP://GPU.LAN:8000/v1 ', 'http://gpu.lan:8000'],
    ['http://[::1]:8080/v1', 'http://[::1]:8080'],
    ['ftp://box/v1?key=secret', ''],
    ['gpu.lan:8000/v1?key=secret', ''],
    ['', ''],
  ])('%s: %s', (address, origin) => {
    expect(addressOrigin(address)).toBe(origin);
  });
});
