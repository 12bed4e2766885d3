// How a shortcut reads wherever the settings window shows one: "CommandOrControl+Alt+T" reads
// "Ctrl + Alt + T".

const NAMES: Readonly<Record<string, string>> = {
  CommandOrControl: 'Ctrl',
  Command: 'Cmd',
  Control: 'Ctrl',
};

/** The readable form of an accelerator: modifier names shortened, a blank on each side of "+". */
export function displayShortcut(accelerator: string): string {
  return accelerator
    .split('+')
    .map((part) => NAMES[part] ?? part)
    .join(' + ');
}
