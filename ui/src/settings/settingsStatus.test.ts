import { describe, expect, it } from 'vitest';

import { settingsStatusOf } from './settingsPage';

describe('reading the settings status', () => {
  it.each(['idle', 'saving', 'saved', 'key-not-saved'])('takes the save status %s', (status) => {
    expect(settingsStatusOf({ saveStatus: status, keyCheck: 'idle' })).toEqual({
      saveStatus: status,
      keyCheck: 'idle',
      keyCheckProblem: null,
    });
  });

  it.each([{ saveStatus: 'failed', keyCheck: 'idle' }, { saveStatus: 'saved' }, null])(
    'refuses %j',
    (value) => {
      expect(settingsStatusOf(value)).toBeNull();
    },
  );

  it.each([
    { sent: undefined, read: null },
    { sent: null, read: null },
    { sent: 'unreachable', read: 'unreachable' },
    { sent: 'notApi', read: 'notApi' },
    { sent: 'modelUnknown', read: 'modelUnknown' },
    { sent: 'keyRefused', read: 'keyRefused' },
    { sent: 'other', read: 'other' },
    { sent: 'quotaExceeded', read: 'other' },
    { sent: 3, read: 'other' },
  ])('reads the problem $sent of a failed check as $read', ({ sent, read }) => {
    const status = { saveStatus: 'idle', keyCheck: 'invalid', keyCheckProblem: sent };
    expect(settingsStatusOf(status)?.keyCheckProblem).toBe(read);
  });
});
