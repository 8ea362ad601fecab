/** An intersection observer under which every watched element is near the visible area at once. */
export class NearObserver {
  constructor(private readonly report: (entries: Array<{ isIntersecting: boolean; target: Element }>) => void) {}
  observe(target: Element) {
    this.report([{ isIntersecting: true, target }]);
  }
  disconnect() {}
  unobserve() {}
}
