// Where a dropdown's list opens and how wide the control is at least.

export interface DropdownOption {
  value: string;
  label: string;
}

export const DEFAULT_LIST_HEIGHT = 200;
export const NO_CHOICE_LABEL = 'Select...';

export interface Room {
  above: number;
  below: number;
}

/**
 * Downwards, unless forced up, or the room below is less than the list's greatest height while
 * there is more room above than below.
 */
export function opensUpward(room: Room, maxHeight: number, forceUp = false): boolean {
  return forceUp || (room.below < maxHeight && room.above > room.below);
}

/** The given least width, else the larger of 100 px and the longest label's characters × 8 + 40. */
export function leastWidth(options: readonly DropdownOption[], given?: number): number {
  if (given !== undefined) return given;
  const longest = Math.max(0, ...options.map((o) => [...o.label].length));
  return Math.max(100, longest * 8 + 40);
}

/** What the closed face shows: the chosen option's label, or "Select..." when none matches. */
export function faceLabel(options: readonly DropdownOption[], value: string): string {
  return options.find((o) => o.value === value)?.label ?? NO_CHOICE_LABEL;
}
