import { describe, expect, it } from 'vitest';

import { isSettingsKept } from './settingsPage';

describe('what the settings view keeps', () => {
  it('takes a tab and a recording, and nothing of another shape', () => {
    expect(isSettingsKept({ tab: 'tutorial', recorder: { target: null, keys: [] } })).toBe(true);
    expect(
      isSettingsKept({ tab: 'shortcuts', recorder: { target: 'terminal', keys: ['Alt'] } }),
    ).toBe(true);
    const wrong: unknown[] = [
      null,
      { tab: 'about', recorder: { target: null, keys: [] } },
      { tab: 'general' },
      { tab: 'general', recorder: { target: 'enhance', keys: [] } },
      { tab: 'general', recorder: { target: null, keys: [1] } },
    ];
    for (const value of wrong) expect(isSettingsKept(value)).toBe(false);
  });
});
