import { describe, expect, it } from 'vitest';

import type { ServerState } from '../appState';
import {
  type Catalogue,
  catalogueOf,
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
      isCustom: false,
    },
    {
      key: 'groq',
      name: 'Groq (Free & Fast)',
      defaultModel: 'llama-3.3-70b-versatile',
      models: [{ id: 'llama-3.3-70b-versatile', name: 'Llama 3.3 70B' }],
      keyPlaceholder: 'gsk_...',
      isServer: false,
      isCustom: false,
    },
    {
      key: 'custom',
      name: 'Custom (OpenAI-compatible)',
      defaultModel: '',
      models: [],
      keyPlaceholder: '',
      isServer: false,
      isCustom: true,
    },
  ],
  customExamples: [{ name: 'Ollama', address: 'http://localhost:11434/v1' }],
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
      { value: 'custom', label: 'Custom (OpenAI-compatible)' },
    ]);
    expect(offeredProviders(catalogue, up).map((o) => o.value)).toEqual([
      'server',
      'groq',
      'custom',
    ]);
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
    expect(providerShortName(catalogue, 'custom')).toBe('Custom');
    expect(providerShortName(catalogue, 'unknown-one')).toBe('unknown-one');
    expect(keyPage('groq')).toBe('https://console.groq.com/keys');
    expect(keyPage('server')).toBeNull();
    expect(keyPage('custom')).toBeNull();
  });
});

describe('keyPlaceholder', () => {
  const [, groq, custom] = catalogue.providers;
  it.each([
    { provider: 'groq', entry: groq, unreadable: [], expected: 'gsk_...' },
    { provider: 'groq', entry: groq, unreadable: ['openai'], expected: 'gsk_...' },
    { provider: 'groq', entry: groq, unreadable: ['groq'], expected: UNREADABLE_KEY_PLACEHOLDER },
    { provider: 'custom', entry: custom, unreadable: [], expected: 'Optional' },
    { provider: 'custom', entry: undefined, unreadable: [], expected: 'Optional' },
    { provider: 'own', entry: custom, unreadable: [], expected: 'Optional' },
    {
      provider: 'custom',
      entry: custom,
      unreadable: ['custom'],
      expected: UNREADABLE_KEY_PLACEHOLDER,
    },
  ])('$provider with unreadable keys $unreadable', ({ provider, entry, unreadable, expected }) => {
    expect(keyPlaceholder(provider, entry, unreadable, 'Optional')).toBe(expected);
  });

  it('tells of an unreadable key of a provider the catalogue does not hold', () => {
    expect(keyPlaceholder('mistral', undefined, [], 'Optional')).toBe('');
    expect(keyPlaceholder('mistral', undefined, ['mistral'], 'Optional')).toBe(
      UNREADABLE_KEY_PLACEHOLDER,
    );
  });
});

describe('reading the catalogue', () => {
  const { customExamples, ...older } = catalogue;
  const withoutCustom = {
    ...older,
    providers: older.providers
      .filter((p) => !p.isCustom)
      .map(({ isCustom: _isCustom, ...rest }) => rest),
  };

  it('takes the custom provider and the examples as the engine sends them', () => {
    expect(catalogueOf(catalogue)).toEqual(catalogue);
  });

  it('reads an engine without the custom provider: none is custom, no examples', () => {
    const read = catalogueOf(withoutCustom);
    expect(read?.customExamples).toEqual([]);
    expect(read?.providers.map((p) => [p.key, p.isCustom])).toEqual([
      ['server', false],
      ['groq', false],
    ]);
  });

  it('drops examples of the wrong shape and keeps the rest', () => {
    const sent = {
      ...catalogue,
      customExamples: [...customExamples, { name: 'vLLM' }, 'LM Studio', null],
    };
    expect(catalogueOf(sent)?.customExamples).toEqual(customExamples);
    expect(catalogueOf({ ...catalogue, customExamples: 'none' })?.customExamples).toEqual([]);
  });

  it.each([null, 'catalogue', { providers: [] }, { website: 'x', providers: {} }])(
    'refuses %j',
    (value) => {
      expect(catalogueOf(value)).toBeNull();
    },
  );
});
