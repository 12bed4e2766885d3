/** The observers of one model: each is told every new state until it unsubscribes. */
export class Observers<T> {
  private readonly observers = new Set<(value: T) => void>();

  add(observer: (value: T) => void): () => void {
    this.observers.add(observer);
    return () => {
      this.observers.delete(observer);
    };
  }

  notify(value: T): void {
    // A copy, so an observer may unsubscribe while being told.
    for (const observer of [...this.observers]) observer(value);
  }
}
