// The files chosen for a bulk action, by stored name, with the anchor a shift-click extends from.

export class Selection {
    #names = new Set();
    #anchor = null;

    get size() {
        return this.#names.size;
    }

    has(name) {
        return this.#names.has(name);
    }

    /** Flips one name; it becomes the anchor of the next range. */
    toggle(name) {
        if (!this.#names.delete(name)) this.#names.add(name);
        this.#anchor = name;
    }

    /**
     * Selects the names from the anchor to `name` in `order` (the list as shown), both included.
     * Without an anchor in view it toggles `name` alone.
     */
    extendTo(name, order) {
        const from = order.indexOf(this.#anchor);
        const to = order.indexOf(name);
        if (from < 0 || to < 0) {
            this.toggle(name);
            return;
        }
        for (let i = Math.min(from, to); i <= Math.max(from, to); ++i) this.#names.add(order[i]);
        this.#anchor = name;
    }

    /** Selects every name of `names`, or clears them all when every one was selected already. */
    toggleAll(names) {
        const all = names.length > 0 && names.every((name) => this.#names.has(name));
        for (const name of names) {
            if (all) this.#names.delete(name);
            else this.#names.add(name);
        }
    }

    /** Drops the names no longer present (deleted elsewhere, expired). */
    keepOnly(present) {
        for (const name of this.#names) if (!present.has(name)) this.#names.delete(name);
        if (!present.has(this.#anchor)) this.#anchor = null;
    }

    clear() {
        this.#names.clear();
        this.#anchor = null;
    }

    names() {
        return [...this.#names];
    }
}
