import { describe, expect, it } from 'vitest';

import { faceLabel, leastWidth, opensUpward } from './dropdownLayout';

describe('dropdown placement', () => {
  it.each([
    // above, below, forced, upward
    [100, 500, false, false], // room enough below
    [500, 100, false, true], // too little below, more above
    [150, 199, false, false], // too little below, but less above
    [300, 200, false, false], // exactly the list height below
    [199, 199, false, false], // equal room: stays down
    [0, 500, true, true], // forced upwards
  ])('above %i, below %i, forced %s: upward %s', (above, below, forced, upward) => {
    expect(opensUpward({ above, below }, 200, forced)).toBe(upward);
  });
});

describe('dropdown width and face', () => {
  const languages = [
    { value: 'en', label: 'English' },
    { value: 'id', label: 'Bahasa Indonesia' },
  ];

  it('is at least 100 px, or the longest label × 8 + 40, or the given width', () => {
    expect(leastWidth(languages)).toBe(16 * 8 + 40);
    expect(leastWidth([{ value: 'a', label: 'Go' }])).toBe(100);
    expect(leastWidth([])).toBe(100);
    expect(leastWidth(languages, 90)).toBe(90);
    // Characters, not UTF-16 units.
    expect(leastWidth([{ value: 'x', label: '🔊'.repeat(10) }])).toBe(120);
  });

  it('shows the chosen label, or "Select..." when the value matches no option', () => {
    expect(faceLabel(languages, 'id')).toBe('Bahasa Indonesia');
    expect(faceLabel(languages, 'fr')).toBe('Select...');
  });
});
