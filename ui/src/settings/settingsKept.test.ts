import { describe, expect, it } from 'vitest';

import { isSettingsKept } from './settingsPage';

describe('what the settings view keeps', () => {
  it('takes a tab, a recording and the console panel, and nothing of another shape', () => {
    const idle = { target: null, keys: [] };
    expect(isSettingsKept({ tab: 'tutorial', recorder: idle, consoleShown: true })).toBe(true);
    expect(
      isSettingsKept({
        tab: 'shortcuts',
        recorder: { target: 'terminal', keys: ['Alt'] },
        consoleShown: false,
      }),
    ).toBe(true);
    const wrong: unknown[] = [
      null,
      { tab: 'about', recorder: idle, consoleShown: true },
      { tab: 'general', consoleShown: true },
      { tab: 'general', recorder: { target: 'enhance', keys: [] }, consoleShown: true },
      { tab: 'general', recorder: { target: null, keys: [1] }, consoleShown: true },
      { tab: 'general', recorder: idle },
      { tab: 'general', recorder: idle, consoleShown: 'no' },
    ];
    for (const value of wrong) expect(isSettingsKept(value)).toBe(false);
  });
});
