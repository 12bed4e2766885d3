// The language list as the views show it: each code the engine sends, with its display name.

export interface Language {
  code: string;
  name: string;
}

/** In the order of the language selectors; "auto" is offered only as a source. */
export const LANGUAGES: readonly Language[] = [
  { code: 'auto', name: 'Auto-detect' },
  { code: 'id', name: 'Indonesian' },
  { code: 'en', name: 'English' },
  { code: 'zh', name: 'Chinese' },
  { code: 'ja', name: 'Japanese' },
  { code: 'ko', name: 'Korean' },
  { code: 'es', name: 'Spanish' },
  { code: 'fr', name: 'French' },
  { code: 'de', name: 'German' },
  { code: 'ru', name: 'Russian' },
  { code: 'ar', name: 'Arabic' },
  { code: 'pt', name: 'Portuguese' },
];

/** The languages a translation can go to. */
export const TARGET_LANGUAGES: readonly Language[] = LANGUAGES.filter((l) => l.code !== 'auto');

/** A code's name; a code the list does not hold stands for itself. */
export function languageName(code: string): string {
  return LANGUAGES.find((l) => l.code === code)?.name ?? code;
}
