// What the General tab shows of the user's own OpenAI-compatible server, worked out from the
// engine's report: how the model is chosen, which problem line the key check gets, the host the
// http warning names.

import type { CustomState } from '../customState';
import type { TextKey } from '../i18n';
import type { DropdownOption } from '../shell/dropdownLayout';
import type { SettingsStatus } from './settingsPage';

/** A list of the server's models once it has given one; a text field for any other state. */
export function modelChooser(custom: CustomState): 'list' | 'text' {
  return custom.modelsStatus === 'listed' ? 'list' : 'text';
}

export function modelOptions(custom: CustomState): DropdownOption[] {
  return custom.models.map((model) => ({ value: model.id, label: model.name }));
}

const PROBLEM_TEXTS: Readonly<Record<NonNullable<SettingsStatus['keyCheckProblem']>, TextKey>> = {
  unreachable: 'keyProblemUnreachable',
  notApi: 'keyProblemNotApi',
  modelUnknown: 'keyProblemModelUnknown',
  keyRefused: 'keyProblemKeyRefused',
  other: 'keyProblemOther',
};

/** The line under the key field that says why the check failed; null while it has not. */
export function keyProblemText(status: SettingsStatus): TextKey | null {
  if (status.keyCheck !== 'invalid' || status.keyCheckProblem === null) return null;
  return PROBLEM_TEXTS[status.keyCheckProblem];
}

/** "host:port" of an origin such as "http://gpu.example.com:8000"; the origin itself otherwise. */
export function originHost(origin: string): string {
  try {
    return new URL(origin).host || origin;
  } catch {
    return origin;
  }
}

/**
 * What the log tells of an address: its origin, never the path, query or user information,
 * which may carry a secret. "" when it is no http or https address.
 */
export function addressOrigin(address: string): string {
  try {
    const url = new URL(address.trim());
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.origin : '';
  } catch {
    return '';
  }
}
