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
}

export interface Catalogue {
  providers: Provider[];
  /** The product website. */
  website: string;
}

export const EMPTY_CATALOGUE: Catalogue = { providers: [], website: '' };

export const SERVER_PROVIDER = 'server';

export function isCatalogue(value: unknown): value is Catalogue {
  if (typeof value !== 'object' || value === null) return false;
  const record = value as Record<string, unknown>;
  return Array.isArray(record.providers) && typeof record.website === 'string';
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

/** The key field's placeholder: the provider's own, or the notice of a stored key not read. */
export function keyPlaceholder(
  provider: string,
  entry: Provider | undefined,
  unreadableKeys: readonly string[],
): string {
  if (unreadableKeys.includes(provider)) return UNREADABLE_KEY_PLACEHOLDER;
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
