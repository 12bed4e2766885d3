import { describe, expect, it } from 'vitest';

import { isSettingsStatus } from './settingsPage';

describe('isSettingsStatus', () => {
  it.each(['idle', 'saving', 'saved', 'key-not-saved'])('takes the save status %s', (status) => {
    expect(isSettingsStatus({ saveStatus: status, keyCheck: 'idle' })).toBe(true);
  });

  it.each([{ saveStatus: 'failed', keyCheck: 'idle' }, { saveStatus: 'saved' }, null])(
    'refuses %j',
    (value) => {
      expect(isSettingsStatus(value)).toBe(false);
    },
  );
});
