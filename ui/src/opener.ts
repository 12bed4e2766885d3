// The open-address operation, kept in a module of its own: links that leave the program (a
// target of "_blank" and a web, mail or telephone address) open in the system's default handler
// instead of inside the view.

import { errorMessage, invoke } from './bridge';

const EXTERNAL = /^(https?:\/\/|mailto:|tel:)/;

/** Opens an address with the system's default handler; the host decides what it accepts. */
export function openUrl(url: string): Promise<void> {
  return invoke<void>('opener.open_url', { url });
}

/** Sends clicks on external links to the default handler; returns the function that stops it. */
export function interceptExternalLinks(root: Document = document): () => void {
  const onClick = (event: MouseEvent) => {
    const link = (event.target as Element | null)?.closest?.('a');
    if (!link || link.target !== '_blank') return;
    const address = link.getAttribute('href') ?? '';
    if (!EXTERNAL.test(address)) return;
    event.preventDefault();
    openUrl(address).catch((error: unknown) =>
      console.warn('[Opener] Could not open', address, errorMessage(error)),
    );
  };
  root.addEventListener('click', onClick);
  return () => root.removeEventListener('click', onClick);
}
