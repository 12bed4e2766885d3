import { useLayoutEffect, useState } from 'preact/hooks';

export interface Observable<S> {
  current(): S;
  subscribe(observer: (state: S) => void): () => void;
}

/** Renders from a model's state and again on each of its changes. */
export function useModel<S>(model: Observable<S>): S {
  const [state, setState] = useState(() => model.current());
  // Subscribed before the page paints, so no change between render and subscription is lost.
  useLayoutEffect(() => {
    setState(model.current());
    return model.subscribe(setState);
  }, [model]);
  return state;
}
