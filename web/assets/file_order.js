// Which files the list shows and in what order: the filter by name and the sort orders.

import { displayName } from './format.js';

const byName = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

const COMPARE_BY_FIELD = {
    name: (a, b) => byName.compare(displayName(a), displayName(b)),
    size: (a, b) => (Number(a.size) || 0) - (Number(b.size) || 0),
    date: (a, b) => (a.date ?? 0) - (b.date ?? 0),
};

/** The orders offered, as "<field>-<asc|desc>" keys with their labels; the first is the default. */
export const SORT_ORDERS = [
    { key: 'date-desc', label: 'Newest first' },
    { key: 'date-asc', label: 'Oldest first' },
    { key: 'name-asc', label: 'Name A–Z' },
    { key: 'name-desc', label: 'Name Z–A' },
    { key: 'size-desc', label: 'Largest first' },
    { key: 'size-asc', label: 'Smallest first' },
];

export const DEFAULT_SORT = SORT_ORDERS[0].key;

export function isSortKey(key) {
    return SORT_ORDERS.some((order) => order.key === key);
}

/** The files whose name contains `filter` (any case), in the order `sortKey` names. */
export function orderFiles(files, sortKey, filter) {
    const needle = filter.trim().toLowerCase();
    const shown = needle ? files.filter((f) => displayName(f).toLowerCase().includes(needle)) : files.slice();
    const [field, direction] = (isSortKey(sortKey) ? sortKey : DEFAULT_SORT).split('-');
    const sign = direction === 'asc' ? 1 : -1;
    const compare = COMPARE_BY_FIELD[field];
    // Equal keys fall back to the stored name, so the order never shuffles between refreshes.
    return shown.sort((a, b) => sign * compare(a, b) || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
}

/** The original names that more than one file of `files` carries. */
export function repeatedNames(files) {
    const seen = new Set();
    const repeated = new Set();
    for (const file of files) {
        const name = displayName(file);
        if (seen.has(name)) repeated.add(name);
        seen.add(name);
    }
    return repeated;
}
