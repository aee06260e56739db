// A long list of fixed-height rows of which only those near the screen exist in the page, with
// one Tab stop for the whole list (a roving tabindex) and the arrow keys to move within it.
//
// The list element is as tall as all its rows; each row is placed at index × row height. The
// row height comes from the CSS variable --row-height of the list, so layouts can change it.

const OVERSCAN_ROWS = 8;
const CONTROLS = 'button, a[href], input';

export class VirtualRows {
    #list;
    #options;
    #items = [];
    #rendered = new Map(); // key → { item, signature, node }
    #activeKey = null;
    #layoutPending = false;

    /**
     * `options` = { keyOf(item), signatureOf(item) (a row is built again when it changes),
     * renderRow(item) → element, updateRow(node, item) (state that changes without a rebuild),
     * onRowKey(event, item, node) }.
     */
    constructor(list, options) {
        this.#list = list;
        this.#options = options;
        list.addEventListener('keydown', (event) => this.#onKeyDown(event));
        list.addEventListener('focusin', (event) => this.#onFocusIn(event));
        const later = () => this.#scheduleLayout();
        window.addEventListener('scroll', later, { passive: true });
        window.addEventListener('resize', later);
    }

    get items() {
        return this.#items;
    }

    /** Shows `items`; rows of unchanged items stay the same elements, so focus stays on them. */
    setItems(items) {
        const oldIndex = this.#activeIndex();
        this.#items = items;
        if (this.#activeIndex() < 0) {
            const next = items[Math.min(Math.max(oldIndex, 0), items.length - 1)];
            this.#activeKey = next ? this.#options.keyOf(next) : null;
        }
        this.layout();
    }

    /** Renders the rows near the screen again, and the active one wherever it is. */
    layout() {
        this.#layoutPending = false;
        const { keyOf, signatureOf, renderRow, updateRow } = this.#options;
        const height = this.#rowHeight();
        const hadFocus = this.#list.contains(document.activeElement);
        this.#list.style.height = `${this.#items.length * height}px`;
        this.#list.setAttribute('aria-rowcount', String(this.#items.length));

        const top = this.#list.getBoundingClientRect().top;
        const first = Math.max(0, Math.floor(-top / height) - OVERSCAN_ROWS);
        const last = Math.min(this.#items.length - 1, Math.ceil((window.innerHeight - top) / height) + OVERSCAN_ROWS);
        const wanted = new Map();
        for (let index = first; index <= last; ++index) wanted.set(keyOf(this.#items[index]), index);
        const active = this.#activeIndex();
        if (active >= 0) wanted.set(this.#activeKey, active);

        for (const [key, row] of this.#rendered) {
            const index = wanted.get(key);
            if (index === undefined || row.signature !== signatureOf(this.#items[index])) {
                row.node.remove();
                this.#rendered.delete(key);
            }
        }
        for (const [key, index] of wanted) {
            const item = this.#items[index];
            let row = this.#rendered.get(key);
            if (!row) {
                row = { item, signature: signatureOf(item), node: renderRow(item) };
                this.#rendered.set(key, row);
            }
            row.item = item;
            row.node.style.transform = `translateY(${index * height}px)`;
            row.node.setAttribute('aria-rowindex', String(index + 1));
            row.node.tabIndex = key === this.#activeKey ? 0 : -1;
            updateRow(row.node, item);
        }
        // The page order stays the list order, in which screen readers read the rows.
        let next = this.#list.firstElementChild;
        for (const index of [...wanted.values()].sort((a, b) => a - b)) {
            const { node } = this.#rendered.get(keyOf(this.#items[index]));
            if (node === next) next = next.nextElementSibling;
            else this.#list.insertBefore(node, next);
        }
        // The focused row went away (its file was deleted or changed): the focus goes to the row
        // that took its place rather than to the page.
        if (hadFocus && !this.#list.contains(document.activeElement)) this.#activeNode()?.focus({ preventScroll: true });
    }

    /** Updates the rows in the page after a change of state that `updateRow` shows. */
    updateRows() {
        for (const row of this.#rendered.values()) this.#options.updateRow(row.node, row.item);
    }

    clear() {
        this.#items = [];
        this.#activeKey = null;
        this.layout();
    }

    /** Makes row `index` the active one, scrolls it into view and focuses it. */
    focusRow(index) {
        if (this.#items.length === 0) return;
        const target = Math.min(Math.max(index, 0), this.#items.length - 1);
        this.#activeKey = this.#options.keyOf(this.#items[target]);
        const height = this.#rowHeight();
        const rowTop = this.#list.getBoundingClientRect().top + target * height;
        if (rowTop < 0) window.scrollBy(0, rowTop);
        else if (rowTop + height > window.innerHeight) window.scrollBy(0, rowTop + height - window.innerHeight);
        this.layout();
        this.#activeNode()?.focus({ preventScroll: true });
    }

    #rowHeight() {
        return parseFloat(getComputedStyle(this.#list).getPropertyValue('--row-height')) || 60;
    }

    #activeIndex() {
        if (this.#activeKey === null) return -1;
        const { keyOf } = this.#options;
        return this.#items.findIndex((item) => keyOf(item) === this.#activeKey);
    }

    #activeNode() {
        return this.#rendered.get(this.#activeKey)?.node;
    }

    #scheduleLayout() {
        if (this.#layoutPending) return;
        this.#layoutPending = true;
        requestAnimationFrame(() => this.layout());
    }

    #rowOf(node) {
        const row = node.closest('[role=row]');
        if (!row || !this.#list.contains(row)) return null;
        for (const [key, rendered] of this.#rendered) if (rendered.node === row) return { key, ...rendered };
        return null;
    }

    #onFocusIn(event) {
        const row = this.#rowOf(event.target);
        if (!row || row.key === this.#activeKey) return;
        this.#activeNode()?.setAttribute('tabindex', '-1');
        this.#activeKey = row.key;
        row.node.tabIndex = 0;
    }

    #onKeyDown(event) {
        const row = this.#rowOf(event.target);
        if (!row || event.altKey || event.ctrlKey || event.metaKey) return;
        const index = this.#activeIndex();
        const page = Math.max(1, Math.floor(window.innerHeight / this.#rowHeight()) - 1);
        const moves = {
            ArrowDown: index + 1, ArrowUp: index - 1, Home: 0, End: this.#items.length - 1,
            PageDown: index + page, PageUp: index - page,
        };
        const onRow = event.target === row.node;
        if (event.key in moves && (onRow || event.key === 'ArrowDown' || event.key === 'ArrowUp')) {
            event.preventDefault();
            this.focusRow(moves[event.key]);
        } else if (event.key === 'ArrowRight' || event.key === 'ArrowLeft') {
            // Left and Right walk through the row's controls; Left from the first returns to the row.
            event.preventDefault();
            const controls = [...row.node.querySelectorAll(CONTROLS)];
            const at = controls.indexOf(event.target);
            const next = event.key === 'ArrowRight' ? Math.min(at + 1, controls.length - 1) : at - 1;
            (next >= 0 ? controls[next] : row.node).focus();
        } else if (event.key === 'Escape' && !onRow) {
            row.node.focus();
        } else if (onRow) {
            this.#options.onRowKey(event, row.item, row.node);
        }
    }
}
