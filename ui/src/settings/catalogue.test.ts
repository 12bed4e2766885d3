import { describe, expect, it } from 'vitest';

import type { ServerState } from '../appState';
import {
  type Catalogue,
  keyPage,
  keyPlaceholder,
  offeredModels,
  offeredProviders,
  providerShortName,
  UNREADABLE_KEY_PLACEHOLDER,
} from './catalogue';

const catalogue: Catalogue = {
  website: 'https://tarnwick.app',
  providers: [
    {
      key: 'server',
      name: 'Built-in (Free)',
      defaultModel: '',
      models: [],
      keyPlaceholder: '',
      isServer: true,
    },
    {
      key: 'groq',
      name: 'Groq (Free & Fast)',
      defaultModel: 'llama-3.3-70b-versatile',
      models: [{ id: 'llama-3.3-70b-versatile', name: 'Llama 3.3 70B' }],
      keyPlaceholder: 'gsk_...',
      isServer: false,
    },
  ],
};
const away: ServerState = { serverModels: [], defaultModel: '', serverAvailable: false };
const up: ServerState = {
  serverModels: [{ id: 'm-fast', name: 'Fast' }],
  defaultModel: 'm-fast',
  serverAvailable: true,
};

describe('what the provider card offers', () => {
  it('offers the built-in provider only while its service answers', () => {
    expect(offeredProviders(catalogue, away)).toEqual([
      { value: 'groq', label: 'Groq (Free & Fast)' },
    ]);
    expect(offeredProviders(catalogue, up).map((o) => o.value)).toEqual(['server', 'groq']);
  });

  it("offers the server's models for the built-in provider, else the catalogue's", () => {
    expect(offeredModels(catalogue, up, 'server')).toEqual([{ value: 'm-fast', label: 'Fast' }]);
    expect(offeredModels(catalogue, away, 'server')).toEqual([]);
    expect(offeredModels(catalogue, up, 'groq')).toEqual([
      { value: 'llama-3.3-70b-versatile', label: 'Llama 3.3 70B' },
    ]);
    expect(offeredModels(catalogue, up, 'elsewhere')).toEqual([]);
  });

  it('names the provider by its first word and links the key pages it knows', () => {
    expect(providerShortName(catalogue, 'groq')).toBe('Groq');
    expect(providerShortName(catalogue, 'unknown-one')).toBe('unknown-one');
    expect(keyPage('groq')).toBe('https://console.groq.com/keys');
    expect(keyPage('server')).toBeNull();
  });
});

describe('keyPlaceholder', () => {
  const groq = catalogue.providers[1];
  it.each([
    { unreadable: [], expected: 'gsk_...' },
    { unreadable: ['openai'], expected: 'gsk_...' },
    { unreadable: ['groq'], expected: UNREADABLE_KEY_PLACEHOLDER },
  ])('with unreadable keys $unreadable', ({ unreadable, expected }) => {
    expect(keyPlaceholder('groq', groq, unreadable)).toBe(expected);
  });

  it('tells of an unreadable key of a provider the catalogue does not hold', () => {
    expect(keyPlaceholder('mistral', undefined, [])).toBe('');
    expect(keyPlaceholder('mistral', undefined, ['mistral'])).toBe(UNREADABLE_KEY_PLACEHOLDER);
  });
});
