export type Route = 'settings' | 'popup' | 'loading';

/** The view a window shows, from its address's fragment; anything unknown is the main window. */
export function routeOf(hash: string): Route {
  if (hash === '#/popup') return 'popup';
  if (hash === '#/loading') return 'loading';
  return 'settings';
}
