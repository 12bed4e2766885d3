// The providers as the engine's catalogue lists them, and what the provider and model dropdowns
// offer of them.

import type { ServerState } from '../appState';
import type { DropdownOption } from '../shell/dropdownLayout';

export interface Model {
  id: string;
  name: string;
}

export interface Provider {
  key: string;
  name: string;
  defaultModel: string;
  models: Model[];
  keyPlaceholder: string;
  isServer: boolean;
  /** The user's own OpenAI-compatible server: its address and model come from the settings. */
  isCustom: boolean;
}

/** A well-known local server the address field offers to fill in. */
export interface CustomExample {
  name: string;
  address: string;
}

export interface Catalogue {
  providers: Provider[];
  /** The product website. */
  website: string;
  customExamples: CustomExample[];
}

export const EMPTY_CATALOGUE: Catalogue = { providers: [], website: '', customExamples: [] };

export const SERVER_PROVIDER = 'server';
export const CUSTOM_PROVIDER = 'custom';

function isExample(value: unknown): value is CustomExample {
  if (typeof value !== 'object' || value === null) return false;
  const record = value as Record<string, unknown>;
  return typeof record.name === 'string' && typeof record.address === 'string';
}

/**
 * The catalogue as the page uses it, or null when it has the wrong shape. An engine without the
 * custom provider sends no `isCustom` and no examples: none is custom, and there are none.
 */
export function catalogueOf(value: unknown): Catalogue | null {
  if (typeof value !== 'object' || value === null) return null;
  const record = value as Record<string, unknown>;
  if (!Array.isArray(record.providers) || typeof record.website !== 'string') return null;
  return {
    website: record.website,
    providers: (record.providers as Provider[]).map((provider) => ({
      ...provider,
      isCustom: provider.isCustom === true,
    })),
    customExamples: Array.isArray(record.customExamples)
      ? record.customExamples.filter(isExample)
      : [],
  };
}

/** Whether the provider is the user's own server, by the catalogue or by its key. */
export function isCustomProvider(provider: string, entry: Provider | undefined): boolean {
  return provider === CUSTOM_PROVIDER || entry?.isCustom === true;
}

/** Where each provider hands out API keys; a provider without an entry gets no link. */
const KEY_PAGES: Readonly<Record<string, string>> = {
  openai: 'https://platform.openai.com/api-keys',
  openrouter: 'https://openrouter.ai/keys',
  groq: 'https://console.groq.com/keys',
  gemini: 'https://aistudio.google.com/app/apikey',
};

/** Shown in an empty key field whose stored key could not be read (the console says why). */
export const UNREADABLE_KEY_PLACEHOLDER = 'A key is stored but could not be read (see the console)';

/**
 * The key field's placeholder: the notice of a stored key not read; for the user's own server,
 * `optionalKey` (its key may stay empty); else the provider's own.
 */
export function keyPlaceholder(
  provider: string,
  entry: Provider | undefined,
  unreadableKeys: readonly string[],
  optionalKey: string,
): string {
  if (unreadableKeys.includes(provider)) return UNREADABLE_KEY_PLACEHOLDER;
  if (isCustomProvider(provider, entry)) return optionalKey;
  return entry?.keyPlaceholder ?? '';
}

export function keyPage(provider: string): string | null {
  return KEY_PAGES[provider] ?? null;
}

/** The providers in catalogue order; the built-in one only while its service is available. */
export function offeredProviders(catalogue: Catalogue, server: ServerState): DropdownOption[] {
  return catalogue.providers
    .filter((provider) => !provider.isServer || server.serverAvailable)
    .map((provider) => ({ value: provider.key, label: provider.name }));
}

/** The server's models for the built-in provider while available, else the catalogue's. */
export function offeredModels(
  catalogue: Catalogue,
  server: ServerState,
  provider: string,
): DropdownOption[] {
  const models =
    provider === SERVER_PROVIDER && server.serverAvailable && server.serverModels.length > 0
      ? server.serverModels
      : (catalogue.providers.find((p) => p.key === provider)?.models ?? []);
  return models.map((model) => ({ value: model.id, label: model.name }));
}

/** What the status bar shows of a provider: its name up to the first blank. */
export function providerShortName(catalogue: Catalogue, provider: string): string {
  const name = catalogue.providers.find((p) => p.key === provider)?.name ?? provider;
  return name.split(' ')[0] ?? name;
}
